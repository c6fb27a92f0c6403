#pragma once
// What the worker may change in the dialog while it converts. The dialog
// implements it with synchronous calls onto its own thread; tests and the
// command line implement it without any display. Every call comes from one of
// the worker's lanes unless said otherwise, so several may come at once.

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

// The dialog's timer: the 200 ms clock throttles publishing and updates the
// time labels.
enum class TimerId : int { Clock = 2 };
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
  // How far a row under way got, on the per-file scale (0..1000); at each
  // publish for every row under way, so rows converted side by side each show
  // their own.
  virtual void SetRowProgress(const FileEntry& /*entry*/, uint32_t /*position*/) {}
  // Where a converted row's output was written; comes just before the
  // RepaintRow of state Done.
  virtual void SetRowOutput(const FileEntry& /*entry*/, const std::filesystem::path& /*output*/) {}
  // A remark on the row under way that the status line carries too (an
  // output given a numbered name); a front end without one prints it.
  virtual void Notice(const std::string& /*text*/) {}

  // The overwrite question, modal; the dialog's answer (Skip when it could
  // not be shown).
  virtual OverwriteChoice AskOverwrite(const std::filesystem::path& outputPath) = 0;
  // A modal message box with the error icon.
  virtual void ShowError(const std::string& text, const std::string& caption) = 0;

  // The timer runs on the dialog's thread and calls back into the engine
  // (OnClockTick in engine/run_clock.h).
  virtual void StartTimer(TimerId id) = 0;
  virtual void StopTimer(TimerId id) = 0;

  // The three time labels; called from the clock tick on the dialog's thread.
  virtual void SetTimeTexts(const std::string& elapsed, const std::string& remaining,
                            const std::string& total) = 0;
};
