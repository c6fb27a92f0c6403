#include "app/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <thread>
#include <type_traits>

#include "app/known_folders.h"
#include "app/latin1.h"

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kSeparator = "= ";

// UTF-8 to Latin-1, or nullopt when some character lies above 255 (or the
// text is not valid UTF-8, which Latin-1 could not represent faithfully).
std::optional<std::string> Utf8ToLatin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      out.push_back(static_cast<char>(((c & 0x03) << 6) | (text[i + 1] & 0x3F)));
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Like strtol on a 32-bit signed integer: white space, sign, digits, then
// anything. nullopt when no digits follow or the number does not fit.
std::optional<int32_t> ParseInt32(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
    return std::nullopt;
  return static_cast<int32_t>(value);
}

// A number key keeps the low 16 bits of the number.
void StoreNumber(std::string_view value, uint16_t& field) {
  if (const auto number = ParseInt32(value))
    field = static_cast<uint16_t>(static_cast<uint32_t>(*number));
}

// How one key's line fills its member and how the member is written back;
// `write` gives nothing for a line the file leaves out.
struct SettingsField {
  std::string_view key;
  void (*read)(std::string_view value, bool utf8, Settings& s);
  std::optional<std::string> (*write)(const Settings& s, bool utf8);
  std::string Settings::*text = nullptr;  // a text member: it decides the file's encoding
};

template <std::string Settings::*Member>
void ReadText(std::string_view value, bool utf8, Settings& s) {
  s.*Member = utf8 ? std::string(value) : Latin1ToUtf8(value);
}
template <std::string Settings::*Member>
std::optional<std::string> WriteText(const Settings& s, bool utf8) {
  return utf8 ? s.*Member : Utf8ToLatin1(s.*Member).value_or(std::string());
}

// Empty is the default and adds nothing.
template <std::string Settings::*Member>
std::optional<std::string> WriteTextWhenSet(const Settings& s, bool utf8) {
  if ((s.*Member).empty()) return std::nullopt;
  return WriteText<Member>(s, utf8);
}

template <uint16_t Settings::*Member>
void ReadNumber(std::string_view value, bool, Settings& s) {
  StoreNumber(value, s.*Member);
}
template <uint16_t Settings::*Member>
std::optional<std::string> WriteNumber(const Settings& s, bool) {
  return std::to_string(s.*Member);
}

// A switch is on for any number above zero.
template <bool Settings::*Member>
void ReadSwitch(std::string_view value, bool, Settings& s) {
  if (const auto number = ParseInt32(value)) s.*Member = *number > 0;
}
template <bool Settings::*Member>
std::optional<std::string> WriteSwitch(const Settings& s, bool) {
  return s.*Member ? "1" : "0";
}
// Off is the default and adds nothing, so files that never turned it on keep
// their lines.
template <bool Settings::*Member>
std::optional<std::string> WriteSwitchWhenOn(const Settings& s, bool) {
  if (!(s.*Member)) return std::nullopt;
  return "1";
}
// For a switch that is on unless turned off: a file that turned it off says so.
template <bool Settings::*Member>
std::optional<std::string> WriteSwitchWhenOff(const Settings& s, bool) {
  if (s.*Member) return std::nullopt;
  return "0";
}

// Copying tags is on for any number but zero: it is on unless turned off.
void ReadCopyTags(std::string_view value, bool, Settings& s) {
  if (const auto number = ParseInt32(value)) s.copyTags = *number != 0;
}

// The window's keys go out together, once the window has closed somewhere.
bool WindowPlaced(const Settings& s) { return s.windowX && s.windowY; }

template <uint16_t Settings::*Member>
std::optional<std::string> WriteWindowSize(const Settings& s, bool) {
  if (!WindowPlaced(s)) return std::nullopt;
  return std::to_string(s.*Member);
}

// A place on some desktop: far beyond any screen is left unset, so that the
// window's arithmetic on it cannot overflow.
template <std::optional<int32_t> Settings::*Member>
void ReadPosition(std::string_view value, bool, Settings& s) {
  constexpr int32_t kLimit = 1 << 20;
  if (const auto number = ParseInt32(value); number && *number >= -kLimit && *number <= kLimit) s.*Member = *number;
}
template <std::optional<int32_t> Settings::*Member>
std::optional<std::string> WritePosition(const Settings& s, bool) {
  if (!WindowPlaced(s)) return std::nullopt;
  return std::to_string(*(s.*Member));
}

