// "Add CD tracks" on simulated drives: the rows it adds, and the status line
// when there is nothing to add.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include "cdaudio/simulated_cd_drive.h"
#include "support/cd_disc_fixture.h"
#include "ui/main_window.h"
#include "ui/source_list.h"
#include "ui/file_list_model.h"
#include "ui_fixture.h"

namespace {

TEST(AddCdTracks, AddsARowPerAudioTrackOrSaysWhyNot) {
  uitest::App();
  fixture::TempDir dir;
  ASSERT_TRUE(fixture::WriteDiscImage(dir / "disc.img", 2000));
  // A mixed-mode disc: the data track is no row.
  SimulatedDisc layout{{{1, 0, true}, {2, 600, false}, {3, 1200, false}, {4, 1500, false}}, 2000, "Album",
                       {"", "Opening", "", "Finale"}};
  SimulatedCdDrive drive(dir / "disc.img", layout);
  SimulatedCdDrive empty(dir / "disc.img");
  empty.SetMedium(SimulatedMedium::NoDisc);

  uitest::ScriptedSeams script;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QAction* add = dialog.addCdTracksAction();
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->text(), "Add CD tracks");
  // In the Add button's menu, the list's context menu (beside About) and the
  // dialog's.
  EXPECT_TRUE(dialog.addMenu()->actions().contains(add));
  EXPECT_TRUE(dialog.listMenu()->actions().contains(add));
  EXPECT_TRUE(dialog.listMenu()->actions().contains(dialog.aboutAction()));
  EXPECT_TRUE(dialog.listMenu()->actions().contains(dialog.addFolderAction()));
  EXPECT_TRUE(dialog.actions().contains(add));

  {
    fixture::ScopedSimulatedDrive scope(empty);
    add->trigger();
    ASSERT_TRUE(uitest::WaitFor([&] { return add->isEnabled(); }));
    EXPECT_EQ(dialog.statusText(), "no disc in the CD drive /dev/sr0");
    EXPECT_EQ(dialog.fileModel()->rowCount(), 0);
  }

  fixture::ScopedSimulatedDrive scope(drive);
  add->trigger();
  EXPECT_FALSE(add->isEnabled()) << "one search at a time";
  ASSERT_TRUE(uitest::WaitFor([&] { return dialog.fileModel()->rowCount() == 3; }));
  EXPECT_EQ(dialog.statusText(), "Added 3 tracks of the CD in /dev/sr0");
  const struct {
    const char* name;
    int32_t start;
    uint32_t sectors;
  } rows[] = {{"02 - Opening", 600, 600}, {"Track03", 1200, 300}, {"04 - Finale", 1500, 500}};
  for (int i = 0; i < 3; ++i) {
    const FileEntry* entry = dialog.fileModel()->Entry(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, rows[i].name);
    EXPECT_EQ(entry->cdStartSector, rows[i].start);
    EXPECT_EQ(entry->cdSectorCount, rows[i].sectors);
    EXPECT_EQ(entry->cdDevice, "/dev/sr0");
    EXPECT_EQ(entry->Format(), AudioFormat::Cda);
    EXPECT_EQ(dialog.fileModel()->index(i, static_cast<int>(ListColumn::Filename)).data().toString(), rows[i].name);
  }
  EXPECT_EQ(dialog.fileModel()->index(0, static_cast<int>(ListColumn::SampleRate)).data().toString(), "44100 Hz");
  uitest::Screenshot(dialog, "add_cd_tracks");
  EXPECT_EQ(drive.OpenHandles(), 0);
  dialog.reject();
}

}  // namespace
