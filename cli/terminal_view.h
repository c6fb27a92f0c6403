#pragma once
// The command line's view of a run: on a terminal a bar per file under way and
// one for the run, otherwise one line per file, and the overwrite question asked on the terminal.

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_options.h"
#include "engine/run_events.h"

class ConversionControl;

// `text` made harmless for a terminal: control characters (ESC among them,
// with which a file name could set the window title or clear the screen)
// become \xNN, and C1 controls \u00NN; line breaks and tabs stay.
std::string EscapeControls(std::string_view text);

// `text` as it may go to `stream`: escaped when the stream is a terminal,
// unchanged for a pipe or a file, where it is data.
std::string ForStream(std::FILE* stream, std::string_view text);

// A converted row's remarks, one note a line, each naming `source`.
std::vector<std::string> RowNotes(const std::string& source, std::string_view remarks);

class TerminalView : public RunEvents {
 public:
  // Finished files are reported on `results`; bars, questions, failures and
  // skips on stderr. A question waiting on the terminal gives up (and the
  // row is cancelled) once the run is asked to stop.
  TerminalView(const ConversionControl& control, OverwritePolicy policy, bool interactive, std::FILE* results);

  void OnRunStarted(const RunStart& start) override;
  void OnRowNamed(const RowNamed&) override {}
  void OnRowStarted(const RowStarted& started) override;
  void OnRowState(const RowRef& entry, EntryState state) override;
  // Each file under way has its own bar.
  void OnProgress(const ProgressUpdate& update) override;
  void OnRowFinished(const RowFinished& finished) override;
  void OnNotice(const std::string& text) override;
  // Each failed row was named as it ended; the summary adds the end text.
  void OnRunFinished(const RunSummary& summary) override;
  OverwriteChoice AskOverwrite(const std::filesystem::path& outputPath) override;

  // A diagnostic line (with -v), printed on stderr without breaking the bars.
  void PrintDiagnostic(const std::string& line);
  // Redraws the bars (terminal only); called by the main loop.
  void Render();
  // Clears the bars before the program prints its last words.
  void Finish();

  size_t FailedCount() const;
  std::vector<std::string> SkippedFiles() const;
  // How the run ended: "done", or what else it came to.
  std::string EndText() const;
  // How the rows ended, as the run counted them.
  RunTally Tally() const;

 private:
  void ClearBarsLocked();
  void PrintLineLocked(const std::string& line, bool toResults);

  const ConversionControl& control_;
  const OverwritePolicy policy_;
  const bool interactive_;
  std::FILE* const results_;

  mutable std::mutex mutex_;
  uint32_t totalBar_ = 0;
  uint32_t totalRange_ = 0;
  std::string count_;
  // The files under way, in the order they started, with how far each got.
  std::vector<std::pair<RowRef, uint32_t>> running_;
  std::string times_;
  std::string endText_;
  RunTally tally_;
  size_t failed_ = 0;
  std::vector<std::string> skipped_;
  int barLines_ = 0;  // lines of bars on the terminal now
  bool asking_ = false;  // a question waits on the terminal
};
