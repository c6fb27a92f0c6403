// "Add CD tracks" with lookups on, against a local server standing in for
// MusicBrainz and the Cover Art Archive: several releases bring up the
// choice, whose pick names the rows (and brings its cover when asked);
// Cancel keeps CD-Text's names; one release asks nothing.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

#include "cdaudio/musicbrainz.h"
#include "cdaudio/service_urls.h"
#include "cdaudio/simulated_cd_drive.h"
#include "support/cd_disc_fixture.h"
#include "support/local_http_server.h"
#include "ui/file_list_model.h"
#include "ui/main_window.h"
#include "ui/release_choice.h"
#include "ui_fixture.h"

namespace {

// A release of the disc in ws/2's JSON, its three tracks named PREFIX1..3.
std::string ReleaseJson(const std::string& id, const std::string& title, const std::string& prefix,
                        const std::string& extra) {
  std::string tracks;
  for (int i = 1; i <= 3; ++i) {
    tracks += std::string(i > 1 ? "," : "") + R"({"id": "t)" + std::to_string(i) + R"(", "position": )" +
              std::to_string(i) + R"(, "title": ")" + prefix + std::to_string(i) + R"(", "recording": {"id": "r"}})";
  }
  return R"({"id": ")" + id + R"(", "title": ")" + title + R"(", "date": "2001", )" + extra +
         R"( "artist-credit": [{"name": "Ann", "joinphrase": "", "artist": {"id": "a", "name": "Ann"}}],
            "media": [{"position": 1, "tracks": [)" + tracks + "]}]}";
}

std::vector<std::string> RowNames(MainWindow& dialog) {
  std::vector<std::string> names;
  for (int i = 0; i < dialog.fileModel()->rowCount(); ++i) names.push_back(dialog.fileModel()->Entry(i)->name);
  return names;
}

ReleaseChoiceDialog* OpenChoice(MainWindow& dialog) {
  ReleaseChoiceDialog* shown = nullptr;
  uitest::WaitFor([&] {
    for (auto* choice : dialog.findChildren<ReleaseChoiceDialog*>()) {
      if (choice->isVisible()) shown = choice;
    }
    return shown != nullptr;
  });
  return shown;
}

class ReleaseChoice : public testing::Test {
 protected:
  ReleaseChoice() {
    uitest::App();
    EXPECT_TRUE(fixture::WriteDiscImage(dir_ / "disc.img", 2000));
    ::setenv(kMusicBrainzUrlVariable, server_.BaseUrl().c_str(), 1);
    ::setenv(kCoverArtUrlVariable, server_.BaseUrl().c_str(), 1);
  }
  ~ReleaseChoice() override {
    ::unsetenv(kMusicBrainzUrlVariable);
    ::unsetenv(kCoverArtUrlVariable);
  }

  // The path MusicBrainz is asked at for the disc in the drive.
  static std::string LookupPath() {
    std::string reason;
    const auto disc = FindAudioCd(std::string(), reason);
    return "/ws/2/discid/" + (disc ? MusicBrainzDiscId(disc->toc) : "") + "?inc=artists+labels+recordings&fmt=json";
  }

  fixture::TempDir dir_;
  fixture::LocalHttpServer server_;
  // A mixed-mode disc with CD-Text for two of its three audio tracks.
  SimulatedDisc layout_{{{1, 0, true}, {2, 600, false}, {3, 1200, false}, {4, 1500, false}}, 2000, "Album",
                        {"", "Opening", "", "Finale"}};
};

