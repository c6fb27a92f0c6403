// The Options dialog's CD page: the read offset, secure mode and lookups land
// in the settings a run is made from, and show again when the page opens.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <cstdlib>

#include "cdaudio/accuraterip.h"
#include "cdaudio/service_urls.h"
#include "cdaudio/simulated_cd_drive.h"
#include "support/cd_disc_fixture.h"
#include "support/local_http_server.h"
#include "support/wav_fixture.h"

#include "app/settings.h"
#include "engine/run_request.h"
#include "ui/options_cd_page.h"
#include "ui/options_dialog.h"
#include "ui_fixture.h"

namespace {

QWidget* CdPage(const OptionsDialog& dialog) {
  for (int i = 0; i < dialog.pages()->count(); ++i)
    if (dialog.pages()->tabText(i) == "CD") return dialog.pages()->widget(i);
  return nullptr;
}

TEST(OptionsCdPage, ChoicesBecomeTheRunsRequestAndShowAgain) {
  uitest::App();
  uitest::ScriptedSeams script;
  const UiSeams seams = script.Make();
  Settings settings = DefaultSettings("/tmp");
  OptionsDialog dialog(settings, seams);
  QWidget* page = CdPage(dialog);
  ASSERT_NE(page, nullptr);
  auto* offset = page->findChild<QSpinBox*>(QStringLiteral("cdReadOffset"));
  auto* secure = page->findChild<QCheckBox*>(QStringLiteral("cdSecure"));
  auto* lookup = page->findChild<QCheckBox*>(QStringLiteral("cdLookup"));
  auto* cover = page->findChild<QCheckBox*>(QStringLiteral("cdCoverArt"));
  ASSERT_TRUE(offset && secure && lookup && cover);
  EXPECT_FALSE(cover->isChecked()) << "nothing is fetched unless asked";
  EXPECT_FALSE(cover->isEnabled()) << "a cover needs a lookup";
  EXPECT_EQ(offset->minimum(), -2000);
  EXPECT_EQ(offset->maximum(), 2000);

  offset->setValue(667);
  secure->setChecked(true);
  lookup->setChecked(true);
  EXPECT_TRUE(cover->isEnabled());
  cover->setChecked(true);
  EXPECT_TRUE(dialog.settings().cdCoverArt);
  const RunRequest request = MakeRunRequest(dialog.settings(), {}, {});
  EXPECT_EQ(request.cd.read.readOffset, 667);
  EXPECT_TRUE(request.cd.read.secure);
  EXPECT_TRUE(request.cd.lookup);
  auto* keep = page->findChild<QCheckBox*>(QStringLiteral("cdKeepPreEmphasis"));
  ASSERT_TRUE(keep);
  EXPECT_FALSE(keep->isChecked()) << "flagged tracks are de-emphasised unless asked";
  keep->setChecked(true);
  EXPECT_TRUE(MakeRunRequest(dialog.settings(), {}, {}).cd.read.keepPreEmphasis);

  // Saved and read back, the settings open the page as they were left.
  Settings reread = DefaultSettings("/tmp");
  ApplySettingsText(FormatSettingsText(dialog.settings()), reread);
  OptionsDialog again(reread, seams);
  QWidget* shown = CdPage(again);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->findChild<QSpinBox*>(QStringLiteral("cdReadOffset"))->value(), 667);
  EXPECT_TRUE(shown->findChild<QCheckBox*>(QStringLiteral("cdSecure"))->isChecked());
  EXPECT_TRUE(shown->findChild<QCheckBox*>(QStringLiteral("cdLookup"))->isChecked());
  EXPECT_TRUE(shown->findChild<QCheckBox*>(QStringLiteral("cdCoverArt"))->isChecked());
}

// Find offset reads the disc in the drive, off the dialog's thread, and keeps
// what it finds for that drive; a disc the database lacks is said.
TEST(OptionsCdPage, FindOffsetKeepsTheOffsetForTheDrive) {
  uitest::App();
  fixture::TempDir dir;
  ASSERT_TRUE(fixture::WriteDiscImage(dir / "disc.bin", 300));
  SimulatedDisc layout;
  layout.tracks = {{1, 0, false, std::nullopt, false}, {2, 150, false, std::nullopt, false}};
  layout.identity = {"TSSTcorp", "CDDVDW SH-224DB", "SB01"};
  SimulatedCdDrive drive(dir / "disc.bin", layout);
  drive.SetReadOffset(6);
  fixture::ScopedSimulatedDrive scope(drive);
  DiscToc toc;
  toc.firstTrack = 1;
  toc.lastTrack = 2;
  toc.tracks = {{1, 0, 0}, {2, 0, 150}};
  toc.leadOut = 300;
  const AccurateRipDiscId id = *AccurateRipIdOf(toc);
  fixture::LocalHttpServer server;
  setenv(kAccurateRipUrlVariable, server.BaseUrl().c_str(), 1);

  uitest::ScriptedSeams script;
  const UiSeams seams = script.Make();
  Settings settings = DefaultSettings("/tmp");
  OptionsDialog dialog(settings, seams);
  QWidget* page = CdPage(dialog);
  ASSERT_NE(page, nullptr);
  auto* button = page->findChild<QPushButton*>(QStringLiteral("cdFindOffset"));
  auto* result = page->findChild<QLabel*>(QStringLiteral("cdOffsetResult"));
  ASSERT_TRUE(button && result);
  const auto search = [&] {
    button->click();
    EXPECT_FALSE(button->isEnabled()) << "one search at a time";
    EXPECT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 60000));
    return result->text().toStdString();
  };

  EXPECT_EQ(search(), "the disc is not in the AccurateRip database: try another one");
  EXPECT_TRUE(dialog.settings().cdDriveOffsets.empty());

  server.Serve("/" + AccurateRipFilePath(id),
               {200, fixture::AccurateRipDatabaseFile(id, {{2, fixture::DiscTrackChecksums(toc, 0).second},
                                                           {2, fixture::DiscTrackChecksums(toc, 1).second}})});
  EXPECT_EQ(search(), "TSSTcorp CDDVDW SH-224DB (revision SB01): read offset +6 (tracks 1, 2 accurate, confidence 2), "
                      "kept for this drive");
  EXPECT_EQ(dialog.settings().cdDriveOffsets, "TSSTcorp|CDDVDW SH-224DB|SB01=+6");
  EXPECT_EQ(MakeRunRequest(dialog.settings(), {}, {}).cd.read.driveOffsets.at("TSSTcorp|CDDVDW SH-224DB|SB01"), 6);
  unsetenv(kAccurateRipUrlVariable);
}

}  // namespace
