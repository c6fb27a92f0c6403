// Adding folders in the dialog: a dropped folder's files come in as they are
// probed, off the dialog's thread; what cannot be added is named in the
// status line; Cancel stops the adding and Convert waits for it; outputs
// keep the folder layout when the option says so.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <fstream>
#include <set>

#include "app/settings.h"
#include "resources/dialog_templates.h"
#include "support/folder_tree_fixture.h"
#include "support/media_fixture.h"
#include "support/soundfont_fixture.h"
#include "ui/main_window.h"
#include "ui/source_list.h"
#include "ui/file_list_model.h"
#include "ui/options_dialog.h"
#include "ui_fixture.h"

namespace fs = std::filesystem;
namespace id = dlg::id;

namespace {

class FolderAdding : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::App();
    dialog = std::make_unique<MainWindow>(nullptr, MediaLayerOutputTypes(), script.Make());
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    qobject_cast<QLineEdit*>(dialog->control(id::kOutputFolder))->setText(QString::fromStdString(Out().string()));
    auto* combo = qobject_cast<QComboBox*>(dialog->control(id::kFormatCombo));
    combo->setCurrentIndex(combo->findData(ToInt(AudioFormat::Wav)));
  }
  void TearDown() override {
    if (dialog) dialog->reject();
  }

  fs::path Out() const { return dir / "converted"; }

  // A folder dropped from a file manager onto the list.
  void DropFolder(const fs::path& folder) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.string()))});
    QWidget* target = dialog->fileList()->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
  }
  bool WaitForAdding() {
    return uitest::WaitFor([this] { return !dialog->isAdding(); });
  }
  QPushButton* Button(int controlId) const { return qobject_cast<QPushButton*>(dialog->control(controlId)); }
  int Rows() const { return dialog->fileModel()->rowCount(); }

  fixture::TempDir dir;
  uitest::ScriptedSeams script;
  std::unique_ptr<MainWindow> dialog;
};

TEST_F(FolderAdding, DroppedFolderListsItsFilesAndConvertsIntoTheSameLayout) {
  const fixture::FolderTree tree = fixture::MakeFolderTree(dir.path());
  DropFolder(tree.root);
  EXPECT_TRUE(Button(id::kCancelAdding)->isVisible());
  ASSERT_TRUE(WaitForAdding());
  EXPECT_FALSE(Button(id::kCancelAdding)->isVisible());

  const FileListModel& model = *dialog->fileModel();
  ASSERT_EQ(static_cast<size_t>(Rows()), tree.listed.size());
  for (int row = 0; row < Rows(); ++row)
    EXPECT_EQ(model.Entries()[static_cast<size_t>(row)]->path, tree.root / tree.listed[static_cast<size_t>(row)]);
  EXPECT_EQ(dialog->statusText().toStdString(),
            "2 files could not be added: " + (tree.root / "Album Two/broken.flac").string() +
                " (not an audio file this program reads), " + (tree.root / "Album Two/empty.wav").string() +
                " (empty file)");
  EXPECT_TRUE(script.messages.empty());
  uitest::Screenshot(*dialog, "main-folder-added");

  // The option, as a user sets it: Options, tick, OK.
  uitest::WithOptions(*dialog, [](OptionsDialog& options) {
    auto* keep = qobject_cast<QCheckBox*>(options.control(id::kKeepFolders));
    ASSERT_NE(keep, nullptr);
    EXPECT_FALSE(keep->isChecked());
    keep->setChecked(true);
    uitest::Screenshot(options, "options-keep-folders");
    qobject_cast<QPushButton*>(options.control(id::kOk))->click();
  });
  ASSERT_TRUE(dialog->settings().keepFolders);

  Button(id::kConvert)->click();
  ASSERT_TRUE(uitest::WaitForRunEnd(*dialog));
  EXPECT_TRUE(script.messages.empty());
  for (const fs::path& listed : tree.listed) {
    const fs::path output = Out() / "My Library" / listed.parent_path() / (listed.stem().string() + ".wav");
    const auto decoded = fixture::DecodeWithMediaLayer(output);
    ASSERT_TRUE(decoded.has_value()) << output;
    EXPECT_NEAR(decoded->seconds(), 0.3, 0.06) << output;
  }
  EXPECT_FALSE(fs::exists(Out() / "01 Intro.wav"));

  // Kept in settings.ini when the dialog closes.
  dialog->reject();
  std::ifstream in(uitest::SettingsFile(), std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(text.find("[Keep folders] = 1\r\n"), std::string::npos) << text;
  dialog.reset();
  // Off again for the tests after this one.
  fs::remove(uitest::SettingsFile());
}

TEST_F(FolderAdding, CancelStopsTheAddingAndKeepsTheRowsSoFar) {
  const size_t audio = fixture::MakeBigTree(dir / "big", 400);
  dialog->AddFiles({QString::fromStdString((dir / "big").string())});
  ASSERT_TRUE(uitest::WaitFor([this] { return Rows() >= 5 || !dialog->isAdding(); }));
  EXPECT_TRUE(dialog->statusText().startsWith("Adding ")) << dialog->statusText().toStdString();
  Button(id::kCancelAdding)->click();
  ASSERT_TRUE(WaitForAdding());
  EXPECT_LT(static_cast<size_t>(Rows()), audio);
  EXPECT_GE(Rows(), 5);
  EXPECT_EQ(dialog->statusText(), "adding canceled");
  EXPECT_FALSE(Button(id::kCancelAdding)->isVisible());
  // What was listed stays listed and converts; nothing waits for the rest.
  EXPECT_TRUE(Button(id::kConvert)->isEnabled());
}

TEST_F(FolderAdding, EventLoopTurnsWhileABigTreeIsAdded) {
  const size_t audio = fixture::MakeBigTree(dir / "big", 600);
  // Row counts seen by a timer of this thread while the adding goes on.
  std::set<int> seen;
  int ticks = 0;
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    ++ticks;
    seen.insert(Rows());
  });
  watch.start();
  dialog->AddFiles({QString::fromStdString((dir / "big").string())});
  // The call returns at once, before any file is probed.
  EXPECT_TRUE(dialog->isAdding());
  EXPECT_EQ(Rows(), 0);
  ASSERT_TRUE(WaitForAdding());
  watch.stop();
  EXPECT_EQ(static_cast<size_t>(Rows()), audio);
  // The rows came in batches between the timer's ticks, not all at the end.
  EXPECT_GT(seen.size(), 3u) << ticks << " ticks";
  EXPECT_EQ(dialog->statusText(), "ready");
}

