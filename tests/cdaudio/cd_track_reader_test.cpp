// The CD track reader on the simulated drive: command order and bytes, read
// counts, the once-per-run preparation, the WAV it writes, failures and cancel.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "cdaudio/cd_track_reader.h"
#include "cdaudio/mmc_commands.h"
#include "cdaudio/simulated_cd_drive.h"
#include "probe/file_entry.h"
#include "support/cd_disc_fixture.h"
#include "support/wav_fixture.h"
#include "support/stage_fixture.h"

namespace fs = std::filesystem;

namespace {

// Room for a track of 3:20:10 after 2000 sectors, and a little beyond.
constexpr uint32_t kDiscSectors = 17100;
constexpr int32_t kTrackStart = 2000;  // far enough in for a whole warm-up

uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
std::string Tag(const std::vector<uint8_t>& b, std::size_t at) {
  return std::string(reinterpret_cast<const char*>(&b[at]), 4);
}

int32_t BlockOf(const RecordedCommand& c) { return static_cast<int32_t>(ReadBigEndian32(&c.cdb[2])); }
uint32_t CountOf(const RecordedCommand& c) { return (c.cdb[6] << 16) | (c.cdb[7] << 8) | c.cdb[8]; }
bool IsReadCd(const RecordedCommand& c) { return c.cdb[0] == kOpReadCd; }
bool Succeeded(const RecordedCommand& c) {
  return c.reply.delivered && c.reply.status == kScsiStatusGood;
}

std::vector<RecordedCommand> ReadsFrom(const std::vector<RecordedCommand>& commands, int32_t first) {
  std::vector<RecordedCommand> reads;
  for (const auto& c : commands) {
    if (IsReadCd(c) && BlockOf(c) >= first) reads.push_back(c);
  }
  return reads;
}

int CountOpcode(const std::vector<RecordedCommand>& commands, uint8_t opcode) {
  int n = 0;
  for (const auto& c : commands) n += c.cdb[0] == opcode;
  return n;
}

// Whether this process still has the file open.
bool IsOpenHere(const fs::path& path) {
  std::error_code error;
  const fs::path wanted = fs::weakly_canonical(path, error);
  for (const auto& fd : fs::directory_iterator("/proc/self/fd", error)) {
    std::error_code linkError;
    if (fs::read_symlink(fd.path(), linkError) == wanted) return true;
  }
  return false;
}

class CdTrackReaderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    discDir_ = std::make_unique<fixture::TempDir>();
    ASSERT_TRUE(fixture::WriteDiscImage(ImagePath(), kDiscSectors));
  }
  static void TearDownTestSuite() { discDir_.reset(); }
  static fs::path ImagePath() { return *discDir_ / "disc.img"; }

  CdTrackReaderTest() : drive_(ImagePath()), scope_(drive_) {
    stage_.intermediatePath = dir_ / "output.wav";
    stage_.runState = RunState::Running;
  }

  // An entry as the track file reader leaves it.
  std::unique_ptr<FileEntry> Track(int32_t start, uint32_t sectors) {
    auto entry = std::make_unique<FileEntry>();
    entry->path = dir_ / "Track01.cda";
    entry->decoder = SourceDecoder::CdAudio;
    entry->duration = sectors / 75.0;
    entry->cdSectorCount = sectors;
    entry->cdStartSector = start;
    return entry;
  }

  // Reads as the worker would for the track: one job, this run's drive state.
  bool Read(FileEntry& entry, std::string& reason) {
    StageJob job = fixture::JobFor(stage_, entry, &sink_);
    job.cdDrivePrepared = &drivePrepared_;
    job.cdRead = choices_;
    return ReadCdTrack(job, reason);
  }
  bool Read(FileEntry& entry) {
    std::string reason;
    return Read(entry, reason);
  }

  // The temporary WAV is 44100 Hz 16-bit stereo PCM whose sizes say what it
  // holds: exactly the disc's sectors start .. start + written - 1 (a track
  // stopped early is patched to what was read, not the `announced` length).
  void ExpectWav(int32_t start, uint32_t written, uint32_t announced) {
    ASSERT_LE(written, announced);
    const auto bytes = fixture::ReadBytes(stage_.intermediatePath);
    const auto wav = fixture::ReadWav(stage_.intermediatePath);
    ASSERT_TRUE(wav);
    EXPECT_EQ(Tag(bytes, 0), "RIFF");
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(wav->formatTag, 1u);
    EXPECT_EQ(wav->pcm.channels, 2u);
    EXPECT_EQ(wav->pcm.sampleRate, 44100u);
    EXPECT_EQ(wav->pcm.bits, 16u);
    ASSERT_EQ(wav->dataBytes, std::size_t{written} * kCdSectorBytes);
    ASSERT_EQ(bytes.size(), wav->dataOffset + wav->dataBytes);
    const auto expected = fixture::DiscSectors(start, written);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + wav->dataOffset))
        << "audio differs from the disc's sectors";
  }

  // The PCM the reader wrote.
  std::vector<uint8_t> WrittenAudio() {
    const auto bytes = fixture::ReadBytes(stage_.intermediatePath);
    const auto wav = fixture::ReadWav(stage_.intermediatePath);
    if (!wav || bytes.size() < wav->dataOffset + wav->dataBytes) return {};
    return {bytes.begin() + static_cast<std::ptrdiff_t>(wav->dataOffset),
            bytes.begin() + static_cast<std::ptrdiff_t>(wav->dataOffset + wav->dataBytes)};
  }

  void ExpectEverythingClosed() {
    EXPECT_EQ(drive_.OpenHandles(), 0);
    EXPECT_FALSE(IsOpenHere(stage_.intermediatePath));
  }

  static inline std::unique_ptr<fixture::TempDir> discDir_;
  fixture::TempDir dir_;
  fixture::StageSetup stage_;
  fixture::RecordingSink sink_;
  bool drivePrepared_ = false;
  CdReadChoices choices_;
  SimulatedCdDrive drive_;
  fixture::ScopedSimulatedDrive scope_;
};

