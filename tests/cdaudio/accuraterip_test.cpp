// AccurateRip: disc ids against published figures, checksums against a
// reference written here from the published description, the database file,
// the lookup over HTTP against a local server, and a track read and checked.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cdaudio/accuraterip.h"
#include "cdaudio/cd_track_reader.h"
#include "cdaudio/cd_verification.h"
#include "cdaudio/http_fetch.h"
#include "cdaudio/simulated_cd_drive.h"
#include "support/cd_disc_fixture.h"
#include "support/local_http_server.h"
#include "support/stage_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

using fixture::TocFromFrames;

TEST(AccurateRipIds, MatchPublishedFigures) {
  // The first from the cdtoc library's documentation, the second the worked
  // example of MusicBrainz's disc id page (its freedb id as published with it).
  const DiscToc four = TocFromFrames({150, 11563, 25174, 45863}, 55370);
  const auto id = AccurateRipIdOf(four);
  ASSERT_TRUE(id);
  EXPECT_EQ(AccurateRipIdText(*id), "004-0002189a-00087f33-1f02e004");
  EXPECT_EQ(AccurateRipFilePath(*id), "a/9/8/dBAR-004-0002189a-00087f33-1f02e004.bin");

  const auto six = AccurateRipIdOf(TocFromFrames({150, 15363, 32314, 46592, 63414, 80489}, 95462));
  ASSERT_TRUE(six);
  EXPECT_EQ(six->cddb, 0x3404f606u);
  EXPECT_EQ(six->audioTracks, 6);

  // An enhanced CD from the same library's tests: 13 audio tracks, a data
  // track in a second session. The audio tracks count, but the disc's own
  // lead-out closes the sums, not the audio session's end (the data track
  // less the session gap), and the freedb id counts the data track too.
  const std::vector<int32_t> frames = {0x96,    0x3B5D,  0x78E3,  0xB441,  0xEC83,  0x134F4, 0x17225,
                                       0x1A801, 0x1EA5C, 0x23B5B, 0x27CEF, 0x2B58B, 0x2F974, 0x35D56};
  DiscToc enhanced = TocFromFrames(frames, 0x514C8);
  enhanced.tracks.back().control = kControlDataTrack;
  const auto extra = AccurateRipIdOf(enhanced);
  ASSERT_TRUE(extra);
  EXPECT_EQ(AccurateRipIdText(*extra), "013-001802ed-00f8ee31-b611560e");

  EXPECT_FALSE(AccurateRipIdOf(DiscToc{}));
}

// The published algorithm as written for a whole track in memory: each
// 32-bit sample times its position from 1, counted from position 2940 on the
// first track and up to 2940 before the end on the last; v2 adds the upper
// half of each product too.
std::pair<uint32_t, uint32_t> ReferenceChecksums(const std::vector<uint8_t>& pcm, bool first, bool last) {
  const uint64_t samples = pcm.size() / 4;
  const uint64_t from = first ? 5 * 588 : 1;
  const uint64_t to = last ? samples - 5 * 588 : samples;
  uint32_t v1 = 0;
  uint32_t v2 = 0;
  for (uint64_t multiplier = 1; multiplier <= samples; ++multiplier) {
    const std::size_t at = (multiplier - 1) * 4;
    const uint32_t value = pcm[at] | (pcm[at + 1] << 8) | (pcm[at + 2] << 16) | (uint32_t{pcm[at + 3]} << 24);
    if (multiplier >= from && multiplier <= to) {
      const uint64_t product = uint64_t{value} * multiplier;
      v1 += static_cast<uint32_t>(multiplier * value);
      v2 += static_cast<uint32_t>(product & 0xFFFFFFFF) + static_cast<uint32_t>(product / 0x100000000);
    }
  }
  return {v1, v2};
}

TEST(AccurateRipChecksums, MatchTheReferenceWhereverTheTrackLies) {
  std::mt19937 random(7);
  std::vector<uint8_t> pcm(588 * 4 * 40);  // 40 sectors of noise
  for (uint8_t& byte : pcm) byte = static_cast<uint8_t>(random());
  const std::size_t chunks[] = {4, 588 * 4, 37632, 5000 * 4};
  for (const bool first : {false, true}) {
    for (const bool last : {false, true}) {
      SCOPED_TRACE(std::string(first ? "first " : "") + (last ? "last" : "middle"));
      AccurateRipChecksum checksum({first, last}, pcm.size() / 4);
      // Fed in uneven pieces, as reads come.
      std::size_t at = 0;
      for (std::size_t i = 0; at < pcm.size(); ++i) {
        const std::size_t piece = std::min(chunks[i % 4], pcm.size() - at);
        checksum.Add(std::span(pcm).subspan(at, piece));
        at += piece;
      }
      const auto [v1, v2] = ReferenceChecksums(pcm, first, last);
      EXPECT_EQ(checksum.V1(), v1);
      EXPECT_EQ(checksum.V2(), v2);
      EXPECT_NE(v1, v2) << "noise this long overflows 32 bits";
    }
  }
  // Samples of value 1 on a middle track: the positions' sum, worked out by hand.
  std::vector<uint8_t> ones(100 * 4, 0);
  for (std::size_t i = 0; i < ones.size(); i += 4) ones[i] = 1;
  AccurateRipChecksum small({false, false}, 100);
  small.Add(ones);
  EXPECT_EQ(small.V1(), 5050u);
  EXPECT_EQ(small.V2(), 5050u);
}

