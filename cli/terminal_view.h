#pragma once
// The command line's view of a run: on a terminal a bar per file under way and
// one for the run, otherwise one line per file, and the overwrite question asked on the terminal.

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "engine/conversion_view.h"

struct ConverterContext;

class TerminalView : public ConversionView {
 public:
  // Finished files are reported on `results`; bars, questions, failures and
  // skips on stderr. A question waiting on the terminal gives up (and the
  // row is cancelled) once the run is asked to stop.
  TerminalView(const ConverterContext& context, OverwritePolicy policy, bool interactive, std::FILE* results);

  // Each file under way has its own bar (SetRowProgress).
  void SetFileProgress(uint32_t) override {}
  void SetFilePercentText(const std::string&) override {}
  void SetTotalRange(uint32_t maximum) override;
  void SetTotalProgress(uint32_t position) override;
  uint32_t TotalProgress() const override;
  void SetTotalPercentText(const std::string&) override {}
  void SetStatusText(const std::string& text) override;
  void SetFileCountText(const std::string& text) override;
  void SetConvertButton(const std::string&, bool) override {}
  void RepaintRow(const FileEntry& entry) override;
  void SetRowReason(const FileEntry& entry, const std::string& reason) override;
  void SetRowOutput(const FileEntry& entry, const std::filesystem::path& output) override;
  void SetRowProgress(const FileEntry& entry, uint32_t position) override;
  void Notice(const std::string& text) override;
  OverwriteChoice AskOverwrite(const std::filesystem::path& outputPath) override;
  void ShowError(const std::string& text, const std::string& caption) override;
  void StartTimer(TimerId id) override;
  void StopTimer(TimerId id) override;
  void SetTimeTexts(const std::string& elapsed, const std::string& remaining,
                    const std::string& total) override;

  bool TimerRunning(TimerId id) const;
  // Redraws the bars (terminal only); called by the main loop.
  void Render();
  // Clears the bars before the program prints its last words.
  void Finish();

  size_t FailedCount() const;
  std::vector<std::string> SkippedFiles() const;
  // The status line's last text: "done", or what else the run came to.
  std::string EndText() const;

 private:
  void ClearBarsLocked();
  void PrintLineLocked(const std::string& line, bool toResults);

  const ConverterContext& context_;
  const OverwritePolicy policy_;
  const bool interactive_;
  std::FILE* const results_;

  mutable std::mutex mutex_;
  uint32_t totalBar_ = 0;
  uint32_t totalRange_ = 0;
  std::string count_;
  // The files under way, in the order they started, with how far each got.
  std::vector<std::pair<const FileEntry*, uint32_t>> running_;
  std::string times_;
  // Rows end on several lanes at once: each keeps its own words.
  std::map<const FileEntry*, std::string> reasons_;
  std::map<const FileEntry*, std::filesystem::path> outputs_;
  std::string status_;
  size_t failed_ = 0;
  std::vector<std::string> skipped_;
  bool clockOn_ = false;
  int barLines_ = 0;  // lines of bars on the terminal now
  bool asking_ = false;  // a question waits on the terminal
};