// A count the Options dialog does not offer keeps the default.
void ReadLanes(std::string_view value, bool, Settings& s) {
  if (const auto number = ParseInt32(value); number && *number >= 1 && *number <= kMaxLanes)
    s.lanes = static_cast<uint16_t>(*number);
}
// Left out at the default, so that it follows the machine the file is used on.
std::optional<std::string> WriteLanes(const Settings& s, bool) {
  if (s.lanes == DefaultLanes()) return std::nullopt;
  return std::to_string(s.lanes);
}

// 0..2; anything else keeps the default. Written only when not the default.
void ReadCueGaps(std::string_view value, bool, Settings& s) {
  if (const auto number = ParseInt32(value); number && *number >= 0 && *number <= 2)
    s.cueGaps = static_cast<uint16_t>(*number);
}
std::optional<std::string> WriteCueGaps(const Settings& s, bool) {
  if (s.cueGaps == 0) return std::nullopt;
  return std::to_string(s.cueGaps);
}

// Encoder choices: a number in its range is kept, anything else leaves the
// value as it was; written only when it differs from the default, so files
// that never changed it keep their lines.
template <auto Member, uint32_t Low, uint32_t High>
void ReadRanged(std::string_view value, bool, Settings& s) {
  using Field = std::remove_reference_t<decltype(s.*Member)>;
  if (const auto number = ParseInt32(value);
      number && int64_t{*number} >= int64_t{Low} && int64_t{*number} <= int64_t{High})
    s.*Member = static_cast<Field>(*number);
}
template <auto Member>
std::optional<std::string> WriteUnlessDefault(const Settings& s, bool) {
  if (s.*Member == Settings{}.*Member) return std::nullopt;
  return std::to_string(+(s.*Member));
}
// Bit depths the WAV target writes: as the source, 16, 24 or 32 (float).
void ReadWavBits(std::string_view value, bool, Settings& s) {
  if (const auto number = ParseInt32(value); number && (*number == 0 || *number == 16 || *number == 24 || *number == 32))
    s.wavBits = static_cast<uint16_t>(*number);
}
// 0 (as the source) or a rate from 8000 to 96000 Hz.
void ReadLossyRate(std::string_view value, bool, Settings& s) {
  if (const auto number = ParseInt32(value); number && (*number == 0 || (*number >= 8000 && *number <= 96000)))
    s.lossyRate = static_cast<uint32_t>(*number);
}

// A device's limits: 0 is none.
void ReadMaxRate(std::string_view value, bool, Settings& s) {
  if (const auto number = ParseInt32(value);
      number && (*number == 0 || (*number >= int32_t{kMinLimitRate} && *number <= int32_t{kMaxLimitRate})))
    s.maxRate = static_cast<uint32_t>(*number);
}
void ReadMaxBits(std::string_view value, bool, Settings& s) {
  if (const auto number = ParseInt32(value); number && (*number == 0 || *number == 16 || *number == 24))
    s.maxBits = static_cast<uint16_t>(*number);
}

void ReadCoverSize(std::string_view value, bool, Settings& s) {
  if (const auto number = ParseInt32(value);
      number && (*number == 0 || (*number >= kMinCoverSize && *number <= kMaxCoverSize)))
    s.coverSize = static_cast<uint16_t>(*number);
}

// Loudness keys are written only when they do something, so files that never
// used them keep their lines.
void ReadLoudnessMode(std::string_view value, bool, Settings& s) {
  if (const auto number = ParseInt32(value); number && *number >= 0 && *number <= static_cast<int32_t>(LoudnessMode::Album))
    s.loudnessMode = static_cast<uint16_t>(*number);
}
void ReadNormalizeLufs(std::string_view value, bool, Settings& s) {
  // "-18" and "18" both mean -18 LUFS; 0 turns it off.
  if (const auto number = ParseInt32(value)) {
    // Wide enough for the magnitude of INT32_MIN.
    const int64_t magnitude = *number < 0 ? -int64_t{*number} : int64_t{*number};
    if (magnitude == 0 || (magnitude >= kMinNormalizeLufs && magnitude <= kMaxNormalizeLufs))
      s.normalizeLufs = static_cast<uint16_t>(magnitude);
  }
}
template <uint16_t Settings::*Member>
std::optional<std::string> WriteNumberWhenSet(const Settings& s, bool) {
  if (s.*Member == 0) return std::nullopt;
  return std::to_string(s.*Member);
}

