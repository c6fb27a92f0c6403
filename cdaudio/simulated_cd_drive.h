#pragma once
// An MMC drive with an audio CD in it, simulated over a raw disc image (2352
// bytes per sector, block 0 first). It answers READ CAPACITY, SET STREAMING and
// READ CD as a drive does and checks every request: a malformed command block
// gets CHECK CONDITION with ILLEGAL REQUEST sense data, a read beyond the disc
// LOGICAL BLOCK ADDRESS OUT OF RANGE, and a request whose buffer or direction
// does not fit the command is not delivered at all. It stands in for a drive on
// machines that have none, and records what it was sent.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cdaudio/scsi_transport.h"

// One request as the drive saw it.
struct RecordedCommand {
  Cdb cdb{};
  DataDirection direction = DataDirection::In;
  std::size_t dataLength = 0;
  uint32_t timeoutSeconds = 0;
  std::vector<uint8_t> dataOut;  // what a command that sends data carried
  ScsiReply reply;
};

// Sense codes the drive answers with.
inline constexpr uint8_t kSenseNotReady = 0x2;
inline constexpr uint8_t kSenseMediumError = 0x3;
inline constexpr uint8_t kSenseIllegalRequest = 0x5;
inline constexpr uint8_t kAscLogicalUnitNotReady = 0x04;
inline constexpr uint8_t kAscUnrecoveredReadError = 0x11;
inline constexpr uint8_t kAscInvalidOperationCode = 0x20;
inline constexpr uint8_t kAscBlockOutOfRange = 0x21;
inline constexpr uint8_t kAscInvalidFieldInCdb = 0x24;
inline constexpr uint8_t kAscInvalidFieldInParameters = 0x26;
inline constexpr uint8_t kAscIllegalModeForTrack = 0x64;

// Copies are the same drive: they share the disc, the faults and the record.
class SimulatedCdDrive {
 public:
  explicit SimulatedCdDrive(std::filesystem::path imagePath);

  // Opens the drive as a program would (the handle reads the image); nullptr
  // when the image cannot be opened.
  std::unique_ptr<ScsiTransport> Open() const;

  // Faults of real drives and discs.
  void SetReportedLastBlock(std::optional<uint32_t> lastBlock);  // READ CAPACITY's answer
  void SetReadCapacityFails(bool fails);                           // NOT READY
  void SetUnreadableSector(std::optional<int32_t> block);          // MEDIUM ERROR there
  // Called after every command, on the caller's thread.
  void SetObserver(std::function<void(const RecordedCommand&)> observer);

  uint32_t SectorCount() const;
  std::vector<RecordedCommand> Commands() const;
  int OpenHandles() const;

 private:
  struct State;
  class Handle;
  std::shared_ptr<State> state_;
};
