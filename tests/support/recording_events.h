#pragma once
// Records what a run tells its watcher, one line per record, answers the
// overwrite question from a script, and needs no display. Safe to call from
// any thread.

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/run_events.h"

class RecordingEvents : public RunEvents {
 public:
  void OnRunStarted(const RunStart& start) override;
  void OnRowNamed(const RowNamed& named) override;
  void OnRowStarted(const RowStarted& started) override;
  void OnRowState(const RowRef& entry, EntryState state) override;
  void OnProgress(const ProgressUpdate& update) override;
  void OnRowFinished(const RowFinished& finished) override;
  void OnNotice(const std::string& text) override;
  void OnRunFinished(const RunSummary& summary) override;
  OverwriteChoice AskOverwrite(const std::filesystem::path& outputPath) override;

  // Called after every recorded line, outside the lock, on the caller's
  // thread (a test may cancel the run from here).
  std::function<void(const std::string& kind, const std::string& value)> onEvent;

  // Answers for the next overwrite questions, in order; Skip when none is left.
  void QueueAnswer(OverwriteChoice answer);

  // Everything recorded, one line per record, e.g. "status: done":
  //   start: <whole seconds> <rows>
  //   status: <the status line of a named row, or the run's end text>
  //   count: <n> / <rows>
  //   row: <name>=<state as a number>
  //   rowProgress: <name>=<position>      (each row of each progress record)
  //   total: <whole seconds done>         (each progress record and converted row)
  //   times: <elapsed> <remaining> <total>
  //   reason: <name>: <reason>            (a row that ends with something to say)
  //   output: <name>=<path>
  //   notice: <text>
  //   question: <path>
  //   error: error: <the error box's text>  (caption and text, a run that ends with failures)
  std::vector<std::string> Events() const;
  std::vector<std::string> EventsOf(const std::string& kind) const;
  std::string Last(const std::string& kind) const;
  std::vector<std::filesystem::path> Questions() const;
  std::vector<std::string> Errors() const;
  // The first row under way in the latest progress record (the file bar's).
  uint32_t fileBar() const;
  bool runFinished() const;
  // The run's time as its end told it (questions not counted).
  double runElapsed() const;
  size_t progressRecords() const;

 private:
  void Record(const std::string& kind, const std::string& value);
  void Notify();

  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::vector<std::pair<std::string, std::string>> pending_;
  std::deque<OverwriteChoice> answers_;
  std::vector<std::filesystem::path> questions_;
  uint32_t fileBar_ = 0;
  size_t progressRecords_ = 0;
  bool runFinished_ = false;
  double runElapsed_ = 0;
};
