#include "cdaudio/simulated_cd_drive.h"

#include <cstdio>
#include <mutex>
#include <system_error>

#include "cdaudio/mmc_commands.h"

namespace {

// A data-less READ CAPACITY answer of a CD: 2048-byte blocks.
constexpr uint32_t kReportedBlockLength = 2048;
// READ CD byte 9 bits: user data, and the C2/reserved bits this drive lacks.
constexpr uint8_t kReadCdUserData = 0x10;
constexpr uint8_t kReadCdUnsupportedFields = 0x07;
// READ CD byte 1: expected sector type in bits 4..2 (0 any, 1 CD-DA), reserved bits.
constexpr uint8_t kReadCdReservedByte1 = 0xE1;
constexpr uint8_t kSectorTypeAny = 0;
constexpr uint8_t kSectorTypeCdDa = 1;
constexpr uint8_t kSectorTypeLast = 5;
// Performance descriptor byte 0: bits 7..5 are reserved.
constexpr uint8_t kDescriptorReservedFlags = 0xE0;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

ScsiReply Good() {
  ScsiReply reply;
  reply.delivered = true;
  return reply;
}

ScsiReply CheckCondition(uint8_t key, uint8_t asc, uint8_t ascq = 0) {
  ScsiReply reply;
  reply.delivered = true;
  reply.status = kScsiStatusCheckCondition;
  reply.sense[0] = 0x70;  // current error, fixed format
  reply.sense[2] = key;
  reply.sense[7] = static_cast<uint8_t>(kSenseLength - 8);
  reply.sense[12] = asc;
  reply.sense[13] = ascq;
  return reply;
}

ScsiReply NotDelivered() { return ScsiReply{}; }

bool AllZero(const Cdb& cdb, std::size_t first, std::size_t last) {
  for (std::size_t i = first; i <= last; ++i) {
    if (cdb[i] != 0) return false;
  }
  return true;
}

}  // namespace

struct SimulatedCdDrive::State {
  std::filesystem::path imagePath;
  uint32_t sectorCount = 0;

  mutable std::mutex mutex;
  std::optional<uint32_t> reportedLastBlock;
  bool readCapacityFails = false;
  std::optional<int32_t> unreadableSector;
  std::function<void(const RecordedCommand&)> observer;
  std::vector<RecordedCommand> commands;
  int openHandles = 0;
};