TEST_F(CdTrackReaderTest, ReadsWholeTracksInSixteenSectorSteps) {
  struct Case {
    const char* what;
    uint32_t sectors;
    std::size_t reads;
    uint32_t lastRead;
  };
  const Case cases[] = {
      {"3 min 20 s 10 frames", 3 * 4500 + 20 * 75 + 10, 939, 2},
      {"exactly 3 min", 3 * 4500, 844, 12},
      {"one read", 16, 1, 16},
      {"one sector", 1, 1, 1},
      {"nothing", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedCdDrive drive(ImagePath());
    fixture::ScopedSimulatedDrive scope(drive);
    drivePrepared_ = false;

    // Where the run stands at each read, as the dialog would show it.
    std::vector<uint32_t> positions;
    drive.SetObserver([&](const RecordedCommand& c) {
      if (IsReadCd(c) && BlockOf(c) >= kTrackStart) positions.push_back(sink_.last());
    });

    auto entry = Track(kTrackStart, c.sectors);
    ASSERT_TRUE(Read(*entry));

    const auto reads = ReadsFrom(drive.Commands(), kTrackStart);
    ASSERT_EQ(reads.size(), c.reads);
    for (std::size_t i = 0; i < reads.size(); ++i) {
      EXPECT_EQ(BlockOf(reads[i]), kTrackStart + static_cast<int32_t>(16 * i));
      EXPECT_EQ(CountOf(reads[i]), i + 1 == reads.size() ? c.lastRead : 16u);
      EXPECT_EQ(reads[i].dataLength, CountOf(reads[i]) * kCdSectorBytes);
      EXPECT_EQ(positions[i], 500 * i / reads.size());
    }
    ExpectWav(kTrackStart, c.sectors, c.sectors);
    EXPECT_EQ(drive.OpenHandles(), 0);
  }
}

TEST_F(CdTrackReaderTest, SendsTheCommandBytesInOrder) {
  auto entry = Track(kTrackStart, 20);
  ASSERT_TRUE(Read(*entry));
  const auto commands = drive_.Commands();
  ASSERT_EQ(commands.size(), 2u + 100u + 2u);

  using Bytes = std::vector<uint8_t>;
  struct Expected {
    std::size_t index;
    Bytes cdb;
    DataDirection direction;
    std::size_t dataLength;
  };
  const auto In = DataDirection::In;
  const Expected expected[] = {
      {0, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, In, 8},
      {1, {0xB6, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x1C, 0}, DataDirection::Out, 28},
      // Warm-up: the 1600 sectors before the track, 16 at a time.
      {2, {0xBE, 0, 0x00, 0x00, 0x01, 0x90, 0x00, 0x00, 0x10, 0xF8, 0, 0}, In, 37632},
      {101, {0xBE, 0, 0x00, 0x00, 0x07, 0xC0, 0x00, 0x00, 0x10, 0xF8, 0, 0}, In, 37632},
      // The track: 16 sectors, then the remaining 4.
      {102, {0xBE, 0, 0x00, 0x00, 0x07, 0xD0, 0x00, 0x00, 0x10, 0xF8, 0, 0}, In, 37632},
      {103, {0xBE, 0, 0x00, 0x00, 0x07, 0xE0, 0x00, 0x00, 0x04, 0xF8, 0, 0}, In, 9408},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.index);
    const RecordedCommand& c = commands[e.index];
    EXPECT_EQ(Bytes(c.cdb.begin(), c.cdb.end()), e.cdb);
    EXPECT_EQ(c.direction, e.direction);
    EXPECT_EQ(c.dataLength, e.dataLength);
  }
  for (std::size_t i = 0; i < commands.size(); ++i) {
    EXPECT_EQ(commands[i].timeoutSeconds, 600u);
    EXPECT_TRUE(Succeeded(commands[i])) << "command " << i;
    if (i >= 2 && i < 102) {
      EXPECT_EQ(BlockOf(commands[i]), kTrackStart - 1600 + 16 * static_cast<int32_t>(i - 2));
    }
  }
  // The performance descriptor: the whole disc at 1408 kB per 1000 ms.
  const Bytes descriptor = {0, 0, 0, 0,  0, 0, 0, 0,  0x00, 0x00, 0x42, 0xCB,
                            0, 0, 0x05, 0x80,  0, 0, 0x03, 0xE8,  0, 0, 0x05, 0x80,
                            0, 0, 0x03, 0xE8};
  EXPECT_EQ(commands[1].dataOut, descriptor);
  ExpectWav(kTrackStart, 20, 20);
}

