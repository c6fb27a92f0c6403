// MusicBrainz: disc ids against published figures, an answer of the web
// service in its documented JSON form read into releases and tags, and the
// lookup against a local server.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cdaudio/musicbrainz.h"
#include "support/cd_disc_fixture.h"
#include "support/local_http_server.h"

namespace {

using fixture::TocFromFrames;

TEST(MusicBrainzDiscId, MatchesPublishedFigures) {
  // MusicBrainz's worked example on its disc id page, and the cdtoc
  // library's documented disc.
  EXPECT_EQ(MusicBrainzDiscId(TocFromFrames({150, 15363, 32314, 46592, 63414, 80489}, 95462)),
            "49HHV7Eb8UKF3aQiNmu1GR8vKTY-");
  EXPECT_EQ(MusicBrainzDiscId(TocFromFrames({150, 11563, 25174, 45863}, 55370)), "nljDXdC8B_pDwbdY1vZJvdrAZI4-");
  EXPECT_EQ(MusicBrainzDiscId(DiscToc{}), "");
}

constexpr const char* kDiscId = "49HHV7Eb8UKF3aQiNmu1GR8vKTY-";

// An answer of /ws/2/discid/<id>?inc=artists+labels+recordings&fmt=json as the
// service documents it: the disc on the second medium of the first release.
const char* kAnswer = R"json({
  "id": "49HHV7Eb8UKF3aQiNmu1GR8vKTY-", "sectors": 95462, "offset-count": 2, "offsets": [150, 15363],
  "releases": [
    {"id": "11111111-2222-3333-4444-555555555555", "title": "Both Sides", "date": "1999-04-12",
     "status": "Official", "country": "GB", "barcode": "5012345678900", "disambiguation": "",
     "label-info": [{"catalog-number": "CAT 1", "label": {"id": "l1", "name": "Lbl"}},
                    {"catalog-number": null, "label": {"id": "l2", "name": "Other"}}, {"catalog-number": "X-2"}],
     "artist-credit": [{"name": "Ann", "joinphrase": " & ", "artist": {"id": "aaaaaaaa-0000-0000-0000-000000000001", "name": "Ann"}},
                       {"name": "Bo", "joinphrase": "", "artist": {"id": "aaaaaaaa-0000-0000-0000-000000000002", "name": "Bo"}}],
     "media": [
       {"position": 1, "format": "CD", "track-count": 1, "discs": [{"id": "otherdisc", "sectors": 1000}],
        "tracks": [{"id": "t0", "number": "1", "position": 1, "title": "Elsewhere", "length": 1000,
                    "recording": {"id": "r0", "title": "Elsewhere", "length": 1000}}]},
       {"position": 2, "format": "CD", "track-count": 2, "discs": [{"id": "49HHV7Eb8UKF3aQiNmu1GR8vKTY-", "sectors": 95462}],
        "tracks": [
          {"id": "t1", "number": "1", "position": 1, "title": "Ünïcode Ønë", "length": 202840,
           "artist-credit": [{"name": "Ann", "joinphrase": "", "artist": {"id": "aaaaaaaa-0000-0000-0000-000000000001", "name": "Ann"}}],
           "recording": {"id": "r1", "title": "Unicode One", "length": 202840}},
          {"id": "t2", "number": "2", "position": 2, "title": "Two", "length": 226000,
           "recording": {"id": "r2", "title": "Two", "length": 226000}}]}]},
    {"id": "99999999-2222-3333-4444-555555555555", "title": "Both Sides (reissue)", "date": "2009",
     "disambiguation": "remastered", "barcode": null,
     "artist-credit": [{"name": "Ann & Bo", "joinphrase": "", "artist": {"id": "x", "name": "Ann & Bo"}}],
     "media": [{"position": 1, "discs": [{"id": "49HHV7Eb8UKF3aQiNmu1GR8vKTY-"}], "tracks": []}]}
  ]
})json";

