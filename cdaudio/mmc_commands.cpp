#include "cdaudio/mmc_commands.h"

#include <cstdio>

#include "app/diagnostics.h"

uint32_t ReadBigEndian32(const uint8_t* bytes) {
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

void WriteBigEndian32(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 24);
  bytes[1] = static_cast<uint8_t>(value >> 16);
  bytes[2] = static_cast<uint8_t>(value >> 8);
  bytes[3] = static_cast<uint8_t>(value);
}

Cdb MakeTestUnitReadyCdb() { return Cdb{}; }

Cdb MakeInquiryCdb() {
  Cdb cdb{};
  cdb[0] = kOpInquiry;
  cdb[4] = static_cast<uint8_t>(kInquiryBytes);
  return cdb;
}

Cdb MakeReadSubChannelCdb(uint8_t format, uint8_t track, uint16_t allocation) {
  Cdb cdb{};
  cdb[0] = kOpReadSubChannel;
  cdb[2] = kReadSubChannelSubQ;
  cdb[3] = format;
  cdb[6] = track;
  cdb[7] = static_cast<uint8_t>(allocation >> 8);
  cdb[8] = static_cast<uint8_t>(allocation);
  return cdb;
}

Cdb MakeReadCdWithQCdb(int32_t startBlock, uint32_t sectorCount) {
  Cdb cdb = MakeReadCdCdb(startBlock, sectorCount);
  cdb[10] = kSubChannelFormattedQ;
  return cdb;
}

uint8_t Bcd(uint8_t value) { return static_cast<uint8_t>(((value / 10) << 4) | (value % 10)); }

namespace {
std::optional<uint8_t> FromBcd(uint8_t bcd) {
  if ((bcd >> 4) > 9 || (bcd & 0x0F) > 9) return std::nullopt;
  return static_cast<uint8_t>((bcd >> 4) * 10 + (bcd & 0x0F));
}
}  // namespace

std::optional<SubChannelQ> ParseSubChannelQ(std::span<const uint8_t, kSubChannelQBytes> bytes) {
  SubChannelQ q;
  q.control = bytes[0] >> 4;
  q.adr = bytes[0] & 0x0F;
  // The lead-out's track number is 0xAA, not BCD.
  const auto track = bytes[1] == kLeadOutTrack ? std::optional<uint8_t>(kLeadOutTrack) : FromBcd(bytes[1]);
  const auto index = FromBcd(bytes[2]);
  if (!track || !index) return std::nullopt;
  q.track = *track;
  q.index = *index;
  return q;
}

Cdb MakeRequestSenseCdb() {
  Cdb cdb{};
  cdb[0] = kOpRequestSense;
  cdb[4] = static_cast<uint8_t>(kSenseLength);
  return cdb;
}

Cdb MakeReadTocCdb(uint8_t format, bool msf, uint8_t track, uint16_t allocation) {
  Cdb cdb{};
  cdb[0] = kOpReadToc;
  cdb[1] = msf ? kReadTocMsfBit : 0x00;
  cdb[2] = format & 0x0F;
  cdb[6] = track;
  cdb[7] = static_cast<uint8_t>(allocation >> 8);
  cdb[8] = static_cast<uint8_t>(allocation);
  return cdb;
}

Cdb MakeReadCapacityCdb() {
  Cdb cdb{};
  cdb[0] = kOpReadCapacity;
  return cdb;
}

Cdb MakeSetStreamingCdb() {
  Cdb cdb{};
  cdb[0] = kOpSetStreaming;
  cdb[8] = 0x00;  // type: performance descriptor
  cdb[9] = static_cast<uint8_t>(kPerformanceDescriptorBytes >> 8);
  cdb[10] = static_cast<uint8_t>(kPerformanceDescriptorBytes);
  return cdb;
}

Cdb MakeReadCdCdb(int32_t startBlock, uint32_t sectorCount) {
  Cdb cdb{};
  cdb[0] = kOpReadCd;
  cdb[1] = 0x00;  // any sector type
  WriteBigEndian32(&cdb[2], static_cast<uint32_t>(startBlock));
  cdb[6] = static_cast<uint8_t>(sectorCount >> 16);
  cdb[7] = static_cast<uint8_t>(sectorCount >> 8);
  cdb[8] = static_cast<uint8_t>(sectorCount);
  cdb[9] = kReadCdAllFields;
  cdb[10] = 0x00;  // no sub-channel
  return cdb;
}

PerformanceDescriptor MakePerformanceDescriptor(uint32_t endBlock) {
  PerformanceDescriptor descriptor{};
  // Bytes 0..3: no flags; 4..7: start block 0.
  WriteBigEndian32(&descriptor[8], endBlock);
  WriteBigEndian32(&descriptor[12], kStreamingSize);
  WriteBigEndian32(&descriptor[16], kStreamingTimeMs);
  WriteBigEndian32(&descriptor[20], kStreamingSize);
  WriteBigEndian32(&descriptor[24], kStreamingTimeMs);
  return descriptor;
}

uint32_t StreamingEndBlock(bool capacityRead, std::span<const uint8_t, kReadCapacityBytes> answer) {
  if (!capacityRead) return 0;
  const uint32_t lastBlock = ReadBigEndian32(answer.data());
  return lastBlock == kUnknownLastBlock ? 0 : lastBlock;
}

DataDirection DirectionOf(uint8_t opcode) {
  return opcode == kOpSetStreaming ? DataDirection::Out : DataDirection::In;
}

uint32_t TimeoutOf(uint8_t opcode) {
  switch (opcode) {
    case kOpTestUnitReady:
    case kOpRequestSense:
    case kOpInquiry:
      return kStatusTimeoutSeconds;
    case kOpReadToc:
    case kOpReadSubChannel:
      return kTocTimeoutSeconds;
    default:
      return kCommandTimeoutSeconds;
  }
}

ScsiReply ExecuteCommand(ScsiTransport& drive, const Cdb& cdb, std::span<uint8_t> data) {
  return drive.Execute(ScsiRequest{cdb, DirectionOf(cdb[0]), data, TimeoutOf(cdb[0])});
}

bool SendScsiCommand(ScsiTransport& drive, const Cdb& cdb, std::span<uint8_t> data) {
  const ScsiReply reply = ExecuteCommand(drive, cdb, data);
  if (Succeeded(reply)) return true;
  DiagnoseFailedCommand(cdb, reply);
  return false;
}

void DiagnoseFailedCommand(const Cdb& cdb, const ScsiReply& reply) {
  // The sense data say why (an empty drive, a bad address, a scratched disc);
  // they only help whoever reads the diagnostics, the caller decides alone.
  char text[128];
  if (!reply.delivered) {
    std::snprintf(text, sizeof text, "CD command 0x%02X could not be sent to the drive", cdb[0]);
  } else {
    std::snprintf(text, sizeof text,
                  "CD command 0x%02X failed: status 0x%02X, sense key 0x%X, ASC 0x%02X, ASCQ 0x%02X", cdb[0],
                  reply.status, SenseKey(reply.sense), AdditionalSenseCode(reply.sense),
                  AdditionalSenseQualifier(reply.sense));
  }
  Diagnose(DiagnosticLevel::Info, text);
}
