// The table of contents and CD-Text on bytes: the command blocks that ask for
// them, the answers as drives send them, and what the program makes of them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdaudio/cd_text.h"
#include "cdaudio/disc_toc.h"
#include "cdaudio/mmc_commands.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(const Cdb& cdb) { return {cdb.begin(), cdb.end()}; }

TEST(DiscToc, CommandBlocks) {
  EXPECT_EQ(Of(MakeTestUnitReadyCdb()), Bytes(12, 0));
  EXPECT_EQ(Of(MakeRequestSenseCdb()), (Bytes{0x03, 0, 0, 0, 18, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Of(MakeReadTocCdb(kTocFormatTracks, false, 0, 804)),
            (Bytes{0x43, 0x00, 0x00, 0, 0, 0, 0, 0x03, 0x24, 0, 0, 0}));
  EXPECT_EQ(Of(MakeReadTocCdb(kTocFormatTracks, true, 1, 4)), (Bytes{0x43, 0x02, 0x00, 0, 0, 0, 1, 0, 4, 0, 0, 0}));
  EXPECT_EQ(Of(MakeReadTocCdb(kTocFormatCdText, false, 0, 0xFFFF)),
            (Bytes{0x43, 0x00, 0x05, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0}));
  // Questions about the drive are given up on quickly; reading keeps its 600 s.
  EXPECT_EQ(TimeoutOf(kOpTestUnitReady), 10u);
  EXPECT_EQ(TimeoutOf(kOpRequestSense), 10u);
  EXPECT_EQ(TimeoutOf(kOpReadToc), 30u);
  EXPECT_EQ(TimeoutOf(kOpReadCd), 600u);
}

// Three tracks as a drive answers, in blocks and in minute/second/frame: the
// third a data track at 0:40:00 (block 2850), the lead-out at 0:58:00.
const Bytes kLbaAnswer = {0x00, 0x22, 1, 3,
                          0, 0x10, 1, 0, 0x00, 0x00, 0x00, 0x00,
                          0, 0x10, 2, 0, 0x00, 0x00, 0x05, 0xDC,
                          0, 0x14, 3, 0, 0x00, 0x00, 0x0B, 0x22,
                          0, 0x14, 0xAA, 0, 0x00, 0x00, 0x10, 0x68};
const Bytes kMsfAnswer = {0x00, 0x22, 1, 3,
                          0, 0x10, 1, 0, 0, 0, 2, 0,
                          0, 0x10, 2, 0, 0, 0, 22, 0,
                          0, 0x14, 3, 0, 0, 0, 40, 0,
                          0, 0x14, 0xAA, 0, 0, 0, 58, 0};

TEST(DiscToc, ReadsBlockAndMsfAnswersAlike) {
  for (const bool msf : {false, true}) {
    SCOPED_TRACE(msf ? "MSF" : "LBA");
    const auto toc = ParseToc(msf ? kMsfAnswer : kLbaAnswer, msf);
    ASSERT_TRUE(toc);
    EXPECT_EQ(toc->firstTrack, 1);
    EXPECT_EQ(toc->lastTrack, 3);
    ASSERT_EQ(toc->tracks.size(), 3u);
    EXPECT_EQ(toc->tracks[1].start, 1500);
    EXPECT_TRUE(IsDataTrack(toc->tracks[2]));
    EXPECT_EQ(toc->tracks[2].start, 2850);
    EXPECT_EQ(toc->leadOut, 4200);
    EXPECT_EQ(MakeTocAnswer(*toc, msf), msf ? kMsfAnswer : kLbaAnswer);
  }
}

TEST(DiscToc, RefusesInconsistentAnswers) {
  auto with = [](std::size_t at, uint8_t value) {
    Bytes b = kLbaAnswer;
    b[at] = value;
    return b;
  };
  const struct {
    const char* what;
    Bytes answer;
    bool msf;
  } cases[] = {
      {"shorter than its header", {0x00, 0x02, 1}, false},
      {"length beyond the bytes", with(1, 0x2A), false},
      {"length not whole descriptors", with(1, 0x21), false},
      {"first track 0", with(2, 0), false},
      {"first after last", with(2, 4), false},
      {"a descriptor missing", with(3, 4), false},
      {"tracks out of order", with(14, 3), false},
      {"no lead-out", with(30, 4), false},
      {"address going back", with(26, 0x00), false},
      {"61 seconds", [] { Bytes b = kMsfAnswer; b[14] = 61; return b; }(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ParseToc(c.answer, c.msf));
  }
  // 99 tracks fill the largest answer.
  DiscToc toc{1, 99, {}, 99 * 100};
  for (uint8_t t = 1; t <= 99; ++t) toc.tracks.push_back({t, 0, (t - 1) * 100});
  const Bytes answer = MakeTocAnswer(toc, false);
  EXPECT_EQ(answer.size(), kMaxTocBytes);
  ASSERT_TRUE(ParseToc(answer, false));
  EXPECT_EQ(ParseToc(answer, false)->tracks.size(), 99u);
}

struct Track {
  uint8_t number;
  int32_t start;
  uint32_t sectors;
  bool operator==(const Track&) const = default;
};

TEST(DiscToc, AudioTracksSkipDataAndEndBeforeAnEnhancedCdsSession) {
  auto audio = [](const DiscToc& toc) {
    std::vector<Track> out;
    for (const AudioTrack& t : AudioTracks(toc)) out.push_back({t.number, t.start, t.sectors});
    return out;
  };
  constexpr uint8_t A = 0;
  constexpr uint8_t D = kControlDataTrack;
  const struct {
    const char* what;
    DiscToc toc;
    std::vector<Track> expected;
  } cases[] = {
      {"audio only", {1, 3, {{1, A, 0}, {2, A, 1000}, {3, A, 2500}}, 3000},
       {{1, 0, 1000}, {2, 1000, 1500}, {3, 2500, 500}}},
      {"mixed mode: data first", {1, 3, {{1, D, 0}, {2, A, 20000}, {3, A, 21000}}, 22000},
       {{2, 20000, 1000}, {3, 21000, 1000}}},
      {"enhanced CD: data in the last session", {1, 3, {{1, A, 0}, {2, A, 900}, {3, D, 2000 + 11400}}, 20000},
       {{1, 0, 900}, {2, 900, 1100}}},
      {"a data track too close for a session gap", {1, 2, {{1, A, 0}, {2, D, 5000}}, 9000}, {{1, 0, 5000}}},
      {"a track of no length", {1, 2, {{1, A, 0}, {2, A, 0}}, 500}, {{2, 0, 500}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(audio(c.toc), c.expected);
  }
}

// A size information pack read off a real disc, with its CRC.
const CdTextPack kRealPack = {0x8F, 0x00, 0x2B, 0x00, 0x01, 0x01, 0x0D, 0x03, 0x0C,
                              0x0C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x7B, 0x3D};

TEST(CdText, CrcMatchesADiscsPacks) {
  EXPECT_EQ(CdTextCrc(std::span<const uint8_t>(kRealPack.data(), 16)), 0x7B3D);
  EXPECT_TRUE(CdTextPackIntact(kRealPack));
  for (std::size_t at : {0u, 7u, 15u, 17u}) {
    CdTextPack damaged = kRealPack;
    damaged[at] ^= 0x01;
    EXPECT_FALSE(CdTextPackIntact(damaged)) << at;
  }
}

TEST(CdText, ReadsTitlesAcrossPacks) {
  const std::vector<std::string> titles = {"Intro", "A title longer than one pack of twelve", "Ça va", "",
                                           "Five"};
  const auto packs = MakeCdTextPacks("The Album", titles, 1);
  const CdText text = ParseCdText(MakeCdTextAnswer(packs));
  EXPECT_EQ(text.damagedPacks, 0u);
  EXPECT_EQ(text.album, "The Album");
  for (std::size_t i = 0; i < titles.size(); ++i) EXPECT_EQ(text.titles[i + 1], titles[i]) << i;
  EXPECT_EQ(text.titles[6], "");

  // A title of one tab is the title before it.
  Bytes answer = MakeCdTextAnswer(MakeCdTextPacks("", {"Same", "\t"}, 1));
  EXPECT_EQ(ParseCdText(answer).titles[2], "Same");
  EXPECT_TRUE(ParseCdText(Bytes{0x00, 0x02, 0, 0}).Empty());
}

TEST(CdText, ADamagedPackLosesOnlyTheTitlesThroughIt) {
  // Packs of 12 bytes: "Album\0Intro\0" | "Second title" | "\0Third\0Four" | "th\0"
  const auto packs = MakeCdTextPacks("Album", {"Intro", "Second title", "Third", "Fourth"}, 1);
  Bytes answer = MakeCdTextAnswer(packs);
  const std::size_t secondPack = 4 + 18;
  answer[secondPack + 6] ^= 0x20;  // "SeCond", CRC unchanged
  const CdText text = ParseCdText(answer);
  EXPECT_EQ(text.damagedPacks, 1u);
  EXPECT_EQ(text.album, "Album");
  EXPECT_EQ(text.titles[1], "Intro");
  EXPECT_EQ(text.titles[2], "");  // ran through the damaged pack
  EXPECT_EQ(text.titles[3], "Third");
  EXPECT_EQ(text.titles[4], "Fourth");
}

TEST(CdText, DoubleByteTextIsNotRead) {
  auto packs = MakeCdTextPacks("Album", {"One"}, 1);
  for (CdTextPack& pack : packs) {
    if (pack[0] == kPackSizeInfo && pack[1] == 0) pack[4] = 0x80;  // MS-JIS
    const uint16_t crc = CdTextCrc(std::span<const uint8_t>(pack.data(), 16));
    pack[16] = static_cast<uint8_t>(crc >> 8);
    pack[17] = static_cast<uint8_t>(crc);
  }
  EXPECT_TRUE(ParseCdText(MakeCdTextAnswer(packs)).Empty());
}

}  // namespace
