#include "cdaudio/cd_track_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "app/converter_context.h"
#include "cdaudio/cd_drive_opener.h"
#include "cdaudio/disc_toc.h"
#include "cdaudio/mmc_commands.h"
#include "engine/progress.h"
#include "probe/file_entry.h"

namespace {

constexpr uint32_t kCdSampleRate = 44100;
constexpr uint16_t kCdChannels = 2;
constexpr uint16_t kCdBitsPerSample = 16;
constexpr uint16_t kWavFormatPcm = 1;
constexpr uint32_t kRiffSizeBeyondData = 36;  // the header after the RIFF size field
constexpr uint32_t kReadBufferBytes = kCdSectorsPerRead * kCdSectorBytes;
constexpr int64_t kWarmUpSectors = int64_t{kCdWarmUpReads} * kCdSectorsPerRead;
// The header's 32-bit sizes bound how long a track can be.
constexpr int64_t kMaxTrackSectors = (0xFFFFFFFFll - kRiffSizeBeyondData) / kCdSectorBytes;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

void PutLe16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(uint8_t* out, uint32_t value) {
  PutLe16(out, static_cast<uint16_t>(value));
  PutLe16(out + 2, static_cast<uint16_t>(value >> 16));
}

void PutTag(uint8_t* out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(tag[i]);
}

// READ CAPACITY, SET STREAMING and the warm-up reads before the track, once
// per run: they spin the drive up and ask it to stream at full speed, so the
// track's first sectors come from a settled drive. Failures here are harmless.
void PrepareDrive(ScsiTransport& drive, int32_t trackStart, std::span<uint8_t> buffer) {
  std::array<uint8_t, kReadCapacityBytes> capacity{};
  const bool capacityRead = SendScsiCommand(drive, MakeReadCapacityCdb(), capacity);
  PerformanceDescriptor descriptor = MakePerformanceDescriptor(StreamingEndBlock(capacityRead, capacity));
  SendScsiCommand(drive, MakeSetStreamingCdb(), descriptor);

  for (uint32_t i = 0; i < kCdWarmUpReads; ++i) {
    const int64_t block = int64_t{trackStart} - kWarmUpSectors + int64_t{kCdSectorsPerRead} * i;
    if (!SendScsiCommand(drive, MakeReadCdCdb(static_cast<int32_t>(block), kCdSectorsPerRead),
                         buffer)) {
      break;
    }
  }
}

// One READ CD; when it fails, the same sectors one by one, each up to
// kCdSectorAttempts times, so a scratch that a smaller read gets past costs
// nothing and one that stays is named by its block.
bool ReadSectors(ScsiTransport& drive, int64_t block, uint32_t count, std::span<uint8_t> sectors,
                 int64_t& badBlock) {
  if (SendScsiCommand(drive, MakeReadCdCdb(static_cast<int32_t>(block), count), sectors)) return true;
  for (uint32_t i = 0; i < count; ++i) {
    const std::span<uint8_t> one = sectors.subspan(std::size_t{i} * kCdSectorBytes, kCdSectorBytes);
    bool read = false;
    for (int attempt = 0; attempt < kCdSectorAttempts && !read; ++attempt) {
      read = SendScsiCommand(drive, MakeReadCdCdb(static_cast<int32_t>(block + i), 1), one);
    }
    if (!read) {
      badBlock = block + i;
      return false;
    }
  }
  return true;
}

}  // namespace

std::array<uint8_t, kWavHeaderBytes> MakeCdWavHeader(uint32_t dataBytes) {
  constexpr uint16_t blockAlign = kCdChannels * (kCdBitsPerSample / 8);
  std::array<uint8_t, kWavHeaderBytes> header{};
  uint8_t* p = header.data();
  PutTag(p, "RIFF");
  PutLe32(p + 4, dataBytes + kRiffSizeBeyondData);
  PutTag(p + 8, "WAVE");
  PutTag(p + 12, "fmt ");
  PutLe32(p + 16, 16);
  PutLe16(p + 20, kWavFormatPcm);
  PutLe16(p + 22, kCdChannels);
  PutLe32(p + 24, kCdSampleRate);
  PutLe32(p + 28, kCdSampleRate * blockAlign);
  PutLe16(p + 32, blockAlign);
  PutLe16(p + 34, kCdBitsPerSample);
  PutTag(p + 36, "data");
  PutLe32(p + 40, dataBytes);
  return header;
}

