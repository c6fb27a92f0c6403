#include "cdaudio/simulated_cd_drive.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "cdaudio/cd_text.h"
#include "cdaudio/disc_toc.h"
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
// Fixed-format sense data with nothing to report.
constexpr uint8_t kSenseCurrentFixed = 0x70;
constexpr uint8_t kSenseNoSense = 0x0;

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
  reply.sense[0] = kSenseCurrentFixed;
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
  DiscToc toc;
  std::vector<CdTextPack> cdText;
  std::vector<SimulatedTrack> tracks;  // for the sub-channel
  SimulatedRecordable recordable = SimulatedRecordable::No;
  SimulatedDriveIdentity identity;
  std::string catalog;

  mutable std::mutex mutex;
  std::optional<uint32_t> reportedLastBlock;
  bool readCapacityFails = false;
  std::optional<int32_t> unreadableSector;
  std::optional<int> unreadableFailures;  // left before the sector reads; none: never
  SimulatedMedium medium = SimulatedMedium::Ready;
  int32_t readOffset = 0;
  std::optional<int32_t> unstableSector;
  std::optional<int> unstableWrongReads;  // left before the sector reads right; none: never
  int unstableReads = 0;
  // The last read's sectors, which a read inside them is answered from.
  int64_t cacheFirst = 0;
  std::vector<uint8_t> cache;
  bool autoSense = true;
  std::optional<SenseData> pendingSense;  // for REQUEST SENSE
  std::optional<std::size_t> damagedPack;
  std::chrono::milliseconds commandDelay{0};
  std::function<void(const RecordedCommand&)> observer;
  std::vector<RecordedCommand> commands;
  int openHandles = 0;
  int commandsInside = 0;
  int mostCommandsAtOnce = 0;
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
    std::chrono::milliseconds delay{0};
    {
      std::lock_guard lock(state_->mutex);
      delay = state_->commandDelay;
      state_->mostCommandsAtOnce = std::max(state_->mostCommandsAtOnce, ++state_->commandsInside);
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    record.reply = Answer(request);
    {
      std::lock_guard lock(state_->mutex);
      --state_->commandsInside;
      // A drive keeps the sense of a failed command for the REQUEST SENSE
      // after it; without autosense the reply itself carries none.
      if (request.cdb[0] != kOpRequestSense && record.reply.delivered &&
          record.reply.status == kScsiStatusCheckCondition) {
        state_->pendingSense = record.reply.sense;
        if (!state_->autoSense) record.reply.sense = SenseData{};
      }
    }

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
  static bool Known(uint8_t opcode) {
    return opcode == kOpTestUnitReady || opcode == kOpRequestSense || opcode == kOpInquiry || opcode == kOpReadToc || opcode == kOpReadSubChannel ||
           opcode == kOpReadCapacity || opcode == kOpSetStreaming || opcode == kOpReadCd;
  }

  ScsiReply Answer(const ScsiRequest& request) {
    if (!Known(request.cdb[0])) return CheckCondition(kSenseIllegalRequest, kAscInvalidOperationCode);
    if (request.cdb[0] == kOpRequestSense) return RequestSense(request);
    if (request.cdb[0] == kOpInquiry) return Inquiry(request);  // answered with or without a disc
    if (const auto notReady = MediumProblem()) {
      // A command block that the drive cannot even take is turned down first.
      if (request.cdb[0] == kOpTestUnitReady && !AllZero(request.cdb, 1, kCdbLength - 1)) {
        return CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInCdb);
      }
      return *notReady;
    }
    switch (request.cdb[0]) {
      case kOpTestUnitReady:
        return TestUnitReady(request);
      case kOpReadToc:
        return ReadToc(request);
      case kOpReadSubChannel:
        return ReadSubChannel(request);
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

  std::optional<ScsiReply> MediumProblem() const {
    std::lock_guard lock(state_->mutex);
    switch (state_->medium) {
      case SimulatedMedium::NoDisc:
        return CheckCondition(kSenseNotReady, kAscMediumNotPresent);
      case SimulatedMedium::BecomingReady:
        return CheckCondition(kSenseNotReady, kAscLogicalUnitNotReady, kAscqBecomingReady);
      case SimulatedMedium::Ready:
        break;
    }
    return std::nullopt;
  }

  ScsiReply TestUnitReady(const ScsiRequest& request) {
    // A 6-byte command of zeros that moves no data.
    if (!AllZero(request.cdb, 1, kCdbLength - 1)) {
      return CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInCdb);
    }
    if (!request.data.empty()) return NotDelivered();
    return Good();
  }

  ScsiReply RequestSense(const ScsiRequest& request) {
    const Cdb& cdb = request.cdb;
    // Fixed format only (DESC clear), allocation length in byte 4.
    if (!AllZero(cdb, 1, 3) || !AllZero(cdb, 5, kCdbLength - 1) || cdb[4] == 0) {
      return CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInCdb);
    }
    if (request.direction != DataDirection::In || request.data.size() != cdb[4]) return NotDelivered();
    SenseData sense{};
    sense[0] = kSenseCurrentFixed;
    sense[2] = kSenseNoSense;
    sense[7] = static_cast<uint8_t>(kSenseLength - 8);
    {
      std::lock_guard lock(state_->mutex);
      if (state_->pendingSense) {
        sense = *state_->pendingSense;
        state_->pendingSense.reset();
      }
    }
    // With nothing kept, the sense tells the drive's state as it is now.
    if (sense[2] == kSenseNoSense) {
      if (const auto notReady = MediumProblem()) sense = notReady->sense;
    }
    std::fill(request.data.begin(), request.data.end(), 0);
    std::copy_n(sense.begin(), std::min(request.data.size(), sense.size()), request.data.begin());
    return Good();
  }

  ScsiReply Inquiry(const ScsiRequest& request) {
    const Cdb& cdb = request.cdb;
    // Standard data only (no EVPD, no page), a 6-byte command.
    if (!AllZero(cdb, 1, 3) || cdb[4] == 0 || !AllZero(cdb, 5, kCdbLength - 1)) {
      return CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInCdb);
    }
    if (request.direction != DataDirection::In || request.data.size() != cdb[4]) return NotDelivered();
    std::array<uint8_t, kInquiryBytes> answer{};
    answer[0] = 0x05;  // a CD/DVD device
    answer[1] = 0x80;  // removable medium
    answer[3] = 0x02;  // the standard data format
    answer[4] = static_cast<uint8_t>(kInquiryBytes - 5);
    const auto put = [&](std::size_t at, std::size_t width, const std::string& text) {
      for (std::size_t i = 0; i < width; ++i) answer[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
    };
    put(8, 8, state_->identity.vendor);
    put(16, 16, state_->identity.model);
    put(32, 4, state_->identity.revision);
    std::fill(request.data.begin(), request.data.end(), 0);
    std::copy_n(answer.begin(), std::min(answer.size(), request.data.size()), request.data.begin());
    return Good();
  }

  // The catalogue number or a track's ISRC, as the Q sub-channel carries
  // them: "valid" clear when the disc has none.
  ScsiReply ReadSubChannel(const ScsiRequest& request) {
    const Cdb& cdb = request.cdb;
    const uint8_t format = cdb[3];
    const uint8_t track = cdb[6];
    const std::size_t allocation = (static_cast<std::size_t>(cdb[7]) << 8) | cdb[8];
    // SubQ set, the MSF bit alone in byte 1, nothing reserved; a track only for an ISRC.
    if ((cdb[1] & ~kReadTocMsfBit) != 0 || cdb[2] != kReadSubChannelSubQ || !AllZero(cdb, 4, 5) ||
        !AllZero(cdb, 9, kCdbLength - 1) || (format != kSubChannelCatalog && format != kSubChannelIsrc) ||
        (format == kSubChannelCatalog && track != 0)) {
      return CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInCdb);
    }
    if (request.direction != DataDirection::In || request.data.size() != allocation) return NotDelivered();
    std::string code = state_->catalog;
    if (format == kSubChannelIsrc) {
      const auto found = std::find_if(state_->tracks.begin(), state_->tracks.end(),
                                      [&](const SimulatedTrack& t) { return t.number == track && !t.data; });
      if (found == state_->tracks.end()) return CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInCdb);
      code = found->isrc;
    }
    std::array<uint8_t, kSubChannelAnswerBytes> answer{};
    answer[3] = static_cast<uint8_t>(kSubChannelAnswerBytes - 4);
    answer[4] = format;
    answer[6] = format == kSubChannelIsrc ? track : 0;
    if (!code.empty()) {
      answer[8] = 0x80;  // MCVal / TCVal
      std::copy(code.begin(), code.end(), answer.begin() + 9);
    }
    std::fill(request.data.begin(), request.data.end(), 0);
    std::copy_n(answer.begin(), std::min(answer.size(), request.data.size()), request.data.begin());
    return Good();
  }

  // A recordable disc's ATIP: its lead-in start and the last lead-out start
  // (minute/second/frame) and whether it is rewritable; a pressed disc has
  // none and the answer is the header alone.
  std::vector<uint8_t> AtipAnswer() const {
    if (state_->recordable == SimulatedRecordable::No) return {0x00, 0x02, 0x00, 0x00};
    std::vector<uint8_t> answer(4 + 24, 0);
    answer[1] = static_cast<uint8_t>(answer.size() - 2);
    answer[4] = 0x80;  // writing power, a typical value
    answer[6] = 0x80 | (state_->recordable == SimulatedRecordable::CdRw ? 0x40 : 0x00);
    answer[8] = 97, answer[9] = 26, answer[10] = 66;   // lead-in start
    answer[12] = 79, answer[13] = 59, answer[14] = 74;  // last possible lead-out
    return answer;
  }

  ScsiReply ReadToc(const ScsiRequest& request) {
    const Cdb& cdb = request.cdb;
    const uint8_t format = cdb[2] & 0x0F;
    const bool msf = (cdb[1] & kReadTocMsfBit) != 0;
    const uint8_t track = cdb[6];
    const std::size_t allocation = (static_cast<std::size_t>(cdb[7]) << 8) | cdb[8];
    // A 10-byte command: only the MSF bit in byte 1, the format alone in byte
    // 2, and nothing in the reserved bytes, the control byte or after it.
    if ((cdb[1] & ~kReadTocMsfBit) != 0 || (cdb[2] & 0xF0) != 0 || !AllZero(cdb, 3, 5) ||
        !AllZero(cdb, 9, kCdbLength - 1)) {
      return CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInCdb);
    }
    if (request.direction != DataDirection::In || request.data.size() != allocation) return NotDelivered();

    std::vector<uint8_t> answer;
    if (format == kTocFormatTracks) {
      const DiscToc& toc = state_->toc;
      if (track != 0 && track != kLeadOutTrack && (track < toc.firstTrack || track > toc.lastTrack)) {
        return CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInCdb);
      }
      DiscToc asked = toc;
      asked.tracks.clear();
      for (const TocEntry& entry : toc.tracks) {
        if (track != kLeadOutTrack && entry.track >= track) asked.tracks.push_back(entry);
      }
      answer = MakeTocAnswer(asked, msf);
    } else if (format == kTocFormatCdText && !msf && track == 0) {
      std::vector<CdTextPack> packs = state_->cdText;
      std::optional<std::size_t> damaged;
      {
        std::lock_guard lock(state_->mutex);
        damaged = state_->damagedPack;
      }
      if (damaged && *damaged < packs.size()) packs[*damaged][5] ^= 0x20;
      answer = MakeCdTextAnswer(packs);
    } else if (format == kTocFormatAtip && msf && track == 0) {
      answer = AtipAnswer();
    } else {
      return CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInCdb);
    }
    // The drive sends what fits; the length field still tells the whole.
    std::fill(request.data.begin(), request.data.end(), 0);
    std::copy_n(answer.begin(), std::min(answer.size(), request.data.size()), request.data.begin());
    return Good();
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
        (cdb[10] != 0 && cdb[10] != kSubChannelFormattedQ) || cdb[11] != 0) {
      return CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInCdb);
    }
    // An audio disc has no data sectors of the other types.
    if (sectorType != kSectorTypeAny && sectorType != kSectorTypeCdDa) {
      return CheckCondition(kSenseIllegalRequest, kAscIllegalModeForTrack);
    }
    const auto start = static_cast<int32_t>(ReadBigEndian32(&cdb[2]));
    const uint32_t count = (static_cast<uint32_t>(cdb[6]) << 16) |
                           (static_cast<uint32_t>(cdb[7]) << 8) | cdb[8];
    const bool withQ = cdb[10] == kSubChannelFormattedQ;
    const uint64_t bytes = static_cast<uint64_t>(count) * (kCdSectorBytes + (withQ ? kSubChannelQBytes : 0));
    if (request.direction != DataDirection::In || request.data.size() != bytes) {
      return NotDelivered();
    }
    if (start < 0 || static_cast<uint64_t>(start) + count > state_->sectorCount) {
      return CheckCondition(kSenseIllegalRequest, kAscBlockOutOfRange);
    }
    {
      std::lock_guard lock(state_->mutex);
      const std::optional<int32_t> unreadable = state_->unreadableSector;
      if (unreadable && *unreadable >= start &&
          static_cast<int64_t>(*unreadable) < static_cast<int64_t>(start) + count) {
        std::optional<int>& left = state_->unreadableFailures;
        if (!left || *left > 0) {
          if (left) --*left;
          return CheckCondition(kSenseMediumError, kAscUnrecoveredReadError);
        }
      }
    }
    if (count == 0) return Good();
    std::lock_guard lock(state_->mutex);
    if (withQ) return ReadWithQ(start, count, request.data);
    if (FromCache(start, request.data)) return Good();
    if (!FromImage(start, request.data)) return CheckCondition(kSenseMediumError, kAscUnrecoveredReadError);
    Unsettle(start, count, request.data);
    state_->cacheFirst = start;
    state_->cache.assign(request.data.begin(), request.data.end());
    return Good();
  }

  // Each sector's audio followed by its formatted Q: the track and index it
  // belongs to and its control bits. Not from the cache: the drive reads
  // the sub-channel from the disc.
  ScsiReply ReadWithQ(int32_t start, uint32_t count, std::span<uint8_t> data) {
    std::vector<uint8_t> audio(kCdSectorBytes);
    for (uint32_t i = 0; i < count; ++i) {
      const std::span<uint8_t> out = data.subspan(std::size_t{i} * (kCdSectorBytes + kSubChannelQBytes),
                                                  kCdSectorBytes + kSubChannelQBytes);
      if (!FromImage(start + static_cast<int32_t>(i), audio)) {
        return CheckCondition(kSenseMediumError, kAscUnrecoveredReadError);
      }
      std::copy(audio.begin(), audio.end(), out.begin());
      WriteQ(start + static_cast<int32_t>(i), out.subspan(kCdSectorBytes));
    }
    return Good();
  }

  void WriteQ(int32_t block, std::span<uint8_t> q) const {
    std::fill(q.begin(), q.end(), uint8_t{0});
    uint8_t track = kLeadOutTrack;
    uint8_t index = 1;
    uint8_t control = 0;
    int32_t indexStart = state_->toc.leadOut;
    const std::vector<SimulatedTrack>& tracks = state_->tracks;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
      const int32_t begin = PregapStart(t);
      const int32_t end = t + 1 < tracks.size() ? PregapStart(t + 1) : state_->toc.leadOut;
      if (block < begin || block >= end) continue;
      track = tracks[t].number;
      index = block < tracks[t].start ? 0 : 1;
      control = static_cast<uint8_t>((tracks[t].data ? kControlDataTrack : 0) | (tracks[t].preEmphasis ? 0x01 : 0));
      indexStart = tracks[t].start;
    }
    q[0] = static_cast<uint8_t>((control << 4) | 0x1);
    q[1] = track == kLeadOutTrack ? kLeadOutTrack : Bcd(track);
    q[2] = Bcd(index);
    // Relative time counts down to INDEX 01 in a pregap, up after it.
    const int32_t relative = block < indexStart ? indexStart - block : block - indexStart;
    const int32_t absolute = block + kMsfBlockOffset;
    const auto msf = [&](std::size_t at, int32_t frames) {
      q[at] = Bcd(static_cast<uint8_t>(frames / 4500 % 100));
      q[at + 1] = Bcd(static_cast<uint8_t>(frames / 75 % 60));
      q[at + 2] = Bcd(static_cast<uint8_t>(frames % 75));
    };
    msf(3, relative);
    msf(7, absolute);
  }

  // Where the track's INDEX 00 begins: its pregap, else its INDEX 01; the
  // first track's pregap runs from block 0.
  int32_t PregapStart(std::size_t t) const {
    const SimulatedTrack& track = state_->tracks[t];
    if (t == 0) return 0;
    return track.pregap.value_or(track.start);
  }

  bool FromCache(int32_t start, std::span<uint8_t> data) const {
    const int64_t at = (int64_t{start} - state_->cacheFirst) * kCdSectorBytes;
    if (state_->cache.empty() || at < 0 || at + static_cast<int64_t>(data.size()) > static_cast<int64_t>(state_->cache.size())) {
      return false;
    }
    std::copy_n(state_->cache.begin() + at, data.size(), data.begin());
    return true;
  }

  // The image's bytes from `start`'s audio moved by the read offset;
  // silence outside the image.
  bool FromImage(int32_t start, std::span<uint8_t> data) {
    const int64_t imageBytes = int64_t{state_->sectorCount} * kCdSectorBytes;
    const int64_t first = int64_t{start} * kCdSectorBytes - int64_t{state_->readOffset} * 4;
    const int64_t from = std::max<int64_t>(first, 0);
    const int64_t to = std::min<int64_t>(first + static_cast<int64_t>(data.size()), imageBytes);
    std::fill(data.begin(), data.end(), uint8_t{0});
    if (from >= to) return true;
    const auto wanted = static_cast<std::size_t>(to - from);
    return std::fseek(image_.get(), static_cast<long>(from), SEEK_SET) == 0 &&
           std::fread(data.data() + (from - first), 1, wanted, image_.get()) == wanted;
  }

  // An unstable sector's read delivers other bytes while it has wrong reads
  // left; a sector that never settles, different ones every time.
  void Unsettle(int32_t start, uint32_t count, std::span<uint8_t> data) {
    const std::optional<int32_t> block = state_->unstableSector;
    if (!block || *block < start || int64_t{*block} >= int64_t{start} + count) return;
    std::optional<int>& left = state_->unstableWrongReads;
    if (left && *left == 0) return;
    if (left) --*left;
    const auto read = static_cast<uint8_t>(++state_->unstableReads);
    const std::size_t at = static_cast<std::size_t>(*block - start) * kCdSectorBytes;
    for (std::size_t i = 0; i < kCdSectorBytes; i += 97) data[at + i] ^= read;
  }

  std::shared_ptr<State> state_;
  FileHandle image_;
};

