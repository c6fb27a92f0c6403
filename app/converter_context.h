#pragma once
// The one record the main dialog owns and hands by address to the worker, the
// Options dialog and every FileEntry. Values that both threads touch during a
// run are atomics; whoever watches a run hears of it through `events`.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/audio_format.h"
#include "app/shared_text.h"
#include "app/run_state.h"

class RunEvents;

inline constexpr int kBitRateSlots = 32;
inline constexpr int kBitRateLists = kAudioFormatCount;  // one list per code
using BitRateList = std::array<uint16_t, kBitRateSlots>;

// Defaults of the persisted values.
inline constexpr uint16_t kDefaultExportFormat = ToInt(AudioFormat::Flac);
inline constexpr uint16_t kDefaultAacBitRate = 128;
inline constexpr uint16_t kDefaultMp3BitRate = 160;
inline constexpr uint16_t kDefaultMp3Vbr = 1;
inline constexpr uint16_t kDefaultOggQuality = 5;
inline constexpr uint16_t kDefaultOpusBitRate = 128;
inline constexpr bool kDefaultCopyTags = true;
inline constexpr uint16_t kMaxLanes = 16;
inline constexpr uint16_t kDefaultWindowWidthPercent = 60;
inline constexpr uint16_t kDefaultWindowHeightPercent = 80;

struct AppSettings;

struct ConverterContext {
  ConverterContext() = default;
  ConverterContext(const ConverterContext&) = delete;
  ConverterContext& operator=(const ConverterContext&) = delete;

  // Told what a run does (engine/run_events.h); set while no run is under way.
  RunEvents* events = nullptr;

  // Where intermediate files go: a run makes a private folder beside it and
  // gives every row a file of its own there, named after this one.
  std::filesystem::path tempWavPath;
  std::array<bool, kAudioFormatCount> formatAvailable{};  // may be offered as a target
  std::array<BitRateList, kBitRateLists> bitRateChoices{};  // kbps per code, 0 ends a list

  bool soundFontLoaded = false;  // the Options dialog's last test load
  std::atomic<RunState> runState{RunState::Idle};

  // Persisted settings (settings.ini). The destination controls stay enabled
  // during a run, so the worker reads these while the dialog may write them.
  SharedText outputFolder;
  SharedText soundFontPath;
  std::atomic<uint16_t> exportFormat{kDefaultExportFormat};
  std::atomic<uint16_t> aacBitRate{kDefaultAacBitRate};
  std::atomic<uint16_t> mp3BitRate{kDefaultMp3BitRate};
  std::atomic<uint16_t> mp3Vbr{kDefaultMp3Vbr};
  std::atomic<uint16_t> oggQuality{kDefaultOggQuality};
  std::atomic<uint16_t> opusBitRate{kDefaultOpusBitRate};
  // Outputs of files found in an added folder keep that folder's layout.
  std::atomic<bool> keepFolders{false};
  std::atomic<bool> copyTags{kDefaultCopyTags};  // read once per row, when it starts
  // Go on with the next row when one fails (the default stops the run).
  std::atomic<bool> keepGoing{false};
  // Files converted at once (1..kMaxLanes), read when a run starts.
  std::atomic<uint16_t> lanes{1};
  uint16_t windowWidthPercent = kDefaultWindowWidthPercent;
  uint16_t windowHeightPercent = kDefaultWindowHeightPercent;
  std::optional<int32_t> windowX;  // where the window closed, once it has
  std::optional<int32_t> windowY;

  // settings.ini in the settings folder (app/settings.h has the format).
  void LoadSettings();
  // Takes every value of a settings record (what LoadSettings reads, or
  // what the command line made of the file and its options).
  void ApplySettings(const AppSettings& settings);
  void SaveSettings() const;
};