TEST_F(CdTrackReaderTest, StreamingAsksForTheDiscEndOnlyWhenTheDriveKnowsIt) {
  struct Case {
    const char* what;
    bool capacityFails;
    std::optional<uint32_t> reported;
    uint32_t endBlock;
  };
  const Case cases[] = {
      {"capacity known", false, std::nullopt, kDiscSectors - 1},
      {"READ CAPACITY fails", true, std::nullopt, 0},
      {"no capacity known", false, 0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedCdDrive drive(ImagePath());
    fixture::ScopedSimulatedDrive scope(drive);
    drive.SetReadCapacityFails(c.capacityFails);
    drive.SetReportedLastBlock(c.reported);
    drivePrepared_ = false;

    auto entry = Track(kTrackStart, 30);
    ASSERT_TRUE(Read(*entry));
    const auto commands = drive.Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(Succeeded(commands[0]), !c.capacityFails);
    ASSERT_EQ(commands[1].cdb[0], kOpSetStreaming);
    EXPECT_EQ(ReadBigEndian32(&commands[1].dataOut[8]), c.endBlock);
    ExpectWav(kTrackStart, 30, 30);
  }
}

TEST_F(CdTrackReaderTest, TrackAtSectorZeroEndsTheWarmUpAtItsFirstRead) {
  auto entry = Track(0, 40);
  ASSERT_TRUE(Read(*entry));
  const auto commands = drive_.Commands();
  ASSERT_EQ(commands.size(), 2u + 1u + 3u);
  EXPECT_EQ(BlockOf(commands[2]), -1600);
  EXPECT_EQ((std::vector<uint8_t>(&commands[2].cdb[2], &commands[2].cdb[6])),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xF9, 0xC0}));
  EXPECT_FALSE(Succeeded(commands[2]));
  EXPECT_EQ(AdditionalSenseCode(commands[2].reply.sense), kAscBlockOutOfRange);
  for (std::size_t i = 3; i < commands.size(); ++i) {
    EXPECT_EQ(BlockOf(commands[i]), static_cast<int32_t>(16 * (i - 3)));
  }
  ExpectWav(0, 40, 40);
}

