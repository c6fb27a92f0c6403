#pragma once
// The user's settings as a plain value, and settings.ini: one line per value,
// "[Key] = value". Files holding only characters 0..255 are Latin-1 with CR LF
// line ends; a value with any other character makes the whole file UTF-8
// behind a byte-order mark, and a file that begins with one is read as UTF-8.
// A file without the mark is read as UTF-8 when its bytes are valid UTF-8
// (what an editor writes), else as Latin-1 (what this program writes).
//
// One table in settings.cpp says, key by key, which member a line fills and
// how it is written back; a new setting is one row there.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/audio_format.h"

inline constexpr uint16_t kDefaultExportFormat = ToInt(AudioFormat::Flac);
inline constexpr uint16_t kDefaultAacBitRate = 128;
inline constexpr uint16_t kDefaultMp3BitRate = 160;
inline constexpr bool kDefaultMp3Vbr = true;
inline constexpr uint16_t kDefaultOggQuality = 5;
inline constexpr uint16_t kDefaultOpusBitRate = 128;
inline constexpr bool kDefaultCopyTags = true;
inline constexpr uint16_t kMaxLanes = 16;
inline constexpr uint16_t kDefaultMp3VbrStep = 2;
inline constexpr uint16_t kMaxMp3VbrStep = 9;
inline constexpr uint16_t kDefaultFlacLevel = 5;
inline constexpr uint16_t kMaxFlacLevel = 8;
inline constexpr uint16_t kWavBitsAsSource = 0;
inline constexpr uint32_t kDefaultLossyRate = 44100;
inline constexpr uint32_t kLossyRateAsSource = 0;
inline constexpr uint16_t kDefaultWindowWidthPercent = 60;
inline constexpr uint16_t kDefaultWindowHeightPercent = 80;
inline constexpr const char* kDefaultPlaylistName = "Converted.m3u8";

// What a run does with loudness (Settings::loudnessMode).
enum class LoudnessMode : uint16_t {
  Off = 0,
  Track = 1,  // each output gets its own gain
  Album = 2,  // and the gain of its album
};
inline constexpr uint16_t kDefaultNormalizeLufs = 18;  // ReplayGain 2.0's reference
inline constexpr uint16_t kMinNormalizeLufs = 5;
inline constexpr uint16_t kMaxNormalizeLufs = 70;
// The range of a device's limits.
inline constexpr uint32_t kMinLimitRate = 8000;
inline constexpr uint32_t kMaxLimitRate = 768000;
inline constexpr uint16_t kMaxLimitChannels = 8;
inline constexpr uint16_t kMinCoverSize = 16;
inline constexpr uint16_t kMaxCoverSize = 8192;

