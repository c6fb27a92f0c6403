#pragma once
// The three MMC commands the track reader sends, built byte for byte, and the
// call that sends one of them.

#include <array>
#include <cstdint>
#include <span>

#include "cdaudio/scsi_transport.h"

// One audio sector: 1/75 s of 16-bit stereo at 44100 Hz.
inline constexpr uint32_t kCdSectorBytes = 2352;

inline constexpr uint8_t kOpReadCapacity = 0x25;
inline constexpr uint8_t kOpSetStreaming = 0xB6;
inline constexpr uint8_t kOpReadCd = 0xBE;

// Every command may take this long before the drive is given up on.
inline constexpr uint32_t kCommandTimeoutSeconds = 600;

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

Cdb MakeReadCapacityCdb();
Cdb MakeSetStreamingCdb();
// Any sector type, no sub-channel; a negative address goes out as two's complement.
Cdb MakeReadCdCdb(int32_t startBlock, uint32_t sectorCount);

// Descriptor asking for the whole disc (blocks 0..endBlock) at 1408 kB/s.
PerformanceDescriptor MakePerformanceDescriptor(uint32_t endBlock);

// End address for the descriptor from a READ CAPACITY answer: 0 when the
// command failed or the drive knows no capacity.
uint32_t StreamingEndBlock(bool capacityRead, std::span<const uint8_t, kReadCapacityBytes> answer);

// SET STREAMING sends its data to the drive; every other command reads.
DataDirection DirectionOf(uint8_t opcode);

uint32_t ReadBigEndian32(const uint8_t* bytes);
void WriteBigEndian32(uint8_t* bytes, uint32_t value);

// Sends one command with the 600-second time-out. True when the drive took it
// and answered GOOD. A failure is written to standard error with its sense
// data, as a diagnostic; nothing is retried.
bool SendScsiCommand(ScsiTransport& drive, const Cdb& cdb, std::span<uint8_t> data);