TEST_F(CdTrackReaderTest, TwoTracksOfOneRunPrepareTheDriveOnce) {
  auto first = Track(kTrackStart, 100);
  auto second = Track(kTrackStart + 100, 50);
  ASSERT_TRUE(Read(*first));
  ASSERT_TRUE(Read(*second));
  EXPECT_TRUE(drivePrepared_);

  const auto commands = drive_.Commands();
  EXPECT_EQ(CountOpcode(commands, kOpReadCapacity), 1);
  EXPECT_EQ(CountOpcode(commands, kOpSetStreaming), 1);
  // 100 warm-up reads, then 7 + 4 track reads with nothing in between.
  ASSERT_EQ(commands.size(), 2u + 100u + 7u + 4u);
  for (std::size_t i = 102; i < commands.size(); ++i) {
    EXPECT_EQ(BlockOf(commands[i]), kTrackStart + static_cast<int32_t>(16 * (i - 102) - (i >= 109 ? 12 : 0)));
  }
  ExpectWav(kTrackStart + 100, 50, 50);
}

TEST_F(CdTrackReaderTest, AFailedReadIsRetriedSectorBySectorThenNamesTheSector) {
  // Sector 3 of the 11th read: the read of 16 fails, sectors 0..2 are read
  // alone, sector 3 is tried three times and the track fails naming it.
  const int32_t badSector = kTrackStart + 16 * 10 + 3;
  drive_.SetUnreadableSector(badSector);
  auto entry = Track(kTrackStart, 400);
  std::string reason;
  EXPECT_FALSE(Read(*entry, reason));
  EXPECT_EQ(reason, "cannot read sector 2163 of the disc (at 0:02.13 in the track)");

  const auto reads = ReadsFrom(drive_.Commands(), kTrackStart);
  ASSERT_EQ(reads.size(), 10u + 1u + 3u + 3u);  // nothing after the last attempt
  EXPECT_EQ(CountOf(reads[10]), 16u);
  EXPECT_FALSE(Succeeded(reads[10]));
  for (std::size_t i = 11; i < reads.size(); ++i) {
    EXPECT_EQ(CountOf(reads[i]), 1u);
    EXPECT_EQ(BlockOf(reads[i]), i < 14 ? kTrackStart + 160 + static_cast<int32_t>(i - 11) : badSector);
    EXPECT_EQ(Succeeded(reads[i]), i < 14);
  }
  EXPECT_EQ(SenseKey(reads.back().reply.sense), kSenseMediumError);
  // The row fails; what was read before the bad sector went to the file,
  // which the worker then discards.
  EXPECT_GE(fs::file_size(stage_.intermediatePath), std::size_t{10 * 16} * kCdSectorBytes);
  ExpectEverythingClosed();
}

TEST_F(CdTrackReaderTest, ASectorThatARetryGetsPastCostsNothing) {
  const int32_t scratched = kTrackStart + 16 * 2 + 15;
  drive_.SetUnreadableSector(scratched, 2);  // the read of 16 and the first single read fail
  auto entry = Track(kTrackStart, 100);
  std::string reason;
  ASSERT_TRUE(Read(*entry, reason)) << reason;
  const auto reads = ReadsFrom(drive_.Commands(), kTrackStart);
  // 7 reads of the track, the third taken again as 16 single sectors, the last twice.
  ASSERT_EQ(reads.size(), 7u + 16u + 1u);
  ExpectWav(kTrackStart, 100, 100);
}