struct Settings {
  std::string outputFolder;  // UTF-8
  uint16_t exportFormat = 0;  // an AudioFormat code
  std::string soundFontPath;  // UTF-8
  uint16_t aacBitRate = 0;    // kbps
  uint16_t mp3BitRate = 0;    // kbps
  bool mp3Vbr = false;
  uint16_t oggQuality = 0;    // steps of a tenth
  uint16_t opusBitRate = 0;   // kbps
  bool copyTags = true;       // tags and cover art go to the outputs
  uint16_t windowWidthPercent = 0;  // written with the position
  uint16_t windowHeightPercent = 0;
  // Where the window's frame was when the dialog last closed (desktop pixels);
  // unset until then, and then the size keys are written too.
  std::optional<int32_t> windowX;
  std::optional<int32_t> windowY;
  bool keepGoing = true;     // a run goes on after a failed file
  bool keepFolders = false;  // outputs keep the layout below an added folder
  // Each output goes to its source's folder; CD tracks, which have none, to
  // the output folder.
  bool besideSources = false;
  uint16_t lanes = 1;        // files converted at once, 1..kMaxLanes
  // CUE sheets
  uint16_t cueGaps = 0;          // a track's gap goes to: 0 the track before, 1 its own start, 2 nowhere
  bool cueAlwaysTracks = false;  // an image with a sheet is added as its tracks without asking
  // Encoder choices (each key is written only when it differs from its default)
  uint16_t mp3VbrStep = kDefaultMp3VbrStep;  // LAME's V0..V9, used while mp3Vbr is on
  uint16_t flacLevel = kDefaultFlacLevel;    // 0..8
  bool flacVerify = false;                   // decode each FLAC output and compare its PCM
  uint16_t wavBits = kWavBitsAsSource;       // 0 as the source, 16, 24 or 32 (float)
  uint16_t opusMode = 0;                     // an OpusMode
  uint16_t opusApplication = 0;              // an OpusApplication
  uint32_t lossyRate = kDefaultLossyRate;    // AAC and MP3, Hz; 0: as the source where the encoder allows
  bool lossyMono = false;                    // AAC and MP3 mixed to one channel
  // A device's limits, for every target (0: none).
  uint32_t maxRate = 0;      // Hz, 8000..768000
  uint16_t maxBits = 0;      // 16 or 24
  uint16_t maxChannels = 0;  // 1..8
  // The tags for a device: covers at most so many pixels (0: any), as
  // baseline JPEG at a quality (0: their own format), ID3v2.3 for MP3 and WAV.
  uint16_t coverSize = 0;
  uint16_t coverJpegQuality = 0;
  bool id3v23 = false;
  bool copySameFormat = false;  // sources already in the target's format are copied
  uint16_t lossyToLossy = 0;     // a LossyToLossy: always, lower, never
  // Loudness: measured while converting, written as tags, applied on request.
  uint16_t loudnessMode = 0;   // a LoudnessMode code: off, track, track and album
  uint16_t normalizeLufs = 0;  // 0: the samples stay; N: scaled to -N LUFS
  bool albumByFolder = false;  // albums are the rows of one folder, not of one album tag
  // Names from tags, a library kept in step, playlists, sources to the trash.
  std::string namePattern;       // "{artist}/{album}/..."; empty: after the source file
  bool skipUpToDate = false;     // no row whose output is newer than its source
  bool writePlaylist = false;    // an M3U of the outputs, in the output folder
  std::string playlistName;      // UTF-8; empty: kDefaultPlaylistName
  bool trashSources = false;     // a converted row's source goes to the trash
  // Audio CDs: the drive's read offset, secure reading, looking discs up online.
  int16_t cdReadOffset = 0;  // samples, -2000..2000 (+6 for many drives)
  bool cdSecure = false;     // each sector read until two reads agree
  bool cdLookup = false;     // AccurateRip and MusicBrainz asked about each disc
  // The dialog on any screen: the window's client size in device-independent
  // pixels (0: the percent keys say), and where the choosers open next.
  uint16_t windowWidth = 0;
  uint16_t windowHeight = 0;
  std::string sourceFolder;     // UTF-8; Add files and Add folder
  std::string soundFontFolder;  // UTF-8
  // Audio CDs, further: the chosen release's front cover from the Cover Art Archive.
  bool cdCoverArt = false;  // every track of a looked-up disc gets it
  // Audio CDs, the ripper's extras: offsets found per drive
  // ("VENDOR|MODEL|REVISION=+667;..."), used while cdReadOffset is 0, and
  // whether tracks mastered with pre-emphasis keep it (tagged) instead of
  // being de-emphasised.
  std::string cdDriveOffsets;
  bool cdKeepPreEmphasis = false;

  // The dialog's standing answer to an output that exists: 0 ask, 1 skip
  // (keep the file), 2 overwrite, 3 keep both (the new one numbered).
  uint16_t existingFiles = 0;

