// A disc read in a run leaves DISC.log and DISC.cue beside its tracks: the
// log's facts and its checksum, the sheet's indexes as the gaps went.

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <sstream>

#include "cdaudio/accuraterip.h"
#include "cdaudio/cd_disc.h"
#include "engine/cd_rip_report.h"
#include "engine/run_conversion.h"
#include "support/cd_disc_fixture.h"
#include "support/local_http_server.h"
#include "support/recording_events.h"
#include "support/run_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string Text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

uint32_t Crc(const std::vector<uint8_t>& bytes) {
  return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

// A disc of three tracks: track 1 from block 75 (a hidden track before it),
// track 2 with a pregap from 180, track 3 flagged with pre-emphasis.
class CdRipReportTest : public fixture::RunFixture {
 protected:
  CdRipReportTest() {
    EXPECT_TRUE(fixture::WriteDiscImage(image_, kSectors));
    layout_.tracks = {{1, 75, false, std::nullopt, false}, {2, 200, false, 180, false}, {3, 320, false, std::nullopt, true}};
    layout_.album = "Album \"One\"";
    layout_.titles = {"First", "Second", "Third"};
    layout_.identity = {"PLEXTOR", "PX-716A", "1.11"};
    layout_.catalog = "0724349691124";
    layout_.tracks[1].isrc = "GBAYE0601498";
  }

  EntryList Rows(CdGapRule rule) {
    std::string reason;
    const auto disc = FindAudioCd("", reason);
    EXPECT_TRUE(disc) << reason;
    EntryList rows;
    if (disc) {
      toc_ = disc->toc;
      for (auto& entry : MakeCdTrackEntries(*disc, rule)) rows.push_back(std::move(entry));
    }
    return rows;
  }

  static constexpr uint32_t kSectors = 450;
  fs::path image_ = dir_ / "disc.bin";
  SimulatedDisc layout_;
  DiscToc toc_;
};

TEST_F(CdRipReportTest, TheLogTellsEveryTrackAndItsChecksumShowsAnEdit) {
  SimulatedCdDrive drive(image_, layout_);
  drive.SetUnstableSector(210, 1);  // one sector that needs a third read in secure mode
  fixture::ScopedSimulatedDrive scoped(drive);
  EntryList rows = Rows(CdGapRule::Previous);
  ASSERT_EQ(rows.size(), 4u);

  // The database knows tracks 1 and 3; track 2's entry is another's.
  const AccurateRipDiscId id = *AccurateRipIdOf(toc_);
  std::vector<fixture::AccurateRipEntry> entries;
  for (std::size_t i = 0; i < 3; ++i) entries.push_back({9, fixture::DiscTrackChecksums(toc_, i).second + (i == 1)});
  fixture::LocalHttpServer server;
  server.Serve("/" + AccurateRipFilePath(id), {200, fixture::AccurateRipDatabaseFile(id, entries)});

  settings_.exportFormat = ToInt(AudioFormat::Wav);
  settings_.cdSecure = true;
  settings_.cdLookup = true;
  settings_.cdKeepPreEmphasis = true;
  settings_.cdDriveOffsets = "PLEXTOR|PX-716A|1.11=0";
  RunRequest request = MakeRunRequest(settings_, rows, intermediateFolder());
  request.cd.accurateRipUrl = server.BaseUrl();
  RunConversion(request, &view_, runState_);
  ASSERT_TRUE(view_.Errors().empty());

  const std::string log = Text(outDir() / "DISC.log");
  const std::string expectedLines[] = {
      "Drive: PLEXTOR PX-716A (revision 1.11)\n",
      "Read offset: 0 (the one found for this drive) samples\n",
      "Read mode: secure (every sector read until two reads agree, the cache emptied in between)\n",
      "Disc: pressed\n",
      "  AccurateRip: " + AccurateRipIdText(id) + "\n",
      "  freedb: " + Hex32(id.cddb) + "\n",
      "Hidden track (before track 1)\n  Title: Hidden track\n  File: 00 - Hidden track.wav\n"
      "  Range: sectors 0 to 74 (0:01.00)\n",
      "  Catalogue number: 0724349691124\n",
      "Track 02\n  Title: Second\n  ISRC: GBAYE0601498\n  File: 02 - Second.wav\n  Range: sectors 200 to 319 (0:01.45)\n"
      "  Pregap: 0:00.20\n",
      // Sector 210's first reading was wrong: the test CRC shows it, the copy is right.
      "  Copy CRC: " + Hex32(Crc(fixture::DiscSectors(200, 120))) + "\n",
      "  Test CRC: " + Hex32(Crc(fixture::DiscSectors(320, 130))) + "\n  Copy CRC: " +
          Hex32(Crc(fixture::DiscSectors(320, 130))) + "\n",
      "  AccurateRip v1: " + Hex32(fixture::DiscTrackChecksums(toc_, 1).first) + ", v2: " +
          Hex32(fixture::DiscTrackChecksums(toc_, 1).second) + ": does not match\n",
      "  Sectors re-read: 210\n",
      "Track 03\n  Title: Third\n  File: 03 - Third.wav\n  Range: sectors 320 to 449 (0:01.55)\n"
      "  Pre-emphasis: kept, tagged PRE_EMPHASIS\n",
      ": accurate (confidence 9)\n",
      "4 tracks, 0 failed, 2 accurate by AccurateRip\n",
  };
  for (const std::string& line : expectedLines) EXPECT_NE(log.find(line), std::string::npos) << line << "\nin\n" << log;
  EXPECT_TRUE(log.starts_with("Zentavo Audio Converter "));
  EXPECT_EQ(log.find("  Test CRC: " + Hex32(Crc(fixture::DiscSectors(200, 120)))), std::string::npos);

  EXPECT_TRUE(RipLogChecksumHolds(log));
  std::string edited = log;
  edited.replace(edited.find("does not match"), 14, "accurate (c 9)");
  EXPECT_FALSE(RipLogChecksumHolds(edited));
  EXPECT_FALSE(RipLogChecksumHolds(log.substr(0, log.size() - 2) + "\n"));
  EXPECT_FALSE(RipLogChecksumHolds(log.substr(0, log.rfind("===="))));
  // The checksum is the salted SHA-256 of the text before its line.
  EXPECT_EQ(log.substr(log.rfind("==== Log checksum ") + 18, 64), RipLogChecksum(log.substr(0, log.rfind("==== Log checksum "))));
}

TEST_F(CdRipReportTest, TheSheetPlacesTheGapsAsTheyWent) {
  SimulatedCdDrive drive(image_, layout_);
  fixture::ScopedSimulatedDrive scoped(drive);
  const std::string head = "REM DISCID ";
  const std::string files =
      "CATALOG 0724349691124\nTITLE \"Album 'One'\"\n"
      "FILE \"00 - Hidden track.wav\" WAVE\n"
      "  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 00 00:00:00\n"
      "FILE \"01 - First.wav\" WAVE\n    INDEX 01 00:00:00\n";
  const struct {
    CdGapRule rule;
    std::string rest;
  } cases[] = {
      {CdGapRule::Previous, "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    ISRC GBAYE0601498\n    INDEX 00 00:01:30\n"
                            "FILE \"02 - Second.wav\" WAVE\n    INDEX 01 00:00:00\n"
                            "FILE \"03 - Third.wav\" WAVE\n  TRACK 03 AUDIO\n    TITLE \"Third\"\n    INDEX 01 00:00:00\n"},
      {CdGapRule::Next, "FILE \"02 - Second.wav\" WAVE\n  TRACK 02 AUDIO\n    TITLE \"Second\"\n    ISRC GBAYE0601498\n    INDEX 00 00:00:00\n"
                        "    INDEX 01 00:00:20\n"
                        "FILE \"03 - Third.wav\" WAVE\n  TRACK 03 AUDIO\n    TITLE \"Third\"\n    INDEX 01 00:00:00\n"},
      {CdGapRule::Omit, "FILE \"02 - Second.wav\" WAVE\n  TRACK 02 AUDIO\n    TITLE \"Second\"\n    ISRC GBAYE0601498\n    PREGAP 00:00:20\n"
                        "    INDEX 01 00:00:00\n"
                        "FILE \"03 - Third.wav\" WAVE\n  TRACK 03 AUDIO\n    TITLE \"Third\"\n    INDEX 01 00:00:00\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rule));
    std::error_code ignored;
    fs::remove_all(outDir(), ignored);
    EntryList rows = Rows(c.rule);
    settings_.exportFormat = ToInt(AudioFormat::Wav);
    RunRows(rows);
    ASSERT_TRUE(view_.Errors().empty());
    const std::string cue = Text(outDir() / "DISC.cue");
    ASSERT_NE(cue.find(head), std::string::npos) << cue;
    // Track 3 is flagged and de-emphasised (the default): no FLAGS PRE.
    EXPECT_EQ(cue.substr(cue.find("CATALOG")), files + c.rest);
  }
}

// A row that lost its end's gap to the next row holds part of the table's
// track: its checksums are kept but not judged, as no pressing could match.
TEST_F(CdRipReportTest, ATrackWithoutItsGapIsNotJudged) {
  SimulatedCdDrive drive(image_, layout_);
  fixture::ScopedSimulatedDrive scoped(drive);
  EntryList rows = Rows(CdGapRule::Next);
  const AccurateRipDiscId id = *AccurateRipIdOf(toc_);
  std::vector<fixture::AccurateRipEntry> entries;
  for (std::size_t i = 0; i < 3; ++i) entries.push_back({9, fixture::DiscTrackChecksums(toc_, i).second});
  fixture::LocalHttpServer server;
  server.Serve("/" + AccurateRipFilePath(id), {200, fixture::AccurateRipDatabaseFile(id, entries)});
  settings_.exportFormat = ToInt(AudioFormat::Wav);
  settings_.cdLookup = true;
  RunRequest request = MakeRunRequest(settings_, rows, intermediateFolder());
  request.cd.accurateRipUrl = server.BaseUrl();
  RunConversion(request, &view_, runState_);
  ASSERT_TRUE(view_.Errors().empty());
  // Each verdict is its row's note.
  const auto reasons = view_.EventsOf("reason");
  for (const std::string expected : {"AccurateRip, track 1: not checked (the row does not hold the whole track)",
                                     "AccurateRip, track 2: accurate (confidence 9)",
                                     "AccurateRip, track 3: accurate (confidence 9); pre-emphasis: de-emphasised"}) {
    EXPECT_TRUE(std::any_of(reasons.begin(), reasons.end(), [&](const std::string& r) { return r.ends_with(": " + expected); }))
        << expected;
  }
}

}  // namespace
