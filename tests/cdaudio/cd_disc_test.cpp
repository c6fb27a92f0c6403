// Finding an audio CD and listing its tracks on simulated drives: the commands
// sent, the rows made, and the messages when there is nothing to list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdaudio/cd_disc.h"
#include "cdaudio/mmc_commands.h"
#include "cdaudio/simulated_cd_drive.h"
#include "probe/column_texts.h"
#include "support/cd_disc_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

struct Row {
  std::string name;
  int32_t start;
  uint32_t sectors;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "{" << row.name << ", " << row.start << ", " << row.sectors << "}";
}

class CdDiscTest : public testing::Test {
 protected:
  // A disc image with room for every layout below.
  static void SetUpTestSuite() {
    discDir_ = std::make_unique<fixture::TempDir>();
    ASSERT_TRUE(fixture::WriteDiscImage(Image(), kImageSectors));
  }
  static void TearDownTestSuite() { discDir_.reset(); }
  static fs::path Image() { return *discDir_ / "disc.img"; }

  // The rows "Add CD tracks" makes for the disc in the one drive.
  std::vector<Row> Rows(const SimulatedCdDrive& drive, std::string& reason) {
    fixture::ScopedSimulatedDrive scope(drive);
    std::vector<Row> rows;
    const auto disc = FindAudioCd("", reason);
    if (!disc) return rows;
    for (const auto& entry : MakeCdTrackEntries(*disc)) {
      rows.push_back({entry->name, entry->cdStartSector, entry->cdSectorCount});
    }
    return rows;
  }

  static constexpr uint32_t kImageSectors = 16000;
  static inline std::unique_ptr<fixture::TempDir> discDir_;
};

