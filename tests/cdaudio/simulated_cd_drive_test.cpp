// The simulated drive must turn down what a real drive turns down, or the
// track reader's tests would pass on command blocks no drive accepts.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "cdaudio/mmc_commands.h"
#include "cdaudio/simulated_cd_drive.h"
#include "support/cd_disc_fixture.h"
#include "support/wav_fixture.h"

namespace {

constexpr uint32_t kDiscSectors = 40;

struct Case {
  const char* what;
  Cdb cdb;
  DataDirection direction;
  std::size_t dataLength;
  std::vector<uint8_t> dataOut;  // for SET STREAMING
  bool delivered;
  uint8_t senseKey;  // 0 = GOOD expected
  uint8_t asc;
};

Cdb With(Cdb cdb, std::size_t index, uint8_t value) {
  cdb[index] = value;
  return cdb;
}

std::vector<uint8_t> Descriptor(uint32_t start, uint32_t end) {
  PerformanceDescriptor d = MakePerformanceDescriptor(end);
  WriteBigEndian32(&d[4], start);
  return {d.begin(), d.end()};
}

TEST(SimulatedCdDrive, ChecksEveryCommandBlockAsADriveWould) {
  fixture::TempDir dir;
  ASSERT_TRUE(fixture::WriteDiscImage(dir / "disc.img", kDiscSectors));
  SimulatedCdDrive drive(dir / "disc.img");
  const auto handle = drive.Open();
  ASSERT_NE(handle, nullptr);

  constexpr auto In = DataDirection::In;
  constexpr auto Out = DataDirection::Out;
  const std::size_t sector = kCdSectorBytes;
  const Cdb readCd = MakeReadCdCdb(0, 1);
  const std::vector<Case> cases = {
      {"READ CAPACITY", MakeReadCapacityCdb(), In, 8, {}, true, 0, 0},
      {"READ CAPACITY with RelAdr", With(MakeReadCapacityCdb(), 1, 0x01), In, 8, {}, true,
       kSenseIllegalRequest, kAscInvalidFieldInCdb},
      {"READ CAPACITY, junk after the 10 bytes", With(MakeReadCapacityCdb(), 11, 0x01), In, 8, {},
       true, kSenseIllegalRequest, kAscInvalidFieldInCdb},
      {"READ CAPACITY into 4 bytes", MakeReadCapacityCdb(), In, 4, {}, false, 0, 0},
      {"SET STREAMING", MakeSetStreamingCdb(), Out, 28, Descriptor(0, 39), true, 0, 0},
      {"SET STREAMING, list length 27", With(MakeSetStreamingCdb(), 10, 27), Out, 28,
       Descriptor(0, 39), true, kSenseIllegalRequest, kAscInvalidFieldInCdb},
      {"SET STREAMING, type 5", With(MakeSetStreamingCdb(), 8, 5), Out, 28, Descriptor(0, 39), true,
       kSenseIllegalRequest, kAscInvalidFieldInCdb},
      {"SET STREAMING reading", MakeSetStreamingCdb(), In, 28, {}, false, 0, 0},
      {"SET STREAMING, start after end", MakeSetStreamingCdb(), Out, 28, Descriptor(9, 8), true,
       kSenseIllegalRequest, kAscInvalidFieldInParameters},
      {"READ CD", readCd, In, sector, {}, true, 0, 0},
      {"READ CD of the last two sectors", MakeReadCdCdb(kDiscSectors - 2, 2), In, 2 * sector, {},
       true, 0, 0},
      {"READ CD of nothing", MakeReadCdCdb(3, 0), In, 0, {}, true, 0, 0},
      {"READ CD, CD-DA sectors only", With(readCd, 1, 0x04), In, sector, {}, true, 0, 0},
      {"READ CD, no fields asked", With(readCd, 9, 0x00), In, sector, {}, true, kSenseIllegalRequest,
       kAscInvalidFieldInCdb},
      {"READ CD with C2 errors", With(readCd, 9, 0xFA), In, sector, {}, true, kSenseIllegalRequest,
       kAscInvalidFieldInCdb},
      {"READ CD with formatted Q", With(readCd, 10, 0x02), In, sector + 16, {}, true, 0, 0},
      {"READ CD with Q into a plain sector", With(readCd, 10, 0x02), In, sector, {}, false, 0, 0},
      {"READ CD with raw sub-channel", With(readCd, 10, 0x01), In, sector + 96, {}, true,
       kSenseIllegalRequest, kAscInvalidFieldInCdb},
      {"INQUIRY", MakeInquiryCdb(), In, 36, {}, true, 0, 0},
      {"INQUIRY, vital product data", With(MakeInquiryCdb(), 1, 1), In, 36, {}, true, kSenseIllegalRequest,
       kAscInvalidFieldInCdb},
      {"INQUIRY into a buffer not its allocation", MakeInquiryCdb(), In, 96, {}, false, 0, 0},
      {"READ TOC, ATIP", MakeReadTocCdb(kTocFormatAtip, true, 0, 4), In, 4, {}, true, 0, 0},
      {"READ SUB-CHANNEL, catalogue", MakeReadSubChannelCdb(2, 0, 28), In, 28, {}, true, 0, 0},
      {"READ SUB-CHANNEL, ISRC of track 1", MakeReadSubChannelCdb(3, 1, 28), In, 28, {}, true, 0, 0},
      {"READ SUB-CHANNEL, ISRC of no track", MakeReadSubChannelCdb(3, 7, 28), In, 28, {}, true,
       kSenseIllegalRequest, kAscInvalidFieldInCdb},
      {"READ SUB-CHANNEL, current position", MakeReadSubChannelCdb(1, 0, 28), In, 28, {}, true,
       kSenseIllegalRequest, kAscInvalidFieldInCdb},
      {"READ SUB-CHANNEL without SubQ", With(MakeReadSubChannelCdb(2, 0, 28), 2, 0), In, 28, {}, true,
       kSenseIllegalRequest, kAscInvalidFieldInCdb},
      {"READ SUB-CHANNEL into less than asked", MakeReadSubChannelCdb(2, 0, 28), In, 16, {}, false, 0, 0},
      {"READ TOC, ATIP in blocks", MakeReadTocCdb(kTocFormatAtip, false, 0, 4), In, 4, {}, true,
       kSenseIllegalRequest, kAscInvalidFieldInCdb},
      {"READ CD of mode 1 sectors", With(readCd, 1, 0x08), In, sector, {}, true,
       kSenseIllegalRequest, kAscIllegalModeForTrack},
      {"READ CD, buffer a byte short", readCd, In, sector - 1, {}, false, 0, 0},
      {"READ CD sending", readCd, Out, sector, std::vector<uint8_t>(sector), false, 0, 0},
      {"READ CD past the end", MakeReadCdCdb(kDiscSectors, 1), In, sector, {}, true,
       kSenseIllegalRequest, kAscBlockOutOfRange},
      {"READ CD across the end", MakeReadCdCdb(kDiscSectors - 1, 2), In, 2 * sector, {}, true,
       kSenseIllegalRequest, kAscBlockOutOfRange},
      {"READ CD before the start", MakeReadCdCdb(-1600, 16), In, 16 * sector, {}, true,
       kSenseIllegalRequest, kAscBlockOutOfRange},
      {"READ(10)", With(Cdb{}, 0, 0x28), In, 2048, {}, true, kSenseIllegalRequest,
       kAscInvalidOperationCode},
      {"TEST UNIT READY", MakeTestUnitReadyCdb(), In, 0, {}, true, 0, 0},
      {"TEST UNIT READY, junk in byte 4", With(MakeTestUnitReadyCdb(), 4, 1), In, 0, {}, true,
       kSenseIllegalRequest, kAscInvalidFieldInCdb},
      {"TEST UNIT READY with data", MakeTestUnitReadyCdb(), In, 8, {}, false, 0, 0},
      {"REQUEST SENSE", MakeRequestSenseCdb(), In, 18, {}, true, 0, 0},
      {"REQUEST SENSE, descriptor format", With(MakeRequestSenseCdb(), 1, 1), In, 18, {}, true,
       kSenseIllegalRequest, kAscInvalidFieldInCdb},
      {"REQUEST SENSE into 8 bytes", MakeRequestSenseCdb(), In, 8, {}, false, 0, 0},
      {"READ TOC", MakeReadTocCdb(kTocFormatTracks, false, 0, 20), In, 20, {}, true, 0, 0},
      {"READ TOC in MSF from track 1", MakeReadTocCdb(kTocFormatTracks, true, 1, 4), In, 4, {}, true, 0, 0},
      {"READ TOC of the lead-out", MakeReadTocCdb(kTocFormatTracks, false, kLeadOutTrack, 12), In, 12, {},
       true, 0, 0},
      {"READ TOC from track 2 of 1", MakeReadTocCdb(kTocFormatTracks, false, 2, 20), In, 20, {}, true,
       kSenseIllegalRequest, kAscInvalidFieldInCdb},
      {"READ TOC, format 3", MakeReadTocCdb(3, false, 0, 20), In, 20, {}, true, kSenseIllegalRequest,
       kAscInvalidFieldInCdb},
      {"READ TOC, CD-Text in MSF", MakeReadTocCdb(kTocFormatCdText, true, 0, 4), In, 4, {}, true,
       kSenseIllegalRequest, kAscInvalidFieldInCdb},
      {"READ TOC, reserved byte 4", With(MakeReadTocCdb(kTocFormatTracks, false, 0, 20), 4, 1), In, 20, {},
       true, kSenseIllegalRequest, kAscInvalidFieldInCdb},
      {"READ TOC, control byte", With(MakeReadTocCdb(kTocFormatTracks, false, 0, 20), 9, 0x40), In, 20, {},
       true, kSenseIllegalRequest, kAscInvalidFieldInCdb},
      {"READ TOC, buffer not the allocation", MakeReadTocCdb(kTocFormatTracks, false, 0, 20), In, 24, {},
       false, 0, 0},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> data = c.direction == Out ? c.dataOut : std::vector<uint8_t>(c.dataLength);
    data.resize(c.dataLength);
    const ScsiReply reply = handle->Execute({c.cdb, c.direction, data, kCommandTimeoutSeconds});
    EXPECT_EQ(reply.delivered, c.delivered);
    if (!c.delivered) continue;
    if (c.senseKey == 0) {
      EXPECT_EQ(reply.status, kScsiStatusGood);
      continue;
    }
    EXPECT_EQ(reply.status, kScsiStatusCheckCondition);
    EXPECT_EQ(reply.sense[0], 0x70);
    EXPECT_EQ(SenseKey(reply.sense), c.senseKey);
    EXPECT_EQ(AdditionalSenseCode(reply.sense), c.asc);
  }
  EXPECT_EQ(drive.Commands().size(), cases.size());
}

TEST(SimulatedCdDrive, AnswersWithTheDiscsSectorsAndCapacity) {
  fixture::TempDir dir;
  ASSERT_TRUE(fixture::WriteDiscImage(dir / "disc.img", kDiscSectors));
  SimulatedCdDrive drive(dir / "disc.img");
  const auto handle = drive.Open();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(drive.OpenHandles(), 1);

  std::vector<uint8_t> capacity(kReadCapacityBytes);
  ASSERT_TRUE(SendScsiCommand(*handle, MakeReadCapacityCdb(), capacity));
  EXPECT_EQ(ReadBigEndian32(capacity.data()), kDiscSectors - 1);
  EXPECT_EQ(ReadBigEndian32(capacity.data() + 4), 2048u);

  std::vector<uint8_t> sectors(3 * kCdSectorBytes);
  ASSERT_TRUE(SendScsiCommand(*handle, MakeReadCdCdb(kDiscSectors - 3, 3), sectors));
  EXPECT_EQ(sectors, fixture::DiscSectors(kDiscSectors - 3, 3));

  drive.SetUnreadableSector(7);
  std::vector<uint8_t> sixteen(16 * kCdSectorBytes);
  EXPECT_FALSE(SendScsiCommand(*handle, MakeReadCdCdb(0, 16), sixteen));
  EXPECT_EQ(SenseKey(drive.Commands().back().reply.sense), kSenseMediumError);
  EXPECT_TRUE(SendScsiCommand(*handle, MakeReadCdCdb(8, 16), sixteen));
}

TEST(SimulatedCdDrive, AnswersTheTableOfContentsAndItsState) {
  fixture::TempDir dir;
  ASSERT_TRUE(fixture::WriteDiscImage(dir / "disc.img", kDiscSectors));
  SimulatedDisc disc;
  disc.tracks = {{1, 0, false}, {2, 10, false}, {3, 30, true}};
  disc.titles = {"One", "Two"};
  SimulatedCdDrive drive(dir / "disc.img", disc);
  const auto handle = drive.Open();
  ASSERT_NE(handle, nullptr);

  // The table from track 2 on, in blocks, cut at the allocation length.
  std::vector<uint8_t> toc(4 + 8);
  ASSERT_TRUE(SendScsiCommand(*handle, MakeReadTocCdb(kTocFormatTracks, false, 2, 12), toc));
  EXPECT_EQ(toc, (std::vector<uint8_t>{0, 26, 1, 3, 0, 0x10, 2, 0, 0, 0, 0, 10}));

  std::vector<uint8_t> head(4);
  ASSERT_TRUE(SendScsiCommand(*handle, MakeReadTocCdb(kTocFormatCdText, false, 0, 4), head));
  EXPECT_EQ((head[0] << 8 | head[1]) % 18, 2);

  // No disc, then spinning up: every command but REQUEST SENSE gets NOT READY,
  // and without autosense REQUEST SENSE tells why.
  drive.SetAutoSense(false);
  struct State {
    SimulatedMedium medium;
    uint8_t asc;
    uint8_t ascq;
  };
  for (const State& state : {State{SimulatedMedium::NoDisc, kAscMediumNotPresent, 0},
                             State{SimulatedMedium::BecomingReady, kAscLogicalUnitNotReady, kAscqBecomingReady}}) {
    drive.SetMedium(state.medium);
    for (const Cdb& cdb : {MakeTestUnitReadyCdb(), MakeReadTocCdb(kTocFormatTracks, false, 0, 4)}) {
      std::vector<uint8_t> data(cdb[0] == kOpReadToc ? 4 : 0);
      const ScsiReply reply = handle->Execute({cdb, DataDirection::In, data, 10});
      EXPECT_EQ(reply.status, kScsiStatusCheckCondition);
      EXPECT_EQ(reply.sense, SenseData{});
      SenseData sense{};
      ASSERT_TRUE(SendScsiCommand(*handle, MakeRequestSenseCdb(), sense));
      EXPECT_EQ(SenseKey(sense), kSenseNotReady);
      EXPECT_EQ(AdditionalSenseCode(sense), state.asc);
      EXPECT_EQ(AdditionalSenseQualifier(sense), state.ascq);
    }
  }
  drive.SetMedium(SimulatedMedium::Ready);
  SenseData none{};
  ASSERT_TRUE(SendScsiCommand(*handle, MakeRequestSenseCdb(), none));
  EXPECT_EQ(SenseKey(none), 0);
  EXPECT_TRUE(SendScsiCommand(*handle, MakeTestUnitReadyCdb(), {}));
}

TEST(SimulatedCdDrive, RecordsCommandsThatMeet) {
  fixture::TempDir dir;
  ASSERT_TRUE(fixture::WriteDiscImage(dir / "disc.img", kDiscSectors));
  SimulatedCdDrive drive(dir / "disc.img");
  auto read = [&] {
    const auto handle = drive.Open();
    std::vector<uint8_t> sector(kCdSectorBytes);
    EXPECT_TRUE(SendScsiCommand(*handle, MakeReadCdCdb(0, 1), sector));
  };
  read();
  read();
  EXPECT_EQ(drive.MostCommandsAtOnce(), 1);
  // The second thread's command starts while the first one's is still inside.
  drive.SetCommandDelay(std::chrono::milliseconds(500));
  std::thread other(read);
  while (drive.Commands().size() < 3 && drive.OpenHandles() == 0) std::this_thread::yield();
  read();
  other.join();
  EXPECT_EQ(drive.MostCommandsAtOnce(), 2);
}

TEST(SimulatedCdDrive, AnEmptyDriveCannotBeOpened) {
  fixture::TempDir dir;
  EXPECT_EQ(SimulatedCdDrive(dir / "missing.img").Open(), nullptr);
  ASSERT_TRUE(fixture::WriteBytes(dir / "short.img", std::vector<uint8_t>(kCdSectorBytes - 1)));
  EXPECT_EQ(SimulatedCdDrive(dir / "short.img").Open(), nullptr);
}

}  // namespace