void PutLe32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

struct FileTrack {
  uint8_t confidence;
  uint32_t checksum;
};

// A dBAR file as the database serves it: pressings one after the other.
std::string DatabaseFile(const std::vector<std::pair<AccurateRipDiscId, std::vector<FileTrack>>>& pressings) {
  std::string out;
  for (const auto& [id, tracks] : pressings) {
    out += static_cast<char>(tracks.size());
    PutLe32(out, id.id1);
    PutLe32(out, id.id2);
    PutLe32(out, id.cddb);
    for (const FileTrack& track : tracks) {
      out += static_cast<char>(track.confidence);
      PutLe32(out, track.checksum);
      PutLe32(out, 0xDEADBEEF);
    }
  }
  return out;
}

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(AccurateRipDatabaseFile, ParsesPressingsAndMatchesEachTrack) {
  const AccurateRipDiscId id{2, 0x100, 0x200, 0x03000102};
  const AccurateRipDiscId other{2, 0x101, 0x200, 0x03000102};
  const std::string file = DatabaseFile({{id, {{7, 0xAAAA}, {3, 0xBBBB}}},
                                         {id, {{12, 0xCCCC}, {0, 0x0}}},
                                         {other, {{99, 0xEEEE}, {99, 0xFFFF}}}});
  const auto pressings = ParseAccurateRipFile(Bytes(file));
  ASSERT_TRUE(pressings);
  ASSERT_EQ(pressings->size(), 3u);
  EXPECT_EQ((*pressings)[1].tracks[0].confidence, 12);

  struct Case {
    const char* what;
    std::size_t index;
    uint32_t v1;
    uint32_t v2;
    std::string verdict;
  };
  const Case cases[] = {
      {"v2 matches", 0, 0x1, 0xCCCC, "accurate (confidence 12)"},
      {"v1 matches", 0, 0xAAAA, 0x2, "accurate (confidence 7)"},
      {"both match, the higher confidence", 0, 0xAAAA, 0xCCCC, "accurate (confidence 12)"},
      {"nothing matches", 1, 0x1, 0x2, "does not match"},
      {"another disc's entry", 0, 0xEEEE, 0xEEEE, "does not match"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AccurateRipVerdictText(MatchAccurateRip(&*pressings, id, c.index, c.v1, c.v2)), c.verdict);
  }
  EXPECT_EQ(AccurateRipVerdictText(MatchAccurateRip(nullptr, id, 0, 1, 2)), "not in database");
  EXPECT_EQ(AccurateRipVerdictText(MatchAccurateRip(&*pressings, {3, 1, 2, 3}, 0, 0xCCCC, 0xCCCC)), "not in database");
  EXPECT_EQ(AccurateRipVerdictText({}), "not checked (offline)");

  // Cut anywhere, or empty, it is no file.
  for (const std::size_t cut : {std::size_t{0}, std::size_t{5}, std::size_t{13}, file.size() - 1}) {
    EXPECT_FALSE(ParseAccurateRipFile(Bytes(file.substr(0, cut)))) << cut;
  }
}

TEST(AccurateRipLookup, AsksTheServerOncePerDiscAndTellsAnAbsentEntryFromNoServer) {
  fixture::LocalHttpServer server;
  const AccurateRipDiscId id{2, 0x2189a, 0x87f33, 0x1f02e002};
  const AccurateRipDiscId missing{2, 0x2189b, 0x87f33, 0x1f02e002};
  server.Serve("/accuraterip/a/9/8/dBAR-002-0002189a-00087f33-1f02e002.bin",
               {200, DatabaseFile({{id, {{5, 1}, {5, 2}}}})});
  AccurateRipDatabase database(server.BaseUrl() + "/accuraterip");

  const auto answer = database.Lookup(id);
  EXPECT_TRUE(answer.answered);
  ASSERT_TRUE(answer.pressings);
  EXPECT_EQ(answer.pressings->front().tracks[1].checksum, 2u);
  EXPECT_TRUE(database.Lookup(id).pressings);
  const auto absent = database.Lookup(missing);
  EXPECT_TRUE(absent.answered);
  EXPECT_FALSE(absent.pressings);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u) << "the second lookup of a disc asks nobody";
  EXPECT_EQ(requests[0].userAgent.rfind("Zentavo/", 0), 0u) << requests[0].userAgent;

  AccurateRipDatabase offline(fixture::LocalHttpServer::UnreachableUrl());
  EXPECT_FALSE(offline.Lookup(id).answered);
}