// Audio CDs: an offset in samples within what any drive needs.
void ReadCdReadOffset(std::string_view value, bool, Settings& s) {
  constexpr int32_t kLimit = 2000;  // the reader's own limit
  if (const auto number = ParseInt32(value); number && *number >= -kLimit && *number <= kLimit)
    s.cdReadOffset = static_cast<int16_t>(*number);
}

namespace key = settings_key;

// Every key, in the order the file is written.
const SettingsField kFields[] = {
    {key::kOutputFolder, ReadText<&Settings::outputFolder>, WriteText<&Settings::outputFolder>,
     &Settings::outputFolder},
    {key::kExportFormat, ReadNumber<&Settings::exportFormat>, WriteNumber<&Settings::exportFormat>},
    {key::kSoundFont, ReadText<&Settings::soundFontPath>, WriteText<&Settings::soundFontPath>,
     &Settings::soundFontPath},
    {key::kAacBitRate, ReadNumber<&Settings::aacBitRate>, WriteNumber<&Settings::aacBitRate>},
    {key::kMp3BitRate, ReadNumber<&Settings::mp3BitRate>, WriteNumber<&Settings::mp3BitRate>},
    {key::kMp3Vbr, ReadSwitch<&Settings::mp3Vbr>, WriteSwitch<&Settings::mp3Vbr>},
    {key::kOggQuality, ReadNumber<&Settings::oggQuality>, WriteNumber<&Settings::oggQuality>},
    {key::kOpusBitRate, ReadNumber<&Settings::opusBitRate>, WriteNumber<&Settings::opusBitRate>},
    {key::kCopyTags, ReadCopyTags, WriteSwitch<&Settings::copyTags>},
    {key::kSizeX, ReadNumber<&Settings::windowWidthPercent>, WriteWindowSize<&Settings::windowWidthPercent>},
    {key::kSizeY, ReadNumber<&Settings::windowHeightPercent>, WriteWindowSize<&Settings::windowHeightPercent>},
    {key::kPositionX, ReadPosition<&Settings::windowX>, WritePosition<&Settings::windowX>},
    {key::kPositionY, ReadPosition<&Settings::windowY>, WritePosition<&Settings::windowY>},
    {key::kKeepGoing, ReadSwitch<&Settings::keepGoing>, WriteSwitchWhenOff<&Settings::keepGoing>},
    {key::kKeepFolders, ReadSwitch<&Settings::keepFolders>, WriteSwitchWhenOn<&Settings::keepFolders>},
    {key::kBesideSources, ReadSwitch<&Settings::besideSources>, WriteSwitchWhenOn<&Settings::besideSources>},
    {key::kLanes, ReadLanes, WriteLanes},
    {key::kCueGaps, ReadCueGaps, WriteCueGaps},
    {key::kCueAlwaysTracks, ReadSwitch<&Settings::cueAlwaysTracks>, WriteSwitchWhenOn<&Settings::cueAlwaysTracks>},
    // Encoder choices
    {key::kMp3VbrStep, ReadRanged<&Settings::mp3VbrStep, 0, kMaxMp3VbrStep>, WriteUnlessDefault<&Settings::mp3VbrStep>},
    {key::kFlacLevel, ReadRanged<&Settings::flacLevel, 0, kMaxFlacLevel>, WriteUnlessDefault<&Settings::flacLevel>},
    {key::kFlacVerify, ReadSwitch<&Settings::flacVerify>, WriteSwitchWhenOn<&Settings::flacVerify>},
    {key::kWavBits, ReadWavBits, WriteUnlessDefault<&Settings::wavBits>},
    {key::kOpusMode, ReadRanged<&Settings::opusMode, 0, 2>, WriteUnlessDefault<&Settings::opusMode>},
    {key::kOpusApplication, ReadRanged<&Settings::opusApplication, 0, 1>, WriteUnlessDefault<&Settings::opusApplication>},
    {key::kLossyRate, ReadLossyRate, WriteUnlessDefault<&Settings::lossyRate>},
    {key::kLossyMono, ReadSwitch<&Settings::lossyMono>, WriteSwitchWhenOn<&Settings::lossyMono>},
    {key::kMaxRate, ReadMaxRate, WriteUnlessDefault<&Settings::maxRate>},
    {key::kMaxBits, ReadMaxBits, WriteUnlessDefault<&Settings::maxBits>},
    {key::kMaxChannels, ReadRanged<&Settings::maxChannels, 0, kMaxLimitChannels>, WriteUnlessDefault<&Settings::maxChannels>},
    {key::kCoverSize, ReadCoverSize, WriteUnlessDefault<&Settings::coverSize>},
    {key::kCoverJpeg, ReadRanged<&Settings::coverJpegQuality, 0, 100>, WriteUnlessDefault<&Settings::coverJpegQuality>},
    {key::kId3v23, ReadSwitch<&Settings::id3v23>, WriteSwitchWhenOn<&Settings::id3v23>},
    {key::kCopySameFormat, ReadSwitch<&Settings::copySameFormat>, WriteSwitchWhenOn<&Settings::copySameFormat>},
    {key::kLossyToLossy, ReadRanged<&Settings::lossyToLossy, 0, 2>, WriteUnlessDefault<&Settings::lossyToLossy>},
    {key::kLoudness, ReadLoudnessMode, WriteNumberWhenSet<&Settings::loudnessMode>},
    {key::kNormalizeLufs, ReadNormalizeLufs, WriteNumberWhenSet<&Settings::normalizeLufs>},
    {key::kAlbumByFolder, ReadSwitch<&Settings::albumByFolder>, WriteSwitchWhenOn<&Settings::albumByFolder>},
    {key::kNamePattern, ReadText<&Settings::namePattern>, WriteTextWhenSet<&Settings::namePattern>, &Settings::namePattern},
    {key::kSkipUpToDate, ReadSwitch<&Settings::skipUpToDate>, WriteSwitchWhenOn<&Settings::skipUpToDate>},
    {key::kWritePlaylist, ReadSwitch<&Settings::writePlaylist>, WriteSwitchWhenOn<&Settings::writePlaylist>},
    {key::kPlaylistName, ReadText<&Settings::playlistName>, WriteTextWhenSet<&Settings::playlistName>,
     &Settings::playlistName},
    {key::kTrashSources, ReadSwitch<&Settings::trashSources>, WriteSwitchWhenOn<&Settings::trashSources>},
    // Audio CDs
    {key::kCdReadOffset, ReadCdReadOffset, WriteUnlessDefault<&Settings::cdReadOffset>},
    {key::kCdSecure, ReadSwitch<&Settings::cdSecure>, WriteSwitchWhenOn<&Settings::cdSecure>},
    {key::kCdLookup, ReadSwitch<&Settings::cdLookup>, WriteSwitchWhenOn<&Settings::cdLookup>},
    // The dialog on any screen
    {key::kWindowWidth, ReadNumber<&Settings::windowWidth>, WriteNumberWhenSet<&Settings::windowWidth>},
    {key::kWindowHeight, ReadNumber<&Settings::windowHeight>, WriteNumberWhenSet<&Settings::windowHeight>},
    {key::kSourceFolder, ReadText<&Settings::sourceFolder>, WriteTextWhenSet<&Settings::sourceFolder>,
     &Settings::sourceFolder},
    {key::kSoundFontFolder, ReadText<&Settings::soundFontFolder>, WriteTextWhenSet<&Settings::soundFontFolder>,
     &Settings::soundFontFolder},
    // Audio CDs, further
    {key::kCdCoverArt, ReadSwitch<&Settings::cdCoverArt>, WriteSwitchWhenOn<&Settings::cdCoverArt>},
    {key::kCdDriveOffsets, ReadText<&Settings::cdDriveOffsets>, WriteTextWhenSet<&Settings::cdDriveOffsets>,
     &Settings::cdDriveOffsets},
    {key::kCdKeepPreEmphasis, ReadSwitch<&Settings::cdKeepPreEmphasis>, WriteSwitchWhenOn<&Settings::cdKeepPreEmphasis>},
    // The dialog's standing answer to existing outputs
    {key::kExistingFiles, ReadRanged<&Settings::existingFiles, 0, 3>, WriteUnlessDefault<&Settings::existingFiles>},
};