bool ReadCdTrack(FileEntry& entry) {
  std::string reason;
  return ReadCdTrack(entry, reason);
}

bool ReadCdTrack(FileEntry& entry, std::string& reason) {
  ConverterContext* context = entry.context;
  if (context == nullptr) return false;

  // The sectors the table of contents (or the track file) gives; a length
  // that no WAV header can hold is refused rather than written with a wrapped size.
  const int64_t sectorCount = entry.cdSectorCount;
  if (sectorCount > kMaxTrackSectors) {
    reason = "the CD track is longer than a WAV file holds";
    return false;
  }

  const std::unique_ptr<ScsiTransport> drive = OpenCdDrive({entry.cdDevice, entry.path});
  if (!drive) {
    reason = entry.cdDevice.empty() ? "no CD drive found" : "cannot open the CD drive " + entry.cdDevice;
    return false;
  }

  FileHandle wav(std::fopen(context->tempWavPath.c_str(), "wb"));
  if (!wav) {
    reason = "cannot create the intermediate file: " + std::string(std::strerror(errno));
    return false;
  }
  const auto dataBytes = static_cast<uint32_t>(sectorCount * kCdSectorBytes);
  const auto header = MakeCdWavHeader(dataBytes);
  if (std::fwrite(header.data(), 1, header.size(), wav.get()) != header.size()) {
    reason = "cannot write the intermediate file: " + std::string(std::strerror(errno));
    return false;
  }

  const std::unique_ptr<uint8_t[]> storage(new (std::nothrow) uint8_t[kReadBufferBytes]);
  if (!storage) {
    reason = "out of memory";
    return false;
  }
  const std::span<uint8_t> buffer(storage.get(), kReadBufferBytes);

  const int64_t reads = (sectorCount + kCdSectorsPerRead - 1) / kCdSectorsPerRead;

  if (!context->cdDrivePrepared.exchange(true)) {
    PrepareDrive(*drive, entry.cdStartSector, buffer);
  }

  int64_t block = entry.cdStartSector;
  for (int64_t i = 0; i < reads; ++i) {
    context->filePosition = static_cast<uint32_t>(kFirstStageEnd * static_cast<uint64_t>(i) /
                                                  static_cast<uint64_t>(reads));
    PublishProgress(*context, entry);

    const auto count = static_cast<uint32_t>(
        std::min<int64_t>(kCdSectorsPerRead, sectorCount - i * kCdSectorsPerRead));
    const std::span<uint8_t> sectors = buffer.first(std::size_t{count} * kCdSectorBytes);
    int64_t badBlock = 0;
    if (!ReadSectors(*drive, block, count, sectors, badBlock)) {
      reason = "cannot read sector " + std::to_string(badBlock) + " of the disc (at " +
               FramesText(badBlock - entry.cdStartSector) + " in the track)";
      return false;
    }
    if (std::fwrite(sectors.data(), 1, sectors.size(), wav.get()) != sectors.size()) {
      reason = "cannot write the intermediate file: " + std::string(std::strerror(errno));
      return false;
    }
    // The current read and write finish before a cancel is honoured.
    if (context->runState == RunState::CancelRequested) return true;
    block += count;
  }

  // Buffered audio reaches the disk only at the close; a full disk shows there.
  if (std::fclose(wav.release()) != 0) {
    reason = "cannot write the intermediate file: " + std::string(std::strerror(errno));
    return false;
  }
  return true;
}
