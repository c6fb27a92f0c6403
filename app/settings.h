#pragma once
// settings.ini: one line per value, "[Key] = value". Files holding only
// characters 0..255 are Latin-1 with CR LF line ends; a value with any other
// character makes the whole file UTF-8 behind a byte-order mark, and a file
// that begins with one is read as UTF-8. A file without the mark is read as
// UTF-8 when its bytes are valid UTF-8 (what an editor writes), else as
// Latin-1 (what this program writes).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct AppSettings {
  std::string outputFolder;  // UTF-8
  uint16_t exportFormat = 0;
  std::string soundFontPath;  // UTF-8
  uint16_t aacBitRate = 0;
  uint16_t mp3BitRate = 0;
  uint16_t mp3Vbr = 0;
  uint16_t oggQuality = 0;
  uint16_t opusBitRate = 0;
  uint16_t keepFolders = 0;  // 1: outputs keep the layout below an added folder
  bool copyTags = true;  // tags and cover art go to the outputs
  uint16_t windowWidthPercent = 0;   // written with the position
  uint16_t windowHeightPercent = 0;
  // Where the window's frame was when the dialog last closed (desktop pixels);
  // unset until then, and then the size keys are written too.
  std::optional<int32_t> windowX;
  std::optional<int32_t> windowY;
  uint16_t keepGoing = 0;            // 1: a run goes on after a failed file
  uint16_t lanes = 1;                // files converted at once, 1..16

  bool operator==(const AppSettings&) const = default;
};

namespace settings_key {
inline constexpr std::string_view kOutputFolder = "[Output folder]";
inline constexpr std::string_view kExportFormat = "[Export format]";
inline constexpr std::string_view kSoundFont = "[Soundfont]";
inline constexpr std::string_view kAacBitRate = "[AAC bitrate]";
inline constexpr std::string_view kMp3BitRate = "[MP3 bitrate]";
inline constexpr std::string_view kMp3Vbr = "[MP3 vbr]";
inline constexpr std::string_view kOggQuality = "[OGG quality]";
inline constexpr std::string_view kOpusBitRate = "[OPUS bitrate]";
inline constexpr std::string_view kKeepFolders = "[Keep folders]";
inline constexpr std::string_view kCopyTags = "[Copy tags]";
inline constexpr std::string_view kSizeX = "[Size X]";
inline constexpr std::string_view kSizeY = "[Size Y]";
inline constexpr std::string_view kPositionX = "[Position X]";
inline constexpr std::string_view kPositionY = "[Position Y]";
inline constexpr std::string_view kKeepGoing = "[Keep going]";
inline constexpr std::string_view kLanes = "[Files converted at once]";
}  // namespace settings_key

inline constexpr const char* kSettingsFileName = "settings.ini";

// Files converted at once unless the user says otherwise: one per processor
// core, at most 16.
uint16_t DefaultLanes();

// The defaults, with the given output folder.
AppSettings DefaultSettings(std::string musicFolder);

// Applies the lines of a file's bytes, in file order, over `settings`.
void ApplySettingsText(std::string_view fileBytes, AppSettings& settings);

// The bytes SaveSettings writes: one line per key but the window's, CR LF
// ended, the window's size and position when it is known, and "[Keep going]"
// and "[Keep folders]" only when they are on.
std::string FormatSettingsText(const AppSettings& settings);

// The largest settings file read; the program writes a few hundred bytes.
inline constexpr uint64_t kMaxSettingsFileBytes = 64 * 1024;

// Reading and writing a settings file at an explicit path. Loading a missing
// file gives the defaults; so does anything but a regular file of at most
// kMaxSettingsFileBytes (a folder, a FIFO, a device, a huge file), with a
// warning on standard error. A failed write returns false.
AppSettings LoadSettingsFile(const std::filesystem::path& file, std::string musicFolder);
bool SaveSettingsFile(const std::filesystem::path& file, const AppSettings& settings);