void ApplyLine(std::string_view line, bool utf8, Settings& s) {
  const size_t separator = line.find(kSeparator);
  if (separator == std::string_view::npos) return;
  const std::string_view value = line.substr(separator + kSeparator.size());
  // A key counts only before the separator: a value (a path holding
  // "[Output folder]") is never taken for a key. Every key there applies.
  const std::string_view keys = line.substr(0, separator);
  for (const SettingsField& field : kFields)
    if (keys.find(field.key) != std::string_view::npos) field.read(value, utf8, s);
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t point = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) length = 3;
    else if (c >= 0xF0 && c <= 0xF4) length = 4;
    else return false;
    point = c & (0x7F >> length);
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    if ((length == 3 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
        (length == 4 && (point < 0x10000 || point > 0x10FFFF)))
      return false;
    i += length;
  }
  return true;
}

void Warn(std::string* warning, const std::filesystem::path& file, const std::string& why) {
  if (warning != nullptr) *warning = file.string() + " " + why + "; the default settings are used";
}

std::string Line(std::string_view key, std::string_view value) {
  std::string line(key);
  line += " = ";
  line += value;
  line += "\r\n";
  return line;
}

}  // namespace

uint16_t DefaultLanes() {
  // 0 when the system cannot say.
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<uint16_t>(std::clamp<unsigned>(cores, 1, kMaxLanes));
}

