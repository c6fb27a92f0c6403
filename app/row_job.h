#pragma once
// One row of a run as its two stages see it. The worker fills a job when the
// row starts and hands it to both stages; nothing a stage needs lives anywhere
// else, so several rows can be converted at once, each with its own job.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/audio_format.h"
#include "app/run_state.h"

struct FileEntry;
class SoundFontCache;

// Per-file scale: the first stage fills 0..500, the second 500..1000.
inline constexpr uint32_t kFileScale = 1000;
inline constexpr uint32_t kFirstStageEnd = 500;

// Where a stage reports how far its row got, on the per-file scale. Called
// from the stage's own thread as often as the stage likes; the receiver
// decides how often anybody sees it.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void Report(uint32_t position) = 0;
};

// The target and its encoder settings, read once when the row starts, so a
// choice the user changes meanwhile applies from the next row on and the
// output's name and contents always agree.
struct EncoderSettings {
  AudioFormat target = AudioFormat::None;
  uint16_t aacBitRate = 0;   // kbps
  uint16_t mp3BitRate = 0;   // kbps
  uint16_t oggQuality = 0;   // steps of a tenth
  uint16_t opusBitRate = 0;  // kbps
  std::string soundFontPath;
};

struct RowJob {
  FileEntry* entry = nullptr;               // the source
  std::filesystem::path intermediatePath;  // this row's own intermediate WAV file
  EncoderSettings settings;
  std::filesystem::path outputPath;         // where the output will be named in the end
  ProgressSink* progress = nullptr;         // null: nobody watches
  const std::atomic<RunState>* runState = nullptr;  // the run's; null: never cancelled
  // The lane's loaded SoundFont, reused by its MIDI rows; null loads one per row.
  SoundFontCache* soundFonts = nullptr;
  // Whether the row's CD drive was prepared in this run, kept by the lane
  // that reads that drive; null prepares it for this row.
  bool* cdDrivePrepared = nullptr;

  bool Canceled() const { return runState != nullptr && runState->load() == RunState::CancelRequested; }
  void Report(uint32_t position) const {
    if (progress != nullptr) progress->Report(position);
  }
};