class SimulatedCdDrive::Handle final : public ScsiTransport {
 public:
  Handle(std::shared_ptr<State> state, FileHandle image)
      : state_(std::move(state)), image_(std::move(image)) {
    std::lock_guard lock(state_->mutex);
    ++state_->openHandles;
  }
  ~Handle() override {
    std::lock_guard lock(state_->mutex);
    --state_->openHandles;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  ScsiReply Execute(const ScsiRequest& request) override {
    RecordedCommand record;
    record.cdb = request.cdb;
    record.direction = request.direction;
    record.dataLength = request.data.size();
    record.timeoutSeconds = request.timeoutSeconds;
    if (request.direction == DataDirection::Out) {
      record.dataOut.assign(request.data.begin(), request.data.end());
    }
    record.reply = Answer(request);

    std::function<void(const RecordedCommand&)> observer;
    {
      std::lock_guard lock(state_->mutex);
      state_->commands.push_back(record);
      observer = state_->observer;
    }
    if (observer) observer(record);
    return record.reply;
  }

 private:
  ScsiReply Answer(const ScsiRequest& request) {
    switch (request.cdb[0]) {
      case kOpReadCapacity:
        return ReadCapacity(request);
      case kOpSetStreaming:
        return SetStreaming(request);
      case kOpReadCd:
        return ReadCd(request);
      default:
        return CheckCondition(kSenseIllegalRequest, kAscInvalidOperationCode);
    }
  }

  ScsiReply ReadCapacity(const ScsiRequest& request) {
    // A 10-byte command: RelAdr, address, PMI and control all zero here, and
    // nothing in the two bytes after it.
    if (!AllZero(request.cdb, 1, kCdbLength - 1)) {
      return CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInCdb);
    }
    if (request.direction != DataDirection::In || request.data.size() != kReadCapacityBytes) {
      return NotDelivered();
    }
    std::optional<uint32_t> reported;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->readCapacityFails) {
        return CheckCondition(kSenseNotReady, kAscLogicalUnitNotReady, 0x01);
      }
      reported = state_->reportedLastBlock;
    }
    const uint32_t lastBlock = reported ? *reported : state_->sectorCount - 1;
    WriteBigEndian32(request.data.data(), lastBlock);
    WriteBigEndian32(request.data.data() + 4, kReportedBlockLength);
    return Good();
  }

  ScsiReply SetStreaming(const ScsiRequest& request) {
    const Cdb& cdb = request.cdb;
    const std::size_t listLength = (static_cast<std::size_t>(cdb[9]) << 8) | cdb[10];
    // Only the performance descriptor (type 0) of exactly 28 bytes.
    if (!AllZero(cdb, 1, 8) || cdb[11] != 0 || listLength != kPerformanceDescriptorBytes) {
      return CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInCdb);
    }
    if (request.direction != DataDirection::Out || request.data.size() != listLength) {
      return NotDelivered();
    }
    const uint8_t* descriptor = request.data.data();
    const uint32_t start = ReadBigEndian32(descriptor + 4);
    const uint32_t end = ReadBigEndian32(descriptor + 8);
    const uint32_t readTime = ReadBigEndian32(descriptor + 16);
    const uint32_t writeTime = ReadBigEndian32(descriptor + 24);
    if ((descriptor[0] & kDescriptorReservedFlags) != 0 || start > end || readTime == 0 ||
        writeTime == 0) {
      return CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInParameters);
    }
    return Good();
  }

  ScsiReply ReadCd(const ScsiRequest& request) {
    const Cdb& cdb = request.cdb;
    const uint8_t sectorType = (cdb[1] >> 2) & 0x07;
    if ((cdb[1] & kReadCdReservedByte1) != 0 || sectorType > kSectorTypeLast ||
        (cdb[9] & kReadCdUserData) == 0 || (cdb[9] & kReadCdUnsupportedFields) != 0 ||
        cdb[10] != 0 || cdb[11] != 0) {
      return CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInCdb);
    }
    // An audio disc has no data sectors of the other types.
    if (sectorType != kSectorTypeAny && sectorType != kSectorTypeCdDa) {
      return CheckCondition(kSenseIllegalRequest, kAscIllegalModeForTrack);
    }
    const auto start = static_cast<int32_t>(ReadBigEndian32(&cdb[2]));
    const uint32_t count = (static_cast<uint32_t>(cdb[6]) << 16) |
                           (static_cast<uint32_t>(cdb[7]) << 8) | cdb[8];
    const uint64_t bytes = static_cast<uint64_t>(count) * kCdSectorBytes;
    if (request.direction != DataDirection::In || request.data.size() != bytes) {
      return NotDelivered();
    }
    if (start < 0 || static_cast<uint64_t>(start) + count > state_->sectorCount) {
      return CheckCondition(kSenseIllegalRequest, kAscBlockOutOfRange);
    }
    std::optional<int32_t> unreadable;
    {
      std::lock_guard lock(state_->mutex);
      unreadable = state_->unreadableSector;
    }
    if (unreadable && *unreadable >= start &&
        static_cast<int64_t>(*unreadable) < static_cast<int64_t>(start) + count) {
      return CheckCondition(kSenseMediumError, kAscUnrecoveredReadError);
    }
    if (count == 0) return Good();
    const auto offset = static_cast<long>(static_cast<uint64_t>(start) * kCdSectorBytes);
    if (std::fseek(image_.get(), offset, SEEK_SET) != 0 ||
        std::fread(request.data.data(), 1, request.data.size(), image_.get()) !=
            request.data.size()) {
      return CheckCondition(kSenseMediumError, kAscUnrecoveredReadError);
    }
    return Good();
  }

  std::shared_ptr<State> state_;
  FileHandle image_;
};

SimulatedCdDrive::SimulatedCdDrive(std::filesystem::path imagePath)
    : state_(std::make_shared<State>()) {
  std::error_code error;
  const auto size = std::filesystem::file_size(imagePath, error);
  state_->sectorCount = error ? 0 : static_cast<uint32_t>(size / kCdSectorBytes);
  state_->imagePath = std::move(imagePath);
}

std::unique_ptr<ScsiTransport> SimulatedCdDrive::Open() const {
  if (state_->sectorCount == 0) return nullptr;  // no disc in the drive
  FileHandle image(std::fopen(state_->imagePath.c_str(), "rb"));
  if (!image) return nullptr;
  return std::make_unique<Handle>(state_, std::move(image));
}

void SimulatedCdDrive::SetReportedLastBlock(std::optional<uint32_t> lastBlock) {
  std::lock_guard lock(state_->mutex);
  state_->reportedLastBlock = lastBlock;
}

void SimulatedCdDrive::SetReadCapacityFails(bool fails) {
  std::lock_guard lock(state_->mutex);
  state_->readCapacityFails = fails;
}

void SimulatedCdDrive::SetUnreadableSector(std::optional<int32_t> block) {
  std::lock_guard lock(state_->mutex);
  state_->unreadableSector = block;
}

void SimulatedCdDrive::SetObserver(std::function<void(const RecordedCommand&)> observer) {
  std::lock_guard lock(state_->mutex);
  state_->observer = std::move(observer);
}

uint32_t SimulatedCdDrive::SectorCount() const { return state_->sectorCount; }

std::vector<RecordedCommand> SimulatedCdDrive::Commands() const {
  std::lock_guard lock(state_->mutex);
  return state_->commands;
}

int SimulatedCdDrive::OpenHandles() const {
  std::lock_guard lock(state_->mutex);
  return state_->openHandles;
}
