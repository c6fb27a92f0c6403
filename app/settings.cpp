#include "app/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <thread>

#include "app/converter_context.h"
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

void ApplyLine(std::string_view line, bool utf8, AppSettings& s) {
  const size_t separator = line.find(kSeparator);
  if (separator == std::string_view::npos) return;
  const std::string_view value = line.substr(separator + kSeparator.size());
  const auto has = [line](std::string_view key) { return line.find(key) != std::string_view::npos; };
  const auto text = [&] { return utf8 ? std::string(value) : Latin1ToUtf8(value); };

  // Every key found in the line applies, as in the file's own reader.
  if (has(settings_key::kOutputFolder)) s.outputFolder = text();
  if (has(settings_key::kExportFormat)) StoreNumber(value, s.exportFormat);
  if (has(settings_key::kSoundFont)) s.soundFontPath = text();
  if (has(settings_key::kAacBitRate)) StoreNumber(value, s.aacBitRate);
  if (has(settings_key::kMp3BitRate)) StoreNumber(value, s.mp3BitRate);
  if (has(settings_key::kMp3Vbr)) {
    if (const auto number = ParseInt32(value)) s.mp3Vbr = *number > 0 ? 1 : 0;
  }
  if (has(settings_key::kOggQuality)) StoreNumber(value, s.oggQuality);
  if (has(settings_key::kOpusBitRate)) StoreNumber(value, s.opusBitRate);
  if (has(settings_key::kKeepFolders)) {
    if (const auto number = ParseInt32(value)) s.keepFolders = *number > 0 ? 1 : 0;
  }
  if (has(settings_key::kCopyTags)) {
    if (const auto number = ParseInt32(value)) s.copyTags = *number != 0;
  }
  if (has(settings_key::kSizeX)) StoreNumber(value, s.windowWidthPercent);
  if (has(settings_key::kSizeY)) StoreNumber(value, s.windowHeightPercent);
  if (has(settings_key::kPositionX)) {
    if (const auto number = ParseInt32(value)) s.windowX = *number;
  }
  if (has(settings_key::kPositionY)) {
    if (const auto number = ParseInt32(value)) s.windowY = *number;
  }
  if (has(settings_key::kKeepGoing)) {
    if (const auto number = ParseInt32(value)) s.keepGoing = *number > 0 ? 1 : 0;
  }
  if (has(settings_key::kLanes)) {
    // A count the Options dialog does not offer keeps the default.
    if (const auto number = ParseInt32(value); number && *number >= 1 && *number <= kMaxLanes)
      s.lanes = static_cast<uint16_t>(*number);
  }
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

void Warn(const std::filesystem::path& file, const std::string& why) {
  std::fprintf(stderr, "warning: %s %s; the default settings are used\n", file.c_str(), why.c_str());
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

AppSettings DefaultSettings(std::string musicFolder) {
  AppSettings s;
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

void ApplySettingsText(std::string_view bytes, AppSettings& settings) {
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

std::string FormatSettingsText(const AppSettings& s) {
  const auto folder = Utf8ToLatin1(s.outputFolder);
  const auto soundFont = Utf8ToLatin1(s.soundFontPath);
  // Latin-1 keeps files that older copies wrote byte for byte the same; a
  // character beyond it would be lost there, so such files go to UTF-8.
  const bool utf8 = !folder || !soundFont;
  std::string out;
  if (utf8) out += kUtf8Bom;
  out += Line(settings_key::kOutputFolder, utf8 ? s.outputFolder : *folder);
  out += Line(settings_key::kExportFormat, std::to_string(s.exportFormat));
  out += Line(settings_key::kSoundFont, utf8 ? s.soundFontPath : *soundFont);
  out += Line(settings_key::kAacBitRate, std::to_string(s.aacBitRate));
  out += Line(settings_key::kMp3BitRate, std::to_string(s.mp3BitRate));
  out += Line(settings_key::kMp3Vbr, s.mp3Vbr != 0 ? "1" : "0");
  out += Line(settings_key::kOggQuality, std::to_string(s.oggQuality));
  out += Line(settings_key::kOpusBitRate, std::to_string(s.opusBitRate));
  out += Line(settings_key::kCopyTags, s.copyTags ? "1" : "0");
  if (s.windowX && s.windowY) {
    out += Line(settings_key::kSizeX, std::to_string(s.windowWidthPercent));
    out += Line(settings_key::kSizeY, std::to_string(s.windowHeightPercent));
    out += Line(settings_key::kPositionX, std::to_string(*s.windowX));
    out += Line(settings_key::kPositionY, std::to_string(*s.windowY));
  }
  // Off is the default and adds nothing, so such files keep their lines.
  if (s.keepGoing != 0) out += Line(settings_key::kKeepGoing, "1");
  if (s.keepFolders != 0) out += Line(settings_key::kKeepFolders, "1");
  // Left out at the default, so that it follows the machine the file is used on.
  if (s.lanes != DefaultLanes()) out += Line(settings_key::kLanes, std::to_string(s.lanes));
  return out;
}

AppSettings LoadSettingsFile(const std::filesystem::path& file, std::string musicFolder) {
  AppSettings s = DefaultSettings(std::move(musicFolder));
  // Non-blocking, so a FIFO cannot hold the program up; only a regular file
  // of a sensible size is read.
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno != ENOENT) Warn(file, std::string("cannot be read: ") + std::strerror(errno));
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
    Warn(file, problem);
    return s;
  }
  ApplySettingsText(bytes, s);
  return s;
}

bool SaveSettingsFile(const std::filesystem::path& file, const AppSettings& settings) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const std::string text = FormatSettingsText(settings);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return static_cast<bool>(out);
}

void ConverterContext::LoadSettings() {
  ApplySettings(LoadSettingsFile(GetSettingsFolder() / kSettingsFileName,
                                 QueryKnownFolder(KnownFolder::Music).string()));
}

void ConverterContext::ApplySettings(const AppSettings& s) {
  outputFolder.Set(s.outputFolder);
  exportFormat = s.exportFormat;
  soundFontPath.Set(s.soundFontPath);
  aacBitRate = s.aacBitRate;
  mp3BitRate = s.mp3BitRate;
  mp3Vbr = s.mp3Vbr;
  oggQuality = s.oggQuality;
  opusBitRate = s.opusBitRate;
  keepFolders = s.keepFolders != 0;
  copyTags = s.copyTags;
  windowWidthPercent = s.windowWidthPercent;
  windowHeightPercent = s.windowHeightPercent;
  windowX = s.windowX;
  windowY = s.windowY;
  keepGoing = s.keepGoing != 0;
  lanes = s.lanes;
}

void ConverterContext::SaveSettings() const {
  AppSettings s;
  s.outputFolder = outputFolder.Get();
  s.exportFormat = exportFormat;
  s.soundFontPath = soundFontPath.Get();
  s.aacBitRate = aacBitRate;
  s.mp3BitRate = mp3BitRate;
  s.mp3Vbr = mp3Vbr;
  s.oggQuality = oggQuality;
  s.opusBitRate = opusBitRate;
  s.keepFolders = keepFolders ? 1 : 0;
  s.copyTags = copyTags;
  s.windowWidthPercent = windowWidthPercent;
  s.windowHeightPercent = windowHeightPercent;
  s.windowX = windowX;
  s.windowY = windowY;
  s.keepGoing = keepGoing ? 1 : 0;
  s.lanes = lanes;
  // A file that cannot be written loses this run's settings, silently.
  SaveSettingsFile(GetSettingsFolder() / kSettingsFileName, s);
}
