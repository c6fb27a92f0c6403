#pragma once
// The MMC commands the program sends, built byte for byte, and the calls that
// send one of them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "cdaudio/scsi_transport.h"

// One audio sector: 1/75 s of 16-bit stereo at 44100 Hz.
inline constexpr uint32_t kCdSectorBytes = 2352;

inline constexpr uint8_t kOpTestUnitReady = 0x00;
inline constexpr uint8_t kOpRequestSense = 0x03;
inline constexpr uint8_t kOpInquiry = 0x12;
inline constexpr uint8_t kOpReadCapacity = 0x25;
inline constexpr uint8_t kOpReadSubChannel = 0x42;
inline constexpr uint8_t kOpReadToc = 0x43;
inline constexpr uint8_t kOpSetStreaming = 0xB6;
inline constexpr uint8_t kOpReadCd = 0xBE;

// Every command may take this long before the drive is given up on.
inline constexpr uint32_t kCommandTimeoutSeconds = 600;
// Questions about the drive and the disc answer at once on a working drive;
// a drive that does not is given up on well before a user would.
inline constexpr uint32_t kStatusTimeoutSeconds = 10;
inline constexpr uint32_t kTocTimeoutSeconds = 30;

// READ CAPACITY answers with the last block address and the block length.
inline constexpr std::size_t kReadCapacityBytes = 8;
// The drive's "no capacity known" answer.
inline constexpr uint32_t kUnknownLastBlock = 0xFFFFFFFF;

// SET STREAMING with one performance descriptor (type 0).
inline constexpr std::size_t kPerformanceDescriptorBytes = 28;
inline constexpr uint32_t kStreamingSize = 1408;    // kilobytes per ...
inline constexpr uint32_t kStreamingTimeMs = 1000;  // ... second, for reading and writing

// READ CD byte 9: sync, all headers, user data and EDC/ECC; for an audio sector
// this is its 2352 bytes as they are.
inline constexpr uint8_t kReadCdAllFields = 0xF8;
// READ CD transfer length is a 24-bit field.
inline constexpr uint32_t kMaxReadCdSectors = 0xFFFFFF;

using PerformanceDescriptor = std::array<uint8_t, kPerformanceDescriptorBytes>;

// READ TOC/PMA/ATIP formats.
inline constexpr uint8_t kTocFormatTracks = 0x0;  // track descriptors and the lead-out
inline constexpr uint8_t kTocFormatAtip = 0x4;    // a recordable disc's pre-groove data
inline constexpr uint8_t kTocFormatCdText = 0x5;  // CD-Text packs from the lead-in
// READ TOC byte 1: addresses as minute/second/frame instead of block numbers.
inline constexpr uint8_t kReadTocMsfBit = 0x02;
// The track number that asks for, and stands for, the lead-out.
inline constexpr uint8_t kLeadOutTrack = 0xAA;
// Every TOC answer starts with its 2-byte length and two more bytes.
inline constexpr std::size_t kTocHeaderBytes = 4;

Cdb MakeReadCapacityCdb();
Cdb MakeSetStreamingCdb();
// Any sector type, no sub-channel; a negative address goes out as two's complement.
Cdb MakeReadCdCdb(int32_t startBlock, uint32_t sectorCount);

// READ CD byte 10: the Q sub-channel, formatted, 16 bytes after each sector.
inline constexpr uint8_t kSubChannelFormattedQ = 0x02;
inline constexpr std::size_t kSubChannelQBytes = 16;
// Formatted Q: control and ADR, track and index (BCD), then the times.
struct SubChannelQ {
  uint8_t control = 0;  // as in the table of contents: 0x01 pre-emphasis, 0x04 data
  uint8_t adr = 0;      // 1: the position fields below hold
  uint8_t track = 0;
  uint8_t index = 0;
};
// Same as MakeReadCdCdb, with the formatted Q sub-channel after each sector.
Cdb MakeReadCdWithQCdb(int32_t startBlock, uint32_t sectorCount);
// The Q data after a sector; nullopt when the BCD fields are not BCD.
std::optional<SubChannelQ> ParseSubChannelQ(std::span<const uint8_t, kSubChannelQBytes> bytes);
uint8_t Bcd(uint8_t value);

// READ SUB-CHANNEL of the Q data (SubQ set): the disc's catalogue number
// (media catalogue number, 13 digits) or a track's ISRC (12 characters).
inline constexpr uint8_t kSubChannelCatalog = 0x02;
inline constexpr uint8_t kSubChannelIsrc = 0x03;
inline constexpr uint8_t kReadSubChannelSubQ = 0x40;
inline constexpr std::size_t kSubChannelAnswerBytes = 4 + 24;
Cdb MakeReadSubChannelCdb(uint8_t format, uint8_t track, uint16_t allocation);

// INQUIRY's standard data: the vendor, product and revision fields.
inline constexpr std::size_t kInquiryBytes = 36;
Cdb MakeInquiryCdb();

Cdb MakeTestUnitReadyCdb();
Cdb MakeRequestSenseCdb();  // for the 18 bytes of fixed-format sense data
// `allocation` is the data buffer's length; `track` the first track wanted
// (format 0) and 0 otherwise.
Cdb MakeReadTocCdb(uint8_t format, bool msf, uint8_t track, uint16_t allocation);

// Descriptor asking for the whole disc (blocks 0..endBlock) at 1408 kB/s.
PerformanceDescriptor MakePerformanceDescriptor(uint32_t endBlock);

// End address for the descriptor from a READ CAPACITY answer: 0 when the
// command failed or the drive knows no capacity.
uint32_t StreamingEndBlock(bool capacityRead, std::span<const uint8_t, kReadCapacityBytes> answer);

// SET STREAMING sends its data to the drive; every other command reads.
DataDirection DirectionOf(uint8_t opcode);
// How long the drive may take over a command.
uint32_t TimeoutOf(uint8_t opcode);

uint32_t ReadBigEndian32(const uint8_t* bytes);
void WriteBigEndian32(uint8_t* bytes, uint32_t value);

// Sends one command with its time-out and gives the drive's answer as it came.
ScsiReply ExecuteCommand(ScsiTransport& drive, const Cdb& cdb, std::span<uint8_t> data);
inline bool Succeeded(const ScsiReply& reply) {
  return reply.delivered && reply.status == kScsiStatusGood;
}

// Sends one command with its time-out. True when the drive took it and
// answered GOOD. A failure goes to the diagnostics with its sense data;
// nothing is retried.
bool SendScsiCommand(ScsiTransport& drive, const Cdb& cdb, std::span<uint8_t> data);

// The diagnostic SendScsiCommand gives for a command that failed.
void DiagnoseFailedCommand(const Cdb& cdb, const ScsiReply& reply);

// The drive's answer to a read beyond the disc: ILLEGAL REQUEST, LOGICAL
// BLOCK ADDRESS OUT OF RANGE.
inline bool IsBeyondDisc(const ScsiReply& reply) {
  return reply.delivered && reply.status == kScsiStatusCheckCondition && SenseKey(reply.sense) == 0x5 &&
         AdditionalSenseCode(reply.sense) == 0x21;
}
