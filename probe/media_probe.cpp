#include "probe/media_probe.h"

#include <cstdio>
#include <memory>
#include <string>

#include "probe/file_entry.h"
#include "probe/numeric.h"

AudioFormat FormatOfSubtype(std::optional<media::Subtype> subtype) {
  if (!subtype) return AudioFormat::None;
  switch (*subtype) {
    case media::Subtype::Aac: return AudioFormat::Aac;
    case media::Subtype::Mp3: return AudioFormat::Mp3;
    case media::Subtype::Flac: return AudioFormat::Flac;
    case media::Subtype::Alac: return AudioFormat::Alac;
    case media::Subtype::Opus: return AudioFormat::Opus;
    case media::Subtype::Pcm: return AudioFormat::Wav;
    case media::Subtype::WmAudioV8:
    case media::Subtype::WmAudioV9: return AudioFormat::Wma;
    case media::Subtype::None:
    case media::Subtype::Float:
    case media::Subtype::Vorbis:
    case media::Subtype::Other: return AudioFormat::None;
  }
  return AudioFormat::None;
}

namespace {

struct ProbeValues {
  int64_t duration = 0;  // 100 ns units
  int64_t totalSize = 0;
  uint32_t sampleRate = 0;
  uint16_t bits = 0;
  uint16_t channels = 0;
  AudioFormat format = AudioFormat::None;
};

// Whatever the layer reported, however far it got.
void Store(FileEntry& entry, const ProbeValues& values) {
  entry.duration = static_cast<double>(values.duration) / static_cast<double>(media::kTicksPerSecond);
  // The average over the whole file, tags included.
  entry.bitRate = AverageBitRate(static_cast<uint64_t>(values.totalSize < 0 ? 0 : values.totalSize),
                                 entry.duration);
  entry.format = ToInt(values.format);
  // For FLAC the header reader's STREAMINFO values and the file length stand.
  if (values.format != AudioFormat::Flac) {
    entry.sampleRate = values.sampleRate;
    entry.bitsPerSample = values.bits;
    entry.fileSize = static_cast<uint64_t>(values.totalSize < 0 ? 0 : values.totalSize);
    entry.channels = values.channels;
  }
}

}  // namespace

bool ProbeWithMediaFoundation(FileEntry& entry) {
  entry.bitRateMode = kBitRateModeNone;
  ProbeValues values;

  std::string error;
  std::unique_ptr<media::SourceReader> reader = media::SourceReader::Open(entry.path, &error);
  if (!reader) {
    // Standard output only: the user sees nothing, the file's row says enough.
    std::printf("Error opening input file: %s\n", error.c_str());
    Store(entry, values);
    return false;
  }

  if (const std::optional<int64_t> duration = reader->Duration(); duration && *duration > 0) {
    values.duration = *duration;
  }
  if (const std::optional<bool> variable = reader->IsVariableBitRate()) {
    entry.bitRateMode = *variable ? kBitRateModeVariable : kBitRateModeConstant;
  }
  if (const std::optional<int64_t> size = reader->TotalFileSize()) values.totalSize = *size;

  media::MediaType native;
  if (reader->GetNativeMediaType(native)) {
    native.GetUInt32(media::Attribute::SamplesPerSecond, values.sampleRate);
    uint32_t wide = 0;
    if (native.GetUInt32(media::Attribute::ValidBitsPerSample, wide)) {
      values.bits = static_cast<uint16_t>(wide & 0xFFFF);
    }
    wide = 0;
    if (native.GetUInt32(media::Attribute::NumChannels, wide)) {
      values.channels = static_cast<uint16_t>(wide & 0xFFFF);
    }
    values.format = FormatOfSubtype(native.subtype);
  }
  Store(entry, values);
  return true;
}
