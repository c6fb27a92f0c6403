#pragma once
// What the worker may change in the dialog while it converts. The dialog
// implements it with synchronous calls onto its own thread; tests and the
// command line implement it without any display. Every call comes from the
// worker thread unless said otherwise.

#include <cstdint>
#include <filesystem>
#include <string>

struct FileEntry;

// The answer to an output file that exists already.
enum class OverwriteChoice : int32_t {
  Ask = 0,           // nothing remembered
  Skip = 1,          // "No"
  Overwrite = 2,     // "Yes"
  SkipAll = 3,       // "No" with "Do this for all conflicts"
  OverwriteAll = 4,  // "Yes" with "Do this for all conflicts"
};

// The dialog's timers: the Vorbis stages report through a callback that the
// 500 ms timer turns into progress; the 200 ms clock throttles publishing and
// updates the time labels.
enum class TimerId : int { VorbisProgress = 1, Clock = 2 };
inline constexpr int kVorbisProgressPeriodMs = 500;
inline constexpr int kClockPeriodMs = 200;

class ConversionView {
 public:
  virtual ~ConversionView() = default;

  // The per-file bar (0..1000) and the total bar (whole seconds of audio).
  virtual void SetFileProgress(uint32_t position) = 0;
  virtual void SetFilePercentText(const std::string& text) = 0;
  virtual void SetTotalRange(uint32_t maximum) = 0;
  virtual void SetTotalProgress(uint32_t position) = 0;
  virtual uint32_t TotalProgress() const = 0;
  virtual void SetTotalPercentText(const std::string& text) = 0;

  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetFileCountText(const std::string& text) = 0;
  virtual void SetConvertButton(const std::string& text, bool enabled) = 0;
  // The row's colour follows entry.state.
  virtual void RepaintRow(const FileEntry& entry) = 0;
  // Why a row ends without its output (state Failed or Skipped, or Pending
  // again after a cancel); comes just before the RepaintRow of that state.
  virtual void SetRowReason(const FileEntry& /*entry*/, const std::string& /*reason*/) {}
  // A remark on the row under way that the status line carries too (an
  // output given a numbered name); a front end without one prints it.
  virtual void Notice(const std::string& /*text*/) {}

  // The overwrite question, modal; the dialog's answer (Skip when it could
  // not be shown).
  virtual OverwriteChoice AskOverwrite(const std::filesystem::path& outputPath) = 0;
  // A modal message box with the error icon.
  virtual void ShowError(const std::string& text, const std::string& caption) = 0;

  // Timers run on the dialog's thread and call back into the engine
  // (OnClockTick, OnVorbisProgressTick in engine/run_clock.h, engine/progress.h).
  virtual void StartTimer(TimerId id) = 0;
  virtual void StopTimer(TimerId id) = 0;

  // The three time labels; called from the clock tick on the dialog's thread.
  virtual void SetTimeTexts(const std::string& elapsed, const std::string& remaining,
                            const std::string& total) = 0;
};
