#pragma once
// An MMC drive with an audio CD in it, simulated over a raw disc image (2352
// bytes per sector, block 0 first) and the disc's track table. It answers
// TEST UNIT READY, REQUEST SENSE, INQUIRY, READ TOC (formats 0, 4 and 5),
// READ SUB-CHANNEL (the catalogue number and ISRCs),
// READ CAPACITY, SET STREAMING and READ CD (with or without the formatted Q
// sub-channel) as a drive does and checks every request: a
// malformed command block gets CHECK CONDITION with ILLEGAL REQUEST sense
// data, a read beyond the disc LOGICAL BLOCK ADDRESS OUT OF RANGE, and a
// request whose buffer or direction does not fit the command is not delivered
// at all. Like a real drive it keeps the sectors of its last read in a cache
// and answers a read of them from there. It stands in for a drive on machines
// that have none, and records what it was sent.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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
inline constexpr uint8_t kAscMediumNotPresent = 0x3A;
inline constexpr uint8_t kAscqBecomingReady = 0x01;
inline constexpr uint8_t kAscUnrecoveredReadError = 0x11;
inline constexpr uint8_t kAscInvalidOperationCode = 0x20;
inline constexpr uint8_t kAscBlockOutOfRange = 0x21;
inline constexpr uint8_t kAscInvalidFieldInCdb = 0x24;
inline constexpr uint8_t kAscInvalidFieldInParameters = 0x26;
inline constexpr uint8_t kAscIllegalModeForTrack = 0x64;

struct SimulatedTrack {
  uint8_t number = 1;
  int32_t start = 0;  // first block (INDEX 01)
  bool data = false;
  // Where its INDEX 00 starts, before `start`: the sub-channel's pregap. None:
  // no pregap, except for the first track when it starts after block 0.
  std::optional<int32_t> pregap;
  bool preEmphasis = false;  // control bit 0x01 in the table and the sub-channel
  std::string isrc;          // 12 characters, or none
};

enum class SimulatedRecordable {
  No,    // a pressed disc: READ TOC's ATIP format gives no descriptor
  CdR,
  CdRw,
};

// What INQUIRY names the drive, space-padded to 8, 16 and 4 characters.
struct SimulatedDriveIdentity {
  std::string vendor = "ZENTAVO";
  std::string model = "SIMULATED CD";
  std::string revision = "1.0";
};

// What the disc's lead-in says about the image.
struct SimulatedDisc {
  // Empty: one audio track over the whole image.
  std::vector<SimulatedTrack> tracks;
  // First block after the last track; the image's end when not given.
  std::optional<int32_t> leadOut;
  // CD-Text, when the album or any title is set: titles[0] is the first track's.
  std::string album;
  std::vector<std::string> titles;
  SimulatedRecordable recordable = SimulatedRecordable::No;
  SimulatedDriveIdentity identity;
  std::string catalog;  // the media catalogue number: 13 digits, or none
};

enum class SimulatedMedium {
  Ready,
  NoDisc,         // NOT READY, MEDIUM NOT PRESENT
  BecomingReady,  // NOT READY, LOGICAL UNIT IS IN PROCESS OF BECOMING READY
};

// Copies are the same drive: they share the disc, the faults and the record.
class SimulatedCdDrive {
 public:
  explicit SimulatedCdDrive(std::filesystem::path imagePath, SimulatedDisc disc = {});

  // Opens the drive as a program would (the handle reads the image); nullptr
  // when the image cannot be opened.
  std::unique_ptr<ScsiTransport> Open() const;

  // Faults of real drives and discs.
  void SetReportedLastBlock(std::optional<uint32_t> lastBlock);  // READ CAPACITY's answer
  void SetReadCapacityFails(bool fails);                           // NOT READY
  // MEDIUM ERROR for every read that includes the block; with `failures`,
  // only for that many reads of it, as a scratch that a re-read gets past.
  void SetUnreadableSector(std::optional<int32_t> block, std::optional<int> failures = std::nullopt);
  void SetMedium(SimulatedMedium medium);
  // A drive with read offset +N (as the offset lists give it): a read of a
  // block delivers the audio that starts N samples before it, silence where
  // that lies outside the image.
  void SetReadOffset(int32_t samples);
  // The block's first `wrongReads` reads from the disc deliver bytes that
  // differ from the image (each time otherwise); none: every read differs.
  void SetUnstableSector(std::optional<int32_t> block, std::optional<int> wrongReads = 1);
  // Off: a failing command carries no sense data and REQUEST SENSE must ask.
  void SetAutoSense(bool on);
  // The CD-Text pack at this index has a byte changed after its CRC was made.
  void DamageCdTextPack(std::optional<std::size_t> index);
  // Every command takes this long, so that commands from several threads meet.
  void SetCommandDelay(std::chrono::milliseconds delay);
  // Called after every command, on the caller's thread.
  void SetObserver(std::function<void(const RecordedCommand&)> observer);

  uint32_t SectorCount() const;
  std::vector<RecordedCommand> Commands() const;
  int OpenHandles() const;
  // The most commands that were in the drive at once.
  int MostCommandsAtOnce() const;

 private:
  struct State;
  class Handle;
  std::shared_ptr<State> state_;
};