TEST_F(ReleaseChoice, SeveralReleasesAskWhichOneNamesTheDisc) {
  SimulatedCdDrive drive(dir_ / "disc.img", layout_);
  fixture::ScopedSimulatedDrive scope(drive);
  const std::string first = "11111111-2222-3333-4444-555555555555";
  const std::string second = "22222222-2222-3333-4444-555555555555";
  server_.Serve(LookupPath(),
                {200,
                 R"({"releases": [)" + ReleaseJson(first, "First Press", "A", R"("country": "GB",)") + "," +
                     ReleaseJson(second, "Reissue", "B",
                                 R"("country": "XE", "disambiguation": "remastered", "barcode": "0123",
                                    "label-info": [{"catalog-number": "CAT 9", "label": {"name": "Lbl"}}],)") +
                     "]}",
                 "application/json"});
  const std::string png = "\x89PNG\r\n\x1a\n-not-decoded-here";
  server_.Serve("/release/" + second + "/front", {200, png, "image/png"});

  uitest::ScriptedSeams script;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  dialog.settings().cdLookup = true;
  dialog.settings().cdCoverArt = true;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QAction* add = dialog.addCdTracksAction();

  // Chosen: the second release's names, tags and cover.
  add->trigger();
  ReleaseChoiceDialog* choice = OpenChoice(dialog);
  ASSERT_NE(choice, nullptr);
  EXPECT_TRUE(choice->isModal());
  EXPECT_EQ(dialog.fileModel()->rowCount(), 0) << "no rows before the choice";
  ASSERT_EQ(choice->list()->count(), 2);
  EXPECT_EQ(choice->list()->currentRow(), 0);
  EXPECT_EQ(choice->list()->item(0)->text().toStdString(), "Ann \u2013 First Press\n2001 \u00b7 GB \u00b7 3 tracks");
  EXPECT_EQ(choice->list()->item(1)->text().toStdString(),
            "Ann \u2013 Reissue\n2001 \u00b7 XE \u00b7 3 tracks \u00b7 remastered \u00b7 Lbl CAT 9 \u00b7 barcode 0123");
  uitest::Screenshot(*choice, "release_choice");
  choice->list()->setCurrentRow(1);
  choice->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  ASSERT_TRUE(uitest::WaitFor([&] { return dialog.fileModel()->rowCount() == 3; }));
  EXPECT_EQ(RowNames(dialog), (std::vector<std::string>{"02 - B1", "03 - B2", "04 - B3"}));
  const FileEntry* row = dialog.fileModel()->Entry(0);
  EXPECT_EQ(row->cdTags.at("MUSICBRAINZ_ALBUMID"), std::vector<std::string>{second});
  ASSERT_NE(row->cdFrontCover, nullptr);
  EXPECT_EQ(std::string(row->cdFrontCover->data.begin(), row->cdFrontCover->data.end()), png);
  EXPECT_TRUE(add->isEnabled());

  // Cancelled: CD-Text's names, else Track03, and no cover.
  dialog.fileModel()->Clear();
  add->trigger();
  choice = OpenChoice(dialog);
  ASSERT_NE(choice, nullptr);
  choice->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
  ASSERT_TRUE(uitest::WaitFor([&] { return dialog.fileModel()->rowCount() == 3; }));
  EXPECT_EQ(RowNames(dialog), (std::vector<std::string>{"02 - Opening", "Track03", "04 - Finale"}));
  EXPECT_EQ(dialog.fileModel()->Entry(0)->cdFrontCover, nullptr);
  EXPECT_EQ(dialog.fileModel()->Entry(0)->cdTags.count("MUSICBRAINZ_ALBUMID"), 0u);
  dialog.reject();
}

TEST_F(ReleaseChoice, OneReleaseAsksNothingAndAMissingCoverIsANote) {
  SimulatedCdDrive drive(dir_ / "disc.img", layout_);
  fixture::ScopedSimulatedDrive scope(drive);
  server_.Serve(LookupPath(), {200, R"({"releases": [)" +
                                        ReleaseJson("33333333-2222-3333-4444-555555555555", "Only", "C", "") + "]}",
                               "application/json"});

  uitest::ScriptedSeams script;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  dialog.settings().cdLookup = true;
  dialog.settings().cdCoverArt = true;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  bool asked = false;
  dialog.addCdTracksAction()->trigger();
  ASSERT_TRUE(uitest::WaitFor([&] {
    for (auto* choice : dialog.findChildren<ReleaseChoiceDialog*>()) asked = asked || choice->isVisible();
    return dialog.fileModel()->rowCount() == 3;
  }));
  EXPECT_FALSE(asked);
  EXPECT_EQ(RowNames(dialog), (std::vector<std::string>{"02 - C1", "03 - C2", "04 - C3"}));
  EXPECT_EQ(dialog.fileModel()->Entry(0)->cdFrontCover, nullptr);
  EXPECT_EQ(dialog.statusText(),
            "Added 3 tracks of the CD in /dev/sr0; no cover art: the Cover Art Archive answered HTTP 404");
  dialog.reject();
}

}  // namespace
