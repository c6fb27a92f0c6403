#pragma once
// What a back-end stage gets from the run for one row: the source, the
// intermediate WAV file, the target's encoder settings, and who watches it.
// Nothing a stage needs lives anywhere else, so several rows can be
// converted at once, each with its own job.

#include <atomic>
#include <filesystem>
#include <string>

#include "app/progress_sink.h"
#include "app/run_state.h"
#include "cdaudio/cd_read_choices.h"
#include "codecs/encoder_settings.h"
#include "probe/file_entry.h"

class GrowingFile;
class LoudnessMeter;
struct CdTrackChecks;
class SoundFontCache;

struct StageJob {
  const FileEntry* entry = nullptr;         // the source
  std::filesystem::path intermediatePath;  // this row's own intermediate WAV file
  // The name the output takes once complete: what a failure names, whatever
  // file the stage writes meanwhile.
  std::filesystem::path outputPath;
  EncoderSettings encoder;
  std::string soundFontPath;                // what MIDI sources are rendered with
  ProgressSink* progress = nullptr;         // null: nobody watches
  const std::atomic<RunState>* runState = nullptr;  // the run's; null: never cancelled
  // The lane's loaded SoundFont, reused by its MIDI rows; null loads one per row.
  SoundFontCache* soundFonts = nullptr;
  // Whether the row's CD drive was prepared in this run, kept by the lane
  // that reads that drive; null prepares it for this row.
  bool* cdDrivePrepared = nullptr;
  // How a CD track is read: the drive's offset, secure mode.
  CdReadChoices cdRead;
  // A CD track's checksums and AccurateRip verdict go here; null: none made.
  CdTrackChecks* cdChecks = nullptr;
  // Measures the PCM the first stage writes; null: nothing is measured.
  LoudnessMeter* loudness = nullptr;
  // Set when the second stage reads the intermediate file while the first
  // writes it: the writer publishes its progress here, the reader follows.
  GrowingFile* growing = nullptr;

  bool Canceled() const { return runState != nullptr && runState->load() == RunState::CancelRequested; }
  void Report(uint32_t position) const {
    if (progress != nullptr) progress->Report(position);
  }
};