SimulatedCdDrive::SimulatedCdDrive(std::filesystem::path imagePath, SimulatedDisc disc)
    : state_(std::make_shared<State>()) {
  std::error_code error;
  const auto size = std::filesystem::file_size(imagePath, error);
  state_->sectorCount = error ? 0 : static_cast<uint32_t>(size / kCdSectorBytes);
  state_->imagePath = std::move(imagePath);

  if (disc.tracks.empty()) disc.tracks.push_back(SimulatedTrack{});
  DiscToc& toc = state_->toc;
  toc.firstTrack = disc.tracks.front().number;
  toc.lastTrack = disc.tracks.back().number;
  for (const SimulatedTrack& track : disc.tracks) {
    const auto control = static_cast<uint8_t>((track.data ? kControlDataTrack : 0) | (track.preEmphasis ? kControlPreEmphasis : 0));
    toc.tracks.push_back({track.number, control, track.start});
  }
  state_->tracks = disc.tracks;
  state_->recordable = disc.recordable;
  state_->identity = disc.identity;
  state_->catalog = disc.catalog;
  toc.leadOut = disc.leadOut.value_or(static_cast<int32_t>(state_->sectorCount));
  if (!disc.album.empty() || !disc.titles.empty()) {
    state_->cdText = MakeCdTextPacks(disc.album, disc.titles, toc.firstTrack);
  }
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

void SimulatedCdDrive::SetUnreadableSector(std::optional<int32_t> block, std::optional<int> failures) {
  std::lock_guard lock(state_->mutex);
  state_->unreadableSector = block;
  state_->unreadableFailures = failures;
}

void SimulatedCdDrive::SetMedium(SimulatedMedium medium) {
  std::lock_guard lock(state_->mutex);
  state_->medium = medium;
}

void SimulatedCdDrive::SetReadOffset(int32_t samples) {
  std::lock_guard lock(state_->mutex);
  state_->readOffset = samples;
  state_->cache.clear();
}

void SimulatedCdDrive::SetUnstableSector(std::optional<int32_t> block, std::optional<int> wrongReads) {
  std::lock_guard lock(state_->mutex);
  state_->unstableSector = block;
  state_->unstableWrongReads = wrongReads;
  state_->cache.clear();
}

void SimulatedCdDrive::SetAutoSense(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->autoSense = on;
}

void SimulatedCdDrive::DamageCdTextPack(std::optional<std::size_t> index) {
  std::lock_guard lock(state_->mutex);
  state_->damagedPack = index;
}

void SimulatedCdDrive::SetCommandDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(state_->mutex);
  state_->commandDelay = delay;
}

int SimulatedCdDrive::MostCommandsAtOnce() const {
  std::lock_guard lock(state_->mutex);
  return state_->mostCommandsAtOnce;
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
