#include "probe/media_probe.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "app/diagnostics.h"
#include "codecs/dsd_pcm.h"
#include "probe/header_readers.h"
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
    case media::Subtype::WavPack: return AudioFormat::WavPack;
    case media::Subtype::AiffPcm: return AudioFormat::Aiff;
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

std::string ShortCodecName(const std::string& codec) {
  // "adpcm_ms" -> "ADPCM", "opus" -> "OPUS": the family, which fits a badge.
  std::string name = codec.substr(0, codec.find('_'));
  constexpr size_t kMaxBadgeLetters = 5;
  if (name.size() > kMaxBadgeLetters) name.resize(kMaxBadgeLetters);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name;
}

namespace {

struct ProbeValues {
  int64_t duration = 0;  // 100 ns units
  int64_t totalSize = 0;
  std::optional<int64_t> bitRate;     // the stream's own, bits per second
  std::optional<int64_t> audioBytes;  // the file from its first audio packet on
  uint32_t sampleRate = 0;
  uint16_t bits = 0;
  uint16_t channels = 0;
  AudioFormat format = AudioFormat::None;
};

// Whatever the layer reported, however far it got.
void Store(FileEntry& entry, const ProbeValues& values) {
  entry.duration = static_cast<double>(values.duration) / static_cast<double>(media::kTicksPerSecond);
  // Audio data only: the stream's own rate, else its bytes over the
  // duration; tags and cover pictures do not count.
  if (values.bitRate && *values.bitRate > 0 && *values.bitRate <= UINT32_MAX) {
    entry.bitRate = static_cast<uint32_t>(*values.bitRate);
  } else {
    const int64_t bytes = values.audioBytes.value_or(values.totalSize);
    entry.bitRate = AverageBitRate(static_cast<uint64_t>(bytes < 0 ? 0 : bytes), entry.duration);
  }
  entry.format = ToInt(values.format);
  // For a FLAC file the header reader's STREAMINFO values and the file
  // length stand; FLAC in another container (Matroska) had no reader.
  if (values.format != AudioFormat::Flac || entry.sampleRate == 0) {
    entry.sampleRate = values.sampleRate;
    entry.bitsPerSample = values.bits;
    entry.fileSize = static_cast<uint64_t>(values.totalSize < 0 ? 0 : values.totalSize);
    entry.channels = values.channels;
  }
}

// PCM in Matroska is no WAV file: the container names it, as its EBML
// header says. A DSD stream shows its own rate and width, not those of the
// PCM FFmpeg decodes it to.
void NameByContainer(const media::SourceReader& reader, const media::MediaType& native, FileEntry& entry,
                     ProbeValues& values) {
  const bool pcm = native.subtype == media::Subtype::Pcm || native.subtype == media::Subtype::Float;
  if (pcm && reader.ContainerName().starts_with("matroska")) {
    values.format = AudioFormat::None;
    entry.codecName = MatroskaDocType(entry.path) == "webm" ? "WEBM" : "MKA";
  }
  if (IsDsdCodec(reader.CodecName())) {
    constexpr uint32_t kDsdBitsPerPcmSample = 8;  // FFmpeg's PCM rate is the DSD rate over 8
    values.sampleRate *= kDsdBitsPerPcmSample;
    values.bits = 1;
  }
}

}  // namespace

bool ProbeWithMediaLayer(FileEntry& entry) {
  entry.bitRateMode = kBitRateModeNone;
  ProbeValues values;

  std::string error;
  std::unique_ptr<media::SourceReader> reader = media::SourceReader::Open(entry.path, &error);
  if (!reader) {
    // Diagnostics only: the file's row says enough to the user.
    Diagnose(DiagnosticLevel::Info, "Error opening input file: " + error);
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
  // Any WAV container is WAV (float, ADPCM...), any Vorbis stream OGG; a codec
  // outside the table shows its own short name.
  if (reader->ContainerName() == "wav" || reader->ContainerName() == "w64") values.format = AudioFormat::Wav;
  if (native.subtype == media::Subtype::Vorbis) values.format = AudioFormat::Ogg;
  // AIFF holds big-endian PCM (or, as AIFF-C, other codecs): the container names it.
  if (reader->ContainerName() == "aiff") values.format = AudioFormat::Aiff;
  entry.codecName.clear();
  if (values.format == AudioFormat::None) entry.codecName = ShortCodecName(reader->CodecName());
  NameByContainer(*reader, native, entry, values);
  values.bitRate = reader->StreamBitRate();
  if (!values.bitRate) values.audioBytes = reader->AudioDataBytes();
  Store(entry, values);
  return true;
}
