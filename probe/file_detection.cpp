#include "probe/file_detection.h"

#include <algorithm>
#include <cctype>
#include <cstring>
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

// The kinds of source the program reads with readers of its own.
enum class OwnKind { None, Vorbis, Flac, Midi, CdTrack };

// The file name's last extension, lower-case ("" without one).
std::string LastExtension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

OwnKind KindOfName(const std::filesystem::path& path) {
  const std::string extension = LastExtension(path);
  if (extension == "ogg" || extension == "oga") return OwnKind::Vorbis;
  if (extension == "flac") return OwnKind::Flac;
  if (extension == "mid" || extension == "midi") return OwnKind::Midi;
  if (extension == "cda") return OwnKind::CdTrack;
  return OwnKind::None;
}

// What the file's first bytes say, for the kinds with a reader of their own;
// None for everything else (the media layer's probe decides those).
OwnKind KindOfContent(const std::filesystem::path& path) {
  constexpr size_t kPrefix = 64;
  constexpr size_t kVorbisIdentOffset = 28;  // first page header with one lacing value
  FileHandle file = OpenSourceFile(path);
  if (!file) return OwnKind::None;
  const std::optional<uint64_t> length = SourceLength(file.get());
  if (!length) return OwnKind::None;
  uint8_t head[kPrefix] = {};
  const size_t got = static_cast<size_t>(std::min<uint64_t>(*length, kPrefix));
  if (!ReadAt(file.get(), 0, head, got)) return OwnKind::None;
  const auto at = [&](size_t offset, std::string_view tag) {
    return offset + tag.size() <= got && std::memcmp(head + offset, tag.data(), tag.size()) == 0;
  };
  if (at(0, "RIFF") && at(8, "CDDA")) return OwnKind::CdTrack;
  if (at(0, "OggS") && at(kVorbisIdentOffset, "\x01vorbis")) return OwnKind::Vorbis;
  if (at(0, "MThd")) return OwnKind::Midi;
  if (FlacSignatureOffset(file.get(), *length)) return OwnKind::Flac;
  return OwnKind::None;
}

void PrepareForKind(FileEntry& entry, OwnKind kind) {
  switch (kind) {
    case OwnKind::Vorbis:
      entry.bitRateMode = kBitRateModeVariable;
      entry.format = ToInt(AudioFormat::Ogg);
      break;
    case OwnKind::Flac:
      entry.bitRateMode = kBitRateModeVariable;
      entry.format = ToInt(AudioFormat::Flac);
      break;
    case OwnKind::Midi:
      entry.format = ToInt(AudioFormat::Midi);
      entry.bitRateMode = kBitRateModeNone;
      entry.decoder = SourceDecoder::Midi;
      break;
    case OwnKind::CdTrack:
      entry.format = ToInt(AudioFormat::Cda);
      entry.bitRateMode = kBitRateModeConstant;
      entry.decoder = SourceDecoder::CdAudio;
      break;
    case OwnKind::None: break;
  }
}

// The reader of `kind`; false when it refuses the file.
bool RunReader(FileEntry& entry, OwnKind kind) {
  switch (kind) {
    case OwnKind::Vorbis: return ReadVorbisHeader(entry);
    case OwnKind::Flac: return ReadFlacHeader(entry);
    // The MIDI reader lists any file it is given: only a file that begins
    // like one goes to it.
    case OwnKind::Midi: return KindOfContent(entry.path) == OwnKind::Midi && ReadMidiInfo(entry);
    case OwnKind::CdTrack: return ReadCdTrackFile(entry);
    case OwnKind::None: return false;
  }
  return false;
}

// Accepts any non-empty regular file; the media layer decides later whether
// it is audio.
bool GeneralCheck(FileEntry& entry) {
  const std::optional<uint64_t> length = RegularFileLength(entry.path);
  if (!length) return false;
  entry.fileSize = *length;
  if (entry.fileSize == 0) return false;
  if (entry.decoder == SourceDecoder::None) entry.decoder = SourceDecoder::MediaLayer;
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
  // The name's last extension picks a reader; when that reader refuses the
  // file (or the name picks none), its first bytes may pick another one.
  const OwnKind byName = KindOfName(entry.path);
  PrepareForKind(entry, byName);
  bool recognised = byName != OwnKind::None && RunReader(entry, byName);
  if (!recognised) {
    const OwnKind byContent = KindOfContent(entry.path);
    if (byContent != OwnKind::None && byContent != byName) {
      entry.decoder = SourceDecoder::None;
      entry.format = ToInt(AudioFormat::None);
      entry.bitRateMode = kBitRateModeNone;
      PrepareForKind(entry, byContent);
      recognised = RunReader(entry, byContent);
    }
  }
  if (!recognised) {
    // Nothing of the program's own: the media layer decides, without the
    // name's format.
    entry.decoder = SourceDecoder::None;
    if (byName != OwnKind::None) entry.format = ToInt(AudioFormat::None);
  }

  DetectionRoute result = DetectionRoute::Refused;
  if (recognised) {
    result = DetectionRoute::Reader;
  } else if (GeneralCheck(entry)) {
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

std::unique_ptr<FileEntry> AddFile(const std::filesystem::path& path) {
  auto entry = std::make_unique<FileEntry>();
  entry->path = path;
  entry->name = ExtractBaseName(path);

  DetectionRoute route = DetectionRoute::Refused;
  if (!DetectSource(*entry, &route)) return nullptr;
  if (entry->decoder == SourceDecoder::MediaLayer) {
    const bool readable = ProbeWithMediaLayer(*entry);
    // A file that only passed the general check and that the media layer
    // cannot read as audio (a text file, an image) would only fail the run.
    if (!readable && route == DetectionRoute::GeneralCheck) return nullptr;
  }
  CompleteDerivedValues(*entry);
  return entry;
}
