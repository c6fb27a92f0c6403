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

TEST_F(CueDialog, AsksOncePerAddAndRemembersAlways) {
  const std::vector<std::string> tracks = {"01 - Track 01", "02 - Track 02", "plain"};
  script.answers = {QMessageBox::No, QMessageBox::Yes, QMessageBox::YesToAll};
  EXPECT_EQ(AddBoth(), (std::vector<std::string>{"image", "plain"}));
  EXPECT_EQ(AddBoth(), tracks);
  EXPECT_EQ(AddBoth(), tracks);
  ASSERT_EQ(script.questions.size(), 3u);
  EXPECT_TRUE(script.questions[0].text.contains(QStringLiteral("image.wav has a CUE sheet")));
  EXPECT_TRUE(dialog->settings().cueAlwaysTracks);
  EXPECT_EQ(AddBoth(), tracks);
  EXPECT_EQ(script.questions.size(), 3u) << "always: no question";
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