TEST_F(CdTrackReaderTest, CancelFinishesTheCurrentReadAndClosesEverything) {
  int trackReads = 0;
  drive_.SetObserver([&](const RecordedCommand& c) {
    if (IsReadCd(c) && BlockOf(c) >= kTrackStart && ++trackReads == 5) {
      stage_.runState = RunState::CancelRequested;
    }
  });
  auto entry = Track(kTrackStart, 400);
  EXPECT_TRUE(Read(*entry));
  EXPECT_EQ(ReadsFrom(drive_.Commands(), kTrackStart).size(), 5u);
  ExpectWav(kTrackStart, 5 * 16, 400);
  ExpectEverythingClosed();

  // The next run creates the WAV again.
  drive_.SetObserver(nullptr);
  stage_.runState = RunState::Running;
  drivePrepared_ = false;
  auto again = Track(kTrackStart, 40);
  ASSERT_TRUE(Read(*again));
  ExpectWav(kTrackStart, 40, 40);
}

TEST_F(CdTrackReaderTest, FailsCleanlyBeforeReadingAnything) {
  struct Case {
    const char* what;
    bool haveDrive;
    fs::path tempWav;
    uint32_t sectors;
    std::string reason;
  };
  const Case cases[] = {
      {"no drive", false, dir_ / "output.wav", 75, "no CD drive found"},
      {"WAV cannot be created", true, dir_ / "missing" / "output.wav", 75,
       "cannot create " + (dir_ / "missing" / "output.wav").string() + ": No such file or directory"},
      {"longer than any disc", true, dir_ / "output.wav", 75 * 60 * 60 * 24 + 1,
       "the CD track is longer than any disc holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedCdDrive drive(c.haveDrive ? ImagePath() : dir_ / "no-disc.img");
    fixture::ScopedSimulatedDrive scope(drive);
    drivePrepared_ = false;
    stage_.intermediatePath = c.tempWav;
    auto entry = Track(kTrackStart, c.sectors);

    std::string reason;
    EXPECT_FALSE(Read(*entry, reason));
    EXPECT_EQ(reason, c.reason);
    EXPECT_TRUE(drive.Commands().empty());
    EXPECT_FALSE(drivePrepared_) << "a later track must still prepare the drive";
    EXPECT_EQ(drive.OpenHandles(), 0);
  }
  EXPECT_FALSE(fs::exists(dir_ / "output.wav"));
}

TEST_F(CdTrackReaderTest, TheReadOffsetGivesTheDiscsOwnSamplesWithSilenceBeyondItsEnds) {
  // `silentHead`/`silentTail`: samples of the track that lie where no drive
  // reads (before block 0, past the lead-out) and come out as silence.
  struct Case {
    const char* what;
    int32_t driveOffset;
    int32_t setting;
    int32_t start;
    uint32_t sectors;
    uint32_t silentHead;
    uint32_t silentTail;
  };
  const Case cases[] = {
      {"+6 inside the disc", 6, 6, kTrackStart, 40, 0, 0},
      {"-1234 inside the disc", -1234, -1234, kTrackStart, 33, 0, 0},
      {"+2000, a whole number of sectors and more", 2000, 2000, kTrackStart, 20, 0, 0},
      {"+6 on the first track", 6, 6, 0, 20, 0, 0},
      {"-6 on the first track", -6, -6, 0, 20, 6, 0},
      {"+6 on the last track", 6, 6, kDiscSectors - 20, 20, 0, 6},
      {"-6 on the last track", -6, -6, kDiscSectors - 20, 20, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedCdDrive drive(ImagePath());
    fixture::ScopedSimulatedDrive scope(drive);
    drive.SetReadOffset(c.driveOffset);
    choices_.readOffset = c.setting;
    drivePrepared_ = false;

    auto entry = Track(c.start, c.sectors);
    std::string reason;
    ASSERT_TRUE(Read(*entry, reason)) << reason;
    std::vector<uint8_t> expected = fixture::DiscSectors(c.start, c.sectors);
    std::fill_n(expected.begin(), c.silentHead * 4, uint8_t{0});
    std::fill_n(expected.end() - c.silentTail * 4, c.silentTail * 4, uint8_t{0});
    const std::vector<uint8_t> written = WrittenAudio();
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "the samples are not the disc's";
  }

  // Without the setting the drive's offset shows: the samples are moved.
  SimulatedCdDrive drive(ImagePath());
  fixture::ScopedSimulatedDrive scope(drive);
  drive.SetReadOffset(6);
  choices_.readOffset = 0;
  auto entry = Track(kTrackStart, 20);
  ASSERT_TRUE(Read(*entry));
  const std::vector<uint8_t> expected = fixture::DiscSectors(kTrackStart, 20);
  const std::vector<uint8_t> written = WrittenAudio();
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(std::equal(written.begin() + 24, written.end(), expected.begin()));
}

// Reads of the track that include `block`, far reads left out.
int ReadsOf(const std::vector<RecordedCommand>& commands, int32_t block) {
  int n = 0;
  for (const auto& c : commands) {
    n += IsReadCd(c) && Succeeded(c) && BlockOf(c) <= block && block < BlockOf(c) + static_cast<int32_t>(CountOf(c));
  }
  return n;
}

TEST_F(CdTrackReaderTest, SecureModeReadsUntilTwoReadsAgree) {
  // A sector that reads wrong once, behind the drive's cache: a plain read
  // keeps the wrong bytes; a secure read must get past the cache to see it.
  const int32_t unstable = kTrackStart + 16 * 3 + 5;
  drive_.SetUnstableSector(unstable, 1);
  auto entry = Track(kTrackStart, 100);
  ASSERT_TRUE(Read(*entry));
  EXPECT_FALSE(WrittenAudio() == fixture::DiscSectors(kTrackStart, 100)) << "the fault should show without secure mode";

  for (const bool withOffset : {false, true}) {
    SCOPED_TRACE(withOffset ? "with a read offset" : "no read offset");
    SimulatedCdDrive drive(ImagePath());
    fixture::ScopedSimulatedDrive scope(drive);
    drive.SetUnstableSector(unstable, 1);
    drive.SetReadOffset(withOffset ? 100 : 0);
    choices_ = {withOffset ? 100 : 0, true};
    drivePrepared_ = false;

    auto secured = Track(kTrackStart, 100);
    std::string reason;
    ASSERT_TRUE(Read(*secured, reason)) << reason;
    EXPECT_TRUE(WrittenAudio() == fixture::DiscSectors(kTrackStart, 100));
    const auto commands = drive.Commands();
    // Twice in the track's reads, a third time alone, which agrees with the second.
    EXPECT_EQ(ReadsOf(commands, unstable), 3);
    EXPECT_EQ(ReadsOf(commands, kTrackStart + 90), 2);
  }

  // On a disc too short for a read a minute away, the cache is still emptied
  // by a read on the disc.
  const fs::path shortImage = dir_ / "short.img";
  ASSERT_TRUE(fixture::WriteDiscImage(shortImage, 600));
  SimulatedCdDrive shortDisc(shortImage);
  fixture::ScopedSimulatedDrive scope(shortDisc);
  shortDisc.SetUnstableSector(150, 1);
  choices_ = {0, true};
  drivePrepared_ = false;
  auto early = Track(100, 100);
  std::string reason;
  ASSERT_TRUE(Read(*early, reason)) << reason;
  EXPECT_TRUE(WrittenAudio() == fixture::DiscSectors(100, 100));
}

TEST_F(CdTrackReaderTest, SecureModeFailsATrackWhoseSectorNeverReadsTheSameTwice) {
  const int32_t unstable = kTrackStart + 16 * 10 + 3;
  drive_.SetUnstableSector(unstable, std::nullopt);
  choices_.secure = true;
  auto entry = Track(kTrackStart, 400);
  std::string reason;
  EXPECT_FALSE(Read(*entry, reason));
  EXPECT_EQ(reason, "a sector never read the same twice: 2163 (at 0:02.13)");
  const auto commands = drive_.Commands();
  EXPECT_EQ(ReadsOf(commands, unstable), kSecureSectorAttempts);
  // The rest of the track was still read, twice.
  EXPECT_EQ(ReadsOf(commands, kTrackStart + 399), 2);
  ExpectEverythingClosed();
}

}  // namespace