  bool operator==(const Settings&) const = default;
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
inline constexpr std::string_view kBesideSources = "[Beside sources]";
inline constexpr std::string_view kCopyTags = "[Copy tags]";
inline constexpr std::string_view kSizeX = "[Size X]";
inline constexpr std::string_view kSizeY = "[Size Y]";
inline constexpr std::string_view kPositionX = "[Position X]";
inline constexpr std::string_view kPositionY = "[Position Y]";
inline constexpr std::string_view kKeepGoing = "[Keep going]";
inline constexpr std::string_view kLanes = "[Files converted at once]";
inline constexpr std::string_view kCueGaps = "[CUE gaps]";
inline constexpr std::string_view kCueAlwaysTracks = "[CUE images as tracks]";
// Encoder choices
inline constexpr std::string_view kMp3VbrStep = "[MP3 vbr step]";
inline constexpr std::string_view kFlacLevel = "[FLAC level]";
inline constexpr std::string_view kFlacVerify = "[FLAC verify]";
inline constexpr std::string_view kWavBits = "[WAV bits]";
inline constexpr std::string_view kOpusMode = "[OPUS mode]";
inline constexpr std::string_view kOpusApplication = "[OPUS application]";
inline constexpr std::string_view kLossyRate = "[Lossy sample rate]";
inline constexpr std::string_view kLossyMono = "[Lossy mono]";
inline constexpr std::string_view kMaxRate = "[Max rate]";
inline constexpr std::string_view kMaxBits = "[Max bits]";
inline constexpr std::string_view kMaxChannels = "[Max channels]";
inline constexpr std::string_view kCoverSize = "[Cover size]";
inline constexpr std::string_view kCoverJpeg = "[Cover JPEG quality]";
inline constexpr std::string_view kId3v23 = "[ID3v2.3]";
inline constexpr std::string_view kCopySameFormat = "[Copy same format]";
inline constexpr std::string_view kLossyToLossy = "[Lossy to lossy]";
inline constexpr std::string_view kLoudness = "[Loudness]";
inline constexpr std::string_view kNormalizeLufs = "[Normalize to LUFS]";
inline constexpr std::string_view kAlbumByFolder = "[Album by folder]";
inline constexpr std::string_view kNamePattern = "[Name pattern]";
inline constexpr std::string_view kSkipUpToDate = "[Skip up to date]";
inline constexpr std::string_view kWritePlaylist = "[Write playlist]";
inline constexpr std::string_view kPlaylistName = "[Playlist name]";
inline constexpr std::string_view kTrashSources = "[Trash sources]";
// Audio CDs
inline constexpr std::string_view kCdReadOffset = "[CD read offset]";
inline constexpr std::string_view kCdSecure = "[CD secure]";
inline constexpr std::string_view kCdLookup = "[CD lookup]";
// The dialog on any screen
inline constexpr std::string_view kWindowWidth = "[Window width]";
inline constexpr std::string_view kWindowHeight = "[Window height]";
inline constexpr std::string_view kSourceFolder = "[Source folder]";
inline constexpr std::string_view kSoundFontFolder = "[SoundFont folder]";
// Audio CDs, further
inline constexpr std::string_view kCdCoverArt = "[CD cover art]";
inline constexpr std::string_view kCdDriveOffsets = "[CD drive offsets]";
inline constexpr std::string_view kCdKeepPreEmphasis = "[CD keep pre-emphasis]";
inline constexpr std::string_view kExistingFiles = "[Existing files]";
}  // namespace settings_key

// Every key the file knows, in the order they are written.
std::vector<std::string_view> SettingsKeys();

inline constexpr const char* kSettingsFileName = "settings.ini";

// Files converted at once unless the user says otherwise: one per processor
// core, at most kMaxLanes.
uint16_t DefaultLanes();

// The defaults, with the given output folder.
Settings DefaultSettings(std::string musicFolder);

// Applies the lines of a file's bytes, in file order, over `settings`.
void ApplySettingsText(std::string_view fileBytes, Settings& settings);

// The bytes a save writes: one line per key but the window's, CR LF ended,
// the window's size and position when it is known, and "[Keep going]" and
// "[Keep folders]" only when they are on.
std::string FormatSettingsText(const Settings& settings);

// The largest settings file read; the program writes a few hundred bytes.
inline constexpr uint64_t kMaxSettingsFileBytes = 64 * 1024;

// Reading and writing a settings file at an explicit path. Loading a missing
// file gives the defaults; so does anything but a regular file of at most
// kMaxSettingsFileBytes (a folder, a FIFO, a device, a huge file), and then
// `warning` says why. A failed write returns false.
Settings LoadSettingsFile(const std::filesystem::path& file, std::string musicFolder,
                          std::string* warning = nullptr);
bool SaveSettingsFile(const std::filesystem::path& file, const Settings& settings);

// settings.ini in the user's settings folder, with the Music folder as the
// default output folder.
Settings LoadUserSettings(std::string* warning = nullptr);
bool SaveUserSettings(const Settings& settings);