TEST_F(CdDiscTest, ListsTheAudioTracksOfEachKindOfDisc) {
  const struct {
    const char* what;
    SimulatedDisc disc;
    std::vector<Row> rows;
  } cases[] = {
      {"three audio tracks",
       {{{1, 0, false}, {2, 300, false}, {3, 1000, false}}, 1200, {}, {}},
       {{"Track01", 0, 300}, {"Track02", 300, 700}, {"Track03", 1000, 200}}},
      {"mixed mode: data track first",
       {{{1, 0, true}, {2, 4000, false}, {3, 4500, false}}, std::nullopt, {}, {}},
       {{"Track02", 4000, 500}, {"Track03", 4500, kImageSectors - 4500}}},
      {"enhanced CD: data in a second session",
       {{{1, 0, false}, {2, 1500, false}, {3, 3000 + 11400, true}}, std::nullopt, {}, {}},
       {{"Track01", 0, 1500}, {"Track02", 1500, 1500}}},
      {"CD-Text titles",
       {{{1, 0, false}, {2, 100, false}, {3, 200, false}}, 300, "Album", {"Intro \"Live\"", "Über/Unter", ""}},
       {{"01 - Intro _Live_", 0, 100}, {"02 - Über_Unter", 100, 100}, {"Track03", 200, 100}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedCdDrive drive(Image(), c.disc);
    std::string reason;
    EXPECT_EQ(Rows(drive, reason), c.rows) << reason;
  }
}

TEST_F(CdDiscTest, NinetyNineTracks) {
  SimulatedDisc disc;
  for (uint8_t t = 1; t <= 99; ++t) disc.tracks.push_back({t, (t - 1) * 150, false});
  disc.leadOut = 99 * 150;
  SimulatedCdDrive drive(Image(), disc);
  std::string reason;
  const auto rows = Rows(drive, reason);
  ASSERT_EQ(rows.size(), 99u) << reason;
  EXPECT_EQ(rows.front(), (Row{"Track01", 0, 150}));
  EXPECT_EQ(rows.back(), (Row{"Track99", 98 * 150, 150}));
}

TEST_F(CdDiscTest, RowsShowWhatTheListShows) {
  SimulatedDisc disc{{{1, 0, false}, {2, 4500 + 20 * 75 + 10, false}}, 9000, {}, {}};
  SimulatedCdDrive drive(Image(), disc);
  fixture::ScopedSimulatedDrive scope(drive);
  std::string reason;
  const auto found = FindAudioCd("", reason);
  ASSERT_TRUE(found) << reason;
  EXPECT_EQ(found->device, fixture::kSimulatedDevice);
  const auto rows = MakeCdTrackEntries(*found);
  ASSERT_EQ(rows.size(), 2u);
  const FileEntry& first = *rows[0];
  EXPECT_EQ(first.Format(), AudioFormat::Cda);
  EXPECT_EQ(first.decoder, SourceDecoder::CdAudio);
  EXPECT_EQ(first.cdDevice, "/dev/sr0");
  EXPECT_EQ(first.cdSectorCount, 6010u);
  EXPECT_EQ(first.fileSize, 6010u * 2352);
  EXPECT_EQ(ColumnText(first, ListColumn::Duration), "1:20");
  EXPECT_EQ(ColumnText(first, ListColumn::SampleRate), "44100 Hz");
  EXPECT_EQ(ColumnText(first, ListColumn::Channels), "2");
  EXPECT_EQ(ColumnText(first, ListColumn::Bits), "16");
  EXPECT_EQ(ColumnText(first, ListColumn::BitRate), "1411 kbps");
}

TEST_F(CdDiscTest, ADamagedCdTextPackLosesItsTitleOnly) {
  SimulatedDisc disc{{{1, 0, false}, {2, 100, false}, {3, 200, false}}, 300, "Album",
                     {"Intro", "Second title", "Third"}};
  SimulatedCdDrive drive(Image(), disc);
  drive.DamageCdTextPack(1);  // "Second title", whole in the second pack
  std::string reason;
  EXPECT_EQ(Rows(drive, reason),
            (std::vector<Row>{{"01 - Intro", 0, 100}, {"Track02", 100, 100}, {"03 - Third", 200, 100}}));
}

TEST_F(CdDiscTest, AsksTheDriveWithTheRightCommandsAndTimeOuts) {
  SimulatedDisc disc{{{1, 0, false}, {2, 100, false}}, 300, {}, {"A", "B"}};
  SimulatedCdDrive drive(Image(), disc);
  std::string reason;
  ASSERT_EQ(Rows(drive, reason).size(), 2u);
  using Bytes = std::vector<uint8_t>;
  const auto commands = drive.Commands();
  std::vector<Bytes> cdbs;
  for (const auto& c : commands) {
    cdbs.emplace_back(c.cdb.begin(), c.cdb.end());
    EXPECT_TRUE(c.reply.delivered && c.reply.status == kScsiStatusGood);
    EXPECT_GT(c.timeoutSeconds, 0u);
    if (c.cdb[0] != kOpReadCd) EXPECT_LE(c.timeoutSeconds, 30u);
  }
  const uint8_t textLength = 4 + 4 * 18;  // one title pack and three of sizes
  EXPECT_EQ(cdbs, (std::vector<Bytes>{
                      {0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},        // TEST UNIT READY
                      {0x43, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0},        // the table's length
                      {0x43, 0, 0, 0, 0, 0, 0, 0, 28, 0, 0, 0},       // the table
                      {0x43, 0, 5, 0, 0, 0, 0, 0, 4, 0, 0, 0},        // CD-Text's length
                      {0x43, 0, 5, 0, 0, 0, 0, 0, textLength, 0, 0, 0},  // CD-Text
                      {0x43, 2, 4, 0, 0, 0, 0, 0, 4, 0, 0, 0},        // ATIP: a pressed disc has none
                      {0x42, 0, 0x40, 2, 0, 0, 0, 0, 28, 0, 0, 0},    // the catalogue number
                      {0x42, 0, 0x40, 3, 0, 0, 1, 0, 28, 0, 0, 0},    // each track's ISRC
                      {0x42, 0, 0x40, 3, 0, 0, 2, 0, 28, 0, 0, 0},
                      // Q of the sector before track 2: still track 1, so no pregap.
                      {0xBE, 0, 0, 0, 0, 99, 0, 0, 1, 0xF8, 0x02, 0},
                  }));
}

TEST_F(CdDiscTest, SaysWhyThereIsNothingToList) {
  const struct {
    const char* what;
    SimulatedMedium medium;
    bool autoSense;
    const char* reason;
  } cases[] = {
      {"no disc", SimulatedMedium::NoDisc, true, "no disc in the CD drive /dev/sr0"},
      {"no disc, asked with REQUEST SENSE", SimulatedMedium::NoDisc, false, "no disc in the CD drive /dev/sr0"},
      {"not ready", SimulatedMedium::BecomingReady, true, "CD drive not ready: /dev/sr0 (try again in a moment)"},
      {"not ready, asked with REQUEST SENSE", SimulatedMedium::BecomingReady, false,
       "CD drive not ready: /dev/sr0 (try again in a moment)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedCdDrive drive(Image());
    drive.SetMedium(c.medium);
    drive.SetAutoSense(c.autoSense);
    std::string reason;
    EXPECT_TRUE(Rows(drive, reason).empty());
    EXPECT_EQ(reason, c.reason);
    const auto commands = drive.Commands();
    ASSERT_EQ(commands.size(), c.autoSense ? 1u : 2u);
    if (!c.autoSense) {
      EXPECT_EQ(commands[1].cdb[0], kOpRequestSense);
    }
  }

  SimulatedDisc dataOnly{{{1, 0, true}}, std::nullopt, {}, {}};
  SimulatedCdDrive drive(Image(), dataOnly);
  std::string reason;
  EXPECT_TRUE(Rows(drive, reason).empty());
  EXPECT_EQ(reason, "the disc in /dev/sr0 has no audio tracks");
}

TEST_F(CdDiscTest, ChoosesTheGivenDriveOrTheFirstWithAnAudioDisc) {
  SimulatedCdDrive empty(Image());
  empty.SetMedium(SimulatedMedium::NoDisc);
  SimulatedCdDrive data(Image(), SimulatedDisc{{{1, 0, true}}, std::nullopt, {}, {}});
  SimulatedCdDrive audio(Image(), SimulatedDisc{{{1, 0, false}}, 750, {}, {}});
  SimulatedCdDrive other(Image(), SimulatedDisc{{{1, 0, false}}, 1500, {}, {}});
  fixture::ScopedSimulatedDrive scope(
      {{"/dev/sr0", empty}, {"/dev/sr1", data}, {"/dev/sr2", audio}, {"/dev/sr3", other}});

  std::string reason;
  auto disc = FindAudioCd("", reason);
  ASSERT_TRUE(disc) << reason;
  EXPECT_EQ(disc->device, "/dev/sr2");
  EXPECT_TRUE(other.Commands().empty()) << "the search stops at the first audio disc";

  disc = FindAudioCd("/dev/sr3", reason);
  ASSERT_TRUE(disc) << reason;
  EXPECT_EQ(disc->tracks.at(0).sectors, 1500u);

  EXPECT_FALSE(FindAudioCd("/dev/sr0", reason));
  EXPECT_EQ(reason, "no disc in the CD drive /dev/sr0");
  EXPECT_FALSE(FindAudioCd("/dev/sr9", reason));
  EXPECT_EQ(reason, "no CD drive at /dev/sr9");
  for (const auto* drive : {&empty, &data, &audio, &other}) EXPECT_EQ(drive->OpenHandles(), 0);
}

TEST_F(CdDiscTest, NoDrivesAtAll) {
  const CdDriveLister previous = SetCdDriveLister([] { return std::vector<std::string>{}; });
  std::string reason;
  EXPECT_FALSE(FindAudioCd("", reason));
  EXPECT_EQ(reason, "no CD drive found");
  SetCdDriveLister(previous);

  // Several drives, none with an audio disc: each says why.
  SimulatedCdDrive empty(Image());
  empty.SetMedium(SimulatedMedium::NoDisc);
  SimulatedCdDrive busy(Image());
  busy.SetMedium(SimulatedMedium::BecomingReady);
  fixture::ScopedSimulatedDrive scope({{"/dev/sr0", empty}, {"/dev/sr1", busy}});
  EXPECT_FALSE(FindAudioCd("", reason));
  EXPECT_EQ(reason, "no disc in the CD drive /dev/sr0; CD drive not ready: /dev/sr1 (try again in a moment)");
}

}  // namespace

// Titles from CD-Text or a lookup are made safe like names from tags: no
// character FAT refuses, no control or override, and short enough for an
// extension and a number.
TEST(CdTrackNames, TitlesAreMadeSafeAndShort) {
  CdDisc disc;
  disc.device = "/dev/sr0";
  const std::string longTitle(300, 'x');
  disc.tracks = {{1, 0, 100, "Intro: <Part 1>?", {}},
                 {2, 100, 100, longTitle, {}},
                 {3, 200, 100, "evil\xE2\x80\xAEgnp.exe\xC2\x9B", {}},
                 {4, 300, 100, "", {}}};
  const auto rows = MakeCdTrackEntries(disc);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]->name, "01 - Intro_ _Part 1__");
  EXPECT_EQ(rows[1]->name, "02 - " + std::string(255 - 8 - 8 - 5, 'x'));
  EXPECT_LE(rows[1]->name.size() + std::string(" (12345).flac").size(), 255u);
  EXPECT_EQ(rows[2]->name, "03 - evilgnp.exe");
  EXPECT_EQ(rows[3]->name, "Track04");
}
