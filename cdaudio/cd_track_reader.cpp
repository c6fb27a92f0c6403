#include "cdaudio/cd_track_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <span>

#include "app/converter_context.h"
#include "cdaudio/cd_drive_opener.h"
#include "cdaudio/mmc_commands.h"
#include "engine/progress.h"
#include "probe/file_entry.h"

namespace {

constexpr uint32_t kCdFramesPerSecond = 75;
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
  ConverterContext* context = entry.context;
  if (context == nullptr) return false;

  // The track file's length in frames, one sector each; a length that no
  // WAV header can hold is refused rather than written with a wrapped size.
  const double frames = entry.duration * kCdFramesPerSecond;
  if (!std::isfinite(frames) || frames < 0 || frames > static_cast<double>(kMaxTrackSectors)) {
    return false;
  }
  const auto sectorCount = static_cast<int64_t>(std::llround(frames));
  if (sectorCount > kMaxTrackSectors) return false;

  const std::unique_ptr<ScsiTransport> drive = OpenCdDrive(entry.path);
  if (!drive) return false;

  FileHandle wav(std::fopen(context->tempWavPath.c_str(), "wb"));
  if (!wav) return false;
  const auto dataBytes = static_cast<uint32_t>(sectorCount * kCdSectorBytes);
  const auto header = MakeCdWavHeader(dataBytes);
  if (std::fwrite(header.data(), 1, header.size(), wav.get()) != header.size()) return false;

  const std::unique_ptr<uint8_t[]> storage(new (std::nothrow) uint8_t[kReadBufferBytes]);
  if (!storage) return false;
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
    if (!SendScsiCommand(*drive, MakeReadCdCdb(static_cast<int32_t>(block), count), sectors)) {
      return false;
    }
    if (std::fwrite(sectors.data(), 1, sectors.size(), wav.get()) != sectors.size()) return false;
    // The current read and write finish before a cancel is honoured.
    if (context->runState == RunState::CancelRequested) return true;
    block += count;
  }

  // Buffered audio reaches the disk only at the close; a full disk shows there.
  return std::fclose(wav.release()) == 0;
}
