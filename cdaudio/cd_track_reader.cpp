#include "cdaudio/cd_track_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "codecs/stage_job.h"
#include "cdaudio/cd_drive_opener.h"
#include "cdaudio/disc_toc.h"
#include "cdaudio/mmc_commands.h"
#include "codecs/wav_writer.h"
#include "probe/file_entry.h"

namespace {

constexpr uint32_t kCdSampleRate = 44100;
constexpr uint16_t kCdChannels = 2;
constexpr uint16_t kCdBitsPerSample = 16;
constexpr uint32_t kReadBufferBytes = kCdSectorsPerRead * kCdSectorBytes;
constexpr int64_t kWarmUpSectors = int64_t{kCdWarmUpReads} * kCdSectorsPerRead;
// No disc holds a track this long; a claimed length beyond it is no track.
constexpr int64_t kMaxTrackSectors = int64_t{75} * 60 * 60 * 24;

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

bool ReadCdTrack(const StageJob& job) {
  std::string reason;
  return ReadCdTrack(job, reason);
}

bool ReadCdTrack(const StageJob& job, std::string& reason) {
  const FileEntry& entry = *job.entry;

  // The sectors the table of contents (or the track file) gives.
  const int64_t sectorCount = entry.cdSectorCount;
  if (sectorCount > kMaxTrackSectors) {
    reason = "the CD track is longer than any disc holds";
    return false;
  }

  const std::unique_ptr<ScsiTransport> drive = OpenCdDrive({entry.cdDevice, entry.path});
  if (!drive) {
    reason = entry.cdDevice.empty() ? "no CD drive found" : "cannot open the CD drive " + entry.cdDevice;
    return false;
  }

  WavWriter wav;
  wav.MeasureWith(job.loudness);
  wav.PublishTo(job.growing);
  if (!wav.Begin(job.intermediatePath, PcmFormatBlock(kCdChannels, kCdSampleRate, kCdBitsPerSample))) {
    reason = wav.Error();
    return false;
  }

  const std::unique_ptr<uint8_t[]> storage(new (std::nothrow) uint8_t[kReadBufferBytes]);
  if (!storage) {
    reason = "out of memory";
    return false;
  }
  const std::span<uint8_t> buffer(storage.get(), kReadBufferBytes);

  const int64_t reads = (sectorCount + kCdSectorsPerRead - 1) / kCdSectorsPerRead;

  bool preparedHere = false;
  bool& prepared = job.cdDrivePrepared != nullptr ? *job.cdDrivePrepared : preparedHere;
  if (!std::exchange(prepared, true)) {
    PrepareDrive(*drive, entry.cdStartSector, buffer);
  }

  int64_t block = entry.cdStartSector;
  for (int64_t i = 0; i < reads; ++i) {
    job.Report(static_cast<uint32_t>(kFirstStageEnd * static_cast<uint64_t>(i) / static_cast<uint64_t>(reads)));

    const auto count = static_cast<uint32_t>(
        std::min<int64_t>(kCdSectorsPerRead, sectorCount - i * kCdSectorsPerRead));
    const std::span<uint8_t> sectors = buffer.first(std::size_t{count} * kCdSectorBytes);
    int64_t badBlock = 0;
    if (!ReadSectors(*drive, block, count, sectors, badBlock)) {
      reason = "cannot read sector " + std::to_string(badBlock) + " of the disc (at " +
               FramesText(badBlock - entry.cdStartSector) + " in the track)";
      return false;
    }
    if (!wav.Write(sectors.data(), sectors.size())) {
      reason = wav.Error();
      return false;
    }
    // The current read and write finish before a cancel is honoured; the
    // file then holds what was read, its sizes patched.
    if (job.Canceled()) break;
    block += count;
  }

  // Buffered audio reaches the disk only at the close; a full disk shows there.
  if (!wav.Finish()) {
    reason = wav.Error();
    return false;
  }
  return true;
}