TEST(HttpFetch, RefusesAnAnswerLargerThanAllowed) {
  fixture::LocalHttpServer server;
  server.Serve("/big", {200, std::string(5000, 'x')});
  HttpRequest request{server.BaseUrl() + "/big", ZentavoUserAgent()};
  request.maxBytes = 4999;
  const HttpAnswer refused = HttpGet(request);
  EXPECT_FALSE(refused.Answered()) << refused.status;
  EXPECT_TRUE(refused.body.empty());
  request.maxBytes = 5000;
  const HttpAnswer taken = HttpGet(request);
  ASSERT_TRUE(taken.Answered()) << taken.error;
  EXPECT_EQ(taken.status, 200);
  EXPECT_EQ(taken.body.size(), 5000u);
}

// Tracks read from the simulated drive are checked against the database the
// local server serves: the checksums made while reading are the reference's
// over the disc's own samples.
TEST(AccurateRipReading, EachTrackGetsItsVerdictAndTags) {
  fixture::TempDir dir;
  const fs::path image = dir / "disc.bin";
  constexpr uint32_t kSectors = 300;
  ASSERT_TRUE(fixture::WriteDiscImage(image, kSectors));
  SimulatedDisc layout{{{1, 0, false}, {2, 100, false}, {3, 180, false}}, std::nullopt, {}, {}};
  SimulatedCdDrive drive(image, layout);
  fixture::ScopedSimulatedDrive scope(drive);

  const struct {
    int32_t start;
    uint32_t sectors;
  } tracks[] = {{0, 100}, {100, 80}, {180, 120}};
  DiscToc toc;
  toc.firstTrack = 1;
  toc.lastTrack = 3;
  toc.tracks = {{1, 0, 0}, {2, 0, 100}, {3, 0, 180}};
  toc.leadOut = kSectors;
  const AccurateRipDiscId id = *AccurateRipIdOf(toc);
  std::vector<FileTrack> entries;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto [v1, v2] = ReferenceChecksums(fixture::DiscSectors(tracks[i].start, tracks[i].sectors), i == 0, i == 2);
    entries.push_back({static_cast<uint8_t>(10 + i), i == 1 ? v2 + 1 : v2});  // the second track does not match
  }
  fixture::LocalHttpServer server;
  server.Serve("/" + AccurateRipFilePath(id), {200, DatabaseFile({{id, entries}})});

  const std::string expected[] = {"accurate (confidence 10)", "does not match", "accurate (confidence 12)"};
  for (const bool online : {true, false}) {
    AccurateRipDatabase database(online ? server.BaseUrl() : fixture::LocalHttpServer::UnreachableUrl());
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(std::to_string(i) + (online ? " online" : " offline"));
      fixture::StageSetup stage;
      stage.intermediatePath = dir / "track.wav";
      FileEntry entry;
      entry.path = dir / "Track.cda";
      entry.decoder = SourceDecoder::CdAudio;
      entry.cdStartSector = tracks[i].start;
      entry.cdSectorCount = tracks[i].sectors;
      StageJob job = fixture::JobFor(stage, entry);
      CdTrackChecks checks;
      checks.database = &database;
      job.cdChecks = &checks;
      std::string remark;
      ASSERT_TRUE(ReadCdTrack(job, remark)) << remark;
      const std::string verdict = online ? expected[i] : "not checked (offline)";
      EXPECT_EQ(remark, "AccurateRip, track " + std::to_string(i + 1) + ": " + verdict);
      EXPECT_EQ(checks.tags[kTagAccurateRipResult], std::vector<std::string>{verdict});
      EXPECT_EQ(checks.tags[kTagAccurateRipDiscId], std::vector<std::string>{"003-00000244-00000795-" + Hex32(id.cddb)});
      EXPECT_EQ(checks.tags.count(kTagAccurateRipConfidence), online && i != 1 ? 1u : 0u);
      EXPECT_EQ(checks.tags[kTagAccurateRipChecksum], std::vector<std::string>{Hex32(entries[i].checksum - (i == 1))});
    }
  }
  EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace
