#include "probe/file_detection.h"

#include <optional>
#include <string_view>

#include "probe/header_readers.h"
#include "probe/media_probe.h"
#include "probe/midi_reader.h"
#include "probe/numeric.h"
#include "probe/source_file.h"

namespace {

constexpr char kSeparator = '/';
constexpr double kSecondsPerMinute = 60.0;
constexpr double kBytesPerMegabyte = 1024.0 * 1024.0;
// Without a sample width the PCM size assumes 16-bit samples.
constexpr uint32_t kDefaultPcmBytesPerSample = 2;

bool PathContains(const FileEntry& entry, std::string_view text) {
  return entry.path.native().find(text) != std::string::npos;
}

// Accepts any non-empty regular file; the media layer decides later whether
// it is audio.
bool GeneralCheck(FileEntry& entry) {
  const std::optional<uint64_t> length = RegularFileLength(entry.path);
  if (!length) return false;
  entry.fileSize = *length;
  if (entry.fileSize == 0) return false;
  if (entry.decoder == SourceDecoder::None) entry.decoder = SourceDecoder::MediaFoundation;
  return true;
}

}  // namespace

std::string ExtractBaseName(const std::filesystem::path& path) {
  const std::string& text = path.native();
  const size_t slash = text.rfind(kSeparator);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = text.rfind('.');
  // A dot in a folder name is no extension.
  const size_t end = dot != std::string::npos && dot >= start ? dot : text.size();
  return text.substr(start, end - start);
}

bool DetectSource(FileEntry& entry, DetectionRoute* route) {
  entry.decoder = SourceDecoder::None;
  bool readerCalled = true;
  bool recognised = false;
  if (PathContains(entry, ".ogg")) {
    entry.bitRateMode = kBitRateModeVariable;
    entry.format = ToInt(AudioFormat::Ogg);
    recognised = ReadVorbisHeader(entry);
  } else if (PathContains(entry, ".flac")) {
    entry.bitRateMode = kBitRateModeVariable;
    entry.format = ToInt(AudioFormat::Flac);
    recognised = ReadFlacHeader(entry);
  } else if (PathContains(entry, ".mid")) {  // also ".midi"
    entry.format = ToInt(AudioFormat::Midi);
    entry.bitRateMode = kBitRateModeNone;
    entry.decoder = SourceDecoder::Midi;
    recognised = ReadMidiInfo(entry);
  } else if (PathContains(entry, ".cda")) {
    entry.format = ToInt(AudioFormat::Cda);
    entry.bitRateMode = kBitRateModeConstant;
    entry.decoder = SourceDecoder::CdAudio;
    recognised = ReadCdTrackFile(entry);
  } else {
    readerCalled = false;
  }

  DetectionRoute result = DetectionRoute::Refused;
  if (readerCalled && recognised) {
    result = DetectionRoute::Reader;
  } else if (GeneralCheck(entry)) {
    // The name's format stays until the media probe says otherwise.
    result = DetectionRoute::GeneralCheck;
  }
  if (route != nullptr) *route = result;
  return result != DetectionRoute::Refused;
}

void CompleteDerivedValues(FileEntry& entry) {
  const double duration = entry.duration;
  if (entry.bitRate == 0 && duration != 0.0) entry.bitRate = AverageBitRate(entry.fileSize, duration);

  entry.dataRate = duration != 0.0 ? static_cast<double>(entry.fileSize) / duration *
                                         kSecondsPerMinute / kBytesPerMegabyte
                                   : 0.0;

  const uint32_t bytesPerSample =
      entry.bitsPerSample != 0 ? entry.bitsPerSample / 8u : kDefaultPcmBytesPerSample;
  // Bytes per second of the same audio as PCM, 32 bits wide like a WAV
  // header's byte rate.
  const uint32_t pcmBytesPerSecond =
      static_cast<uint32_t>(entry.channels) * bytesPerSample * entry.sampleRate;
  const uint64_t pcmSize = SaturatingTruncate<uint64_t>(pcmBytesPerSecond * duration);

  const double compression =
      pcmSize != 0 ? (1.0 - static_cast<double>(entry.fileSize) / static_cast<double>(pcmSize)) * 100.0
                   : -1.0;
  // A file no smaller than its PCM (or one without PCM properties) shows "-".
  entry.compression = compression < 0.0 ? 0.0 : compression;
}

std::unique_ptr<FileEntry> AddFile(const std::filesystem::path& path, ConverterContext* context) {
  auto entry = std::make_unique<FileEntry>();
  entry->path = path;
  entry->name = ExtractBaseName(path);
  entry->context = context;

  DetectionRoute route = DetectionRoute::Refused;
  if (!DetectSource(*entry, &route)) return nullptr;
  if (entry->decoder == SourceDecoder::MediaFoundation) {
    const bool readable = ProbeWithMediaFoundation(*entry);
    // A file that only passed the general check and that the media layer
    // cannot read as audio (a text file, an image) would only fail the run.
    if (!readable && route == DetectionRoute::GeneralCheck) return nullptr;
  }
  CompleteDerivedValues(*entry);
  return entry;
}