TEST_F(FolderAdding, ConvertPressedWhileAddingStartsWhenAllAreAdded) {
  fixture::MakeBigTree(dir / "music", 40);
  // The tree's MIDI files are rendered too.
  ASSERT_TRUE(fixture::sf2::Write(dir / "tiny.sf2"));
  dialog->settings().soundFontPath = (dir / "tiny.sf2").string();
  dialog->AddFiles({QString::fromStdString((dir / "music").string())});
  Button(id::kConvert)->click();
  EXPECT_FALSE(dialog->conversion().IsRunning());
  EXPECT_FALSE(Button(id::kConvert)->isEnabled());
  EXPECT_TRUE(dialog->statusText().endsWith("Converting starts when all are added."));
  ASSERT_TRUE(WaitForAdding());
  ASSERT_TRUE(uitest::WaitForRunEnd(*dialog));
  EXPECT_EQ(Rows(), 36);
  for (const auto& entry : dialog->fileModel()->Entries()) EXPECT_EQ(entry->state, EntryState::Done) << entry->path;
  EXPECT_TRUE(dialog->statusText().startsWith("done: ")) << dialog->statusText().toStdString();
}

TEST_F(FolderAdding, AddFolderOpensWhereTheLastAddingWasAndRemembersIt) {
  const fs::path album = dir / "Music" / "Album";
  fs::create_directories(album);
  uitest::WriteSineWav(album / "a.wav", 0.1);
  script.folders.push_back(QString::fromStdString(album.string()));
  // "Add folder…" in the Add button's menu.
  QAction* action = dialog->addFolderAction();
  ASSERT_TRUE(dialog->addMenu()->actions().contains(action));
  action->trigger();
  ASSERT_TRUE(WaitForAdding());
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(dialog->fileModel()->Entries()[0]->addedFrom, album);
  // Next time the chooser starts in the folder that holds the album.
  script.files.push_back({});
  dialog->addMenu()->actions().front()->trigger();
  EXPECT_EQ(script.filesFolder.toStdString(), (dir / "Music").string());

  // The list's and the dialog's context menus offer it too.
  EXPECT_TRUE(dialog->listMenu()->actions().contains(action));
  EXPECT_TRUE(dialog->actions().contains(action));
  script.folders.push_back(QString::fromStdString(album.string()));
  action->trigger();
  ASSERT_TRUE(WaitForAdding());
  EXPECT_EQ(Rows(), 1) << "the album's file is listed already";

  // The folder is kept with the settings: a restart opens there too.
  dialog->reject();
  dialog = std::make_unique<MainWindow>(nullptr, MediaLayerOutputTypes(), script.Make());
  script.files.push_back({});
  dialog->addMenu()->actions().front()->trigger();
  EXPECT_EQ(script.filesFolder.toStdString(), (dir / "Music").string());
}

}  // namespace
