// Disc images with a CUE sheet in the dialog: one question per add, its
// three answers, and the Options page that holds the choices.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>
#include <QTest>

#include "support/wav_fixture.h"
#include "ui/file_list_model.h"
#include "ui/main_window.h"
#include "ui/options_dialog.h"
#include "ui_fixture.h"

namespace fs = std::filesystem;

namespace {

class CueDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::App();
    dialog = std::make_unique<MainWindow>(nullptr, MediaLayerOutputTypes(), script.Make());
    dialog->settings().cueAlwaysTracks = false;
    const fixture::PcmFormat pcm{44100, 2, 16};
    ASSERT_TRUE(fixture::WriteWav(dir / "image.wav", pcm, fixture::MakeSine(pcm, 2.0)));
    ASSERT_TRUE(fixture::WriteWav(dir / "plain.wav", pcm, fixture::MakeSine(pcm, 0.5)));
    ASSERT_TRUE(fixture::WriteText(dir / "image.cue",
                                   "FILE \"image.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                   "TRACK 02 AUDIO\nINDEX 01 00:01:00\n"));
  }
  void TearDown() override {
    if (!dialog) return;
    // The settings file is shared with the other tests: leave it as found.
    dialog->settings().cueAlwaysTracks = false;
    dialog->settings().cueGaps = 0;
    dialog->reject();
  }

  // Adds the image and the plain file together; the rows listed afterwards.
  std::vector<std::string> AddBoth() {
    dialog->fileModel()->Clear();
    dialog->AddFiles({QString::fromStdString((dir / "image.wav").string()),
                      QString::fromStdString((dir / "plain.wav").string())});
    EXPECT_TRUE(uitest::WaitFor([this] { return !dialog->isAdding(); }));
    std::vector<std::string> names;
    for (const auto& row : dialog->fileModel()->Entries()) names.push_back(row->name);
    return names;
  }

  fixture::TempDir dir;
  uitest::ScriptedSeams script;
  std::unique_ptr<MainWindow> dialog;
};

TEST_F(CueDialog, AsksOncePerAddAndRemembersYesToAllUntilClosed) {
  const std::vector<std::string> tracks = {"01 - Track 01", "02 - Track 02", "plain"};
  // Cancel (what Esc answers) adds nothing at all, not the image as one file.
  script.answers = {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Yes, QMessageBox::YesToAll};
  EXPECT_EQ(AddBoth(), (std::vector<std::string>{}));
  EXPECT_EQ(AddBoth(), (std::vector<std::string>{"image", "plain"}));
  EXPECT_EQ(AddBoth(), tracks);
  EXPECT_EQ(AddBoth(), tracks);
  ASSERT_EQ(script.questions.size(), 4u);
  EXPECT_TRUE(script.questions[0].text.contains(QStringLiteral("image.wav has a CUE sheet")));
  EXPECT_TRUE(script.questions[0].buttons.testFlag(QMessageBox::Cancel));
  EXPECT_EQ(AddBoth(), tracks);
  EXPECT_EQ(script.questions.size(), 4u) << "Yes to All: no question until the program closes";
  // ...and no setting ticked for good behind the user's back.
  EXPECT_FALSE(dialog->settings().cueAlwaysTracks);
}

// An image dropped together with its sheet, or twice, lists each track once;
// so does a file dropped again.
TEST_F(CueDialog, NothingIsListedTwice) {
  script.answers = {QMessageBox::Yes};
  dialog->AddFiles({QString::fromStdString((dir / "image.wav").string()),
                    QString::fromStdString((dir / "image.cue").string()),
                    QString::fromStdString((dir / "plain.wav").string()),
                    QString::fromStdString((dir / "plain.wav").string())});
  ASSERT_TRUE(uitest::WaitFor([this] { return !dialog->isAdding(); }));
  dialog->AddFiles({QString::fromStdString((dir / "plain.wav").string()),
                    QString::fromStdString((dir / "image.cue").string())});
  ASSERT_TRUE(uitest::WaitFor([this] { return !dialog->isAdding(); }));
  std::vector<std::string> names;
  for (const auto& row : dialog->fileModel()->Entries()) names.push_back(row->name);
  EXPECT_EQ(names, (std::vector<std::string>{"01 - Track 01", "02 - Track 02", "plain"}));
  EXPECT_TRUE(dialog->statusText().contains("already listed")) << dialog->statusText().toStdString();
}

TEST_F(CueDialog, OptionsPageSetsGapsAndAlways) {
  uitest::WithOptions(*dialog, [](OptionsDialog& options) {
    auto* gaps = options.findChild<QComboBox*>(QStringLiteral("cueGaps"));
    auto* always = options.findChild<QCheckBox*>(QStringLiteral("cueAlwaysTracks"));
    ASSERT_TRUE(gaps && always);
    gaps->setCurrentIndex(2);
    always->setChecked(true);
    options.accept();
  });
  EXPECT_EQ(dialog->settings().cueGaps, 2);
  EXPECT_TRUE(dialog->settings().cueAlwaysTracks);
}

}  // namespace
