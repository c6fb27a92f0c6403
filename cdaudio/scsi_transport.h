#pragma once
// The one door to a CD drive: a 12-byte MMC command block goes in with its data
// buffer, the drive's status and sense data come back. A real drive and the
// simulated drive of the tests both sit behind it.

#include <array>
#include <cstdint>
#include <span>

inline constexpr std::size_t kCdbLength = 12;
inline constexpr std::size_t kSenseLength = 18;  // fixed-format sense data

using Cdb = std::array<uint8_t, kCdbLength>;
using SenseData = std::array<uint8_t, kSenseLength>;

// SCSI status bytes that matter here.
inline constexpr uint8_t kScsiStatusGood = 0x00;
inline constexpr uint8_t kScsiStatusCheckCondition = 0x02;

enum class DataDirection {
  In,   // the drive fills the buffer
  Out,  // the drive takes the buffer
};

struct ScsiRequest {
  Cdb cdb{};
  DataDirection direction = DataDirection::In;
  std::span<uint8_t> data;  // empty when the command moves no data
  uint32_t timeoutSeconds = 0;
};

struct ScsiReply {
  bool delivered = false;  // the command reached the drive and it answered
  uint8_t status = kScsiStatusGood;
  SenseData sense{};       // all zero when the drive gave none
};

class ScsiTransport {
 public:
  virtual ~ScsiTransport() = default;
  virtual ScsiReply Execute(const ScsiRequest& request) = 0;
};

// Fields of fixed-format sense data.
inline uint8_t SenseKey(const SenseData& sense) { return sense[2] & 0x0F; }
inline uint8_t AdditionalSenseCode(const SenseData& sense) { return sense[12]; }
inline uint8_t AdditionalSenseQualifier(const SenseData& sense) { return sense[13]; }