TEST(MusicBrainzAnswer, ReadsReleasesAndNamesTheDisc) {
  const auto releases = ParseMusicBrainzAnswer(kAnswer, kDiscId);
  ASSERT_TRUE(releases);
  ASSERT_EQ(releases->size(), 2u);
  const MusicBrainzRelease& first = releases->front();
  EXPECT_EQ(first.artist, "Ann & Bo");
  EXPECT_EQ(first.discNumber, 2);
  EXPECT_EQ(first.discCount, 2);
  ASSERT_EQ(first.tracks.size(), 2u);
  EXPECT_EQ(first.tracks[1].artist, "Ann & Bo") << "a track without its own credit has the release's";
  // What tells the releases apart when the user chooses one.
  EXPECT_EQ(first.country, "GB");
  EXPECT_EQ(first.barcode, "5012345678900");
  EXPECT_EQ(first.labels, (std::vector<std::string>{"Lbl CAT 1", "Other", "X-2"}));
  EXPECT_EQ((*releases)[1].disambiguation, "remastered");
  EXPECT_EQ((*releases)[1].barcode, "");

  EXPECT_EQ(ChooseRelease(*releases, "")->id, first.id);
  EXPECT_EQ(ChooseRelease(*releases, "99999999-2222-3333-4444-555555555555")->title, "Both Sides (reissue)");
  EXPECT_EQ(ChooseRelease(*releases, "00000000-2222-3333-4444-555555555555"), nullptr);

  CdDisc disc;
  disc.tracks = {{1, 0, 15213, "CD-Text title", {}}, {2, 15213, 16951, "", {}}, {3, 32164, 100, "", {}}};
  NameDiscFromRelease(disc, first, kDiscId);
  EXPECT_EQ(disc.album, "Both Sides");
  const auto& tags = disc.tracks[0].tags;
  const std::map<std::string, std::string> expected = {
      {"ALBUM", "Both Sides"}, {"ALBUMARTIST", "Ann & Bo"}, {"ARTIST", "Ann"}, {"TITLE", "Ünïcode Ønë"},
      {"TRACKNUMBER", "1"}, {"TRACKTOTAL", "2"}, {"DISCNUMBER", "2"}, {"DISCTOTAL", "2"}, {"DATE", "1999-04-12"},
      {"MUSICBRAINZ_ALBUMID", "11111111-2222-3333-4444-555555555555"}, {"MUSICBRAINZ_RELEASETRACKID", "t1"},
      {"MUSICBRAINZ_TRACKID", "r1"}, {"MUSICBRAINZ_DISCID", kDiscId},
      {"MUSICBRAINZ_ARTISTID", "aaaaaaaa-0000-0000-0000-000000000001"}};
  for (const auto& [key, value] : expected) {
    ASSERT_TRUE(tags.count(key)) << key;
    EXPECT_EQ(tags.at(key).front(), value) << key;
  }
  EXPECT_EQ(tags.at("MUSICBRAINZ_ALBUMARTISTID").size(), 2u);
  EXPECT_EQ(disc.tracks[0].title, "Ünïcode Ønë");
  // A track the release lacks keeps what it had.
  EXPECT_TRUE(disc.tracks[2].tags.empty());

  for (const char* bad : {"", "{", "[]", R"({"id": "x"})", R"({"releases": 3})"}) {
    EXPECT_FALSE(ParseMusicBrainzAnswer(bad, kDiscId)) << bad;
  }
}

TEST(MusicBrainzLookup, AsksTheServiceAtMostOnceASecond) {
  fixture::LocalHttpServer server;
  const std::string path = std::string("/ws/2/discid/") + kDiscId + "?inc=artists+labels+recordings&fmt=json";
  server.Serve(path, {200, kAnswer, "application/json"});

  const auto before = std::chrono::steady_clock::now();
  const MusicBrainzLookup found = LookUpMusicBrainz(server.BaseUrl(), kDiscId);
  EXPECT_TRUE(found.answered);
  EXPECT_EQ(found.releases.size(), 2u);
  const MusicBrainzLookup unknown = LookUpMusicBrainz(server.BaseUrl(), "unknown-disc");
  EXPECT_TRUE(unknown.answered);
  EXPECT_TRUE(unknown.releases.empty());
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "the service allows one a second";

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, path);
  EXPECT_EQ(requests[0].userAgent.rfind("Zentavo/", 0), 0u);

  const MusicBrainzLookup offline = LookUpMusicBrainz(fixture::LocalHttpServer::UnreachableUrl(), kDiscId);
  EXPECT_FALSE(offline.answered);
}

}  // namespace