std::vector<std::string_view> SettingsKeys() {
  std::vector<std::string_view> keys;
  for (const SettingsField& field : kFields) keys.push_back(field.key);
  return keys;
}

Settings DefaultSettings(std::string musicFolder) {
  Settings s;
  s.lanes = DefaultLanes();
  s.outputFolder = std::move(musicFolder);
  s.aacBitRate = kDefaultAacBitRate;
  s.mp3BitRate = kDefaultMp3BitRate;
  s.mp3Vbr = kDefaultMp3Vbr;
  s.oggQuality = kDefaultOggQuality;
  s.opusBitRate = kDefaultOpusBitRate;
  s.windowWidthPercent = kDefaultWindowWidthPercent;
  s.windowHeightPercent = kDefaultWindowHeightPercent;
  s.exportFormat = kDefaultExportFormat;
  s.copyTags = kDefaultCopyTags;
  return s;
}

void ApplySettingsText(std::string_view bytes, Settings& settings) {
  const bool marked = bytes.starts_with(kUtf8Bom);
  if (marked) bytes.remove_prefix(kUtf8Bom.size());
  const bool utf8 = marked || IsValidUtf8(bytes);
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    ApplyLine(line, utf8, settings);
  }
}

std::string FormatSettingsText(const Settings& s) {
  // Latin-1 keeps files that older copies wrote byte for byte the same; a
  // character beyond it would be lost there, so such files go to UTF-8.
  bool utf8 = false;
  for (const SettingsField& field : kFields)
    if (field.text != nullptr && !Utf8ToLatin1(s.*field.text)) utf8 = true;
  std::string out;
  if (utf8) out += kUtf8Bom;
  for (const SettingsField& field : kFields)
    if (const std::optional<std::string> value = field.write(s, utf8)) out += Line(field.key, *value);
  return out;
}

Settings LoadSettingsFile(const std::filesystem::path& file, std::string musicFolder, std::string* warning) {
  Settings s = DefaultSettings(std::move(musicFolder));
  // Non-blocking, so a FIFO cannot hold the program up; only a regular file
  // of a sensible size is read.
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno != ENOENT) Warn(warning, file, std::string("cannot be read: ") + std::strerror(errno));
    return s;
  }
  struct stat info {};
  std::string bytes;
  std::string problem;
  if (fstat(fd, &info) != 0) problem = std::string("cannot be read: ") + std::strerror(errno);
  else if (!S_ISREG(info.st_mode)) problem = "is not a regular file";
  else if (static_cast<uint64_t>(info.st_size) > kMaxSettingsFileBytes) problem = "is too large";
  if (problem.empty()) {
    // Read one byte past the limit: a file that grew meanwhile is refused too.
    bytes.resize(kMaxSettingsFileBytes + 1);
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        problem = std::string("cannot be read: ") + std::strerror(errno);
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    if (problem.empty() && got > kMaxSettingsFileBytes) problem = "is too large";
  }
  close(fd);
  if (!problem.empty()) {
    Warn(warning, file, problem);
    return s;
  }
  ApplySettingsText(bytes, s);
  return s;
}

bool SaveSettingsFile(const std::filesystem::path& file, const Settings& settings) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const std::string text = FormatSettingsText(settings);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return static_cast<bool>(out);
}

Settings LoadUserSettings(std::string* warning) {
  return LoadSettingsFile(GetSettingsFolder() / kSettingsFileName, QueryKnownFolder(KnownFolder::Music).string(),
                          warning);
}

bool SaveUserSettings(const Settings& settings) {
  return SaveSettingsFile(GetSettingsFolder() / kSettingsFileName, settings);
}
