#pragma once
// What a run tells whoever watches it: plain records of what happened, no
// widget calls. The calls come from the run's threads, several lanes at once,
// so an implementation guards its own state; none may wait for its front end
// except AskOverwrite, the one question that holds a row. The dialog turns the
// records into its widgets on its own thread, the command line prints them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codecs/loudness_meter.h"
#include "engine/run_texts.h"
#include "probe/file_entry.h"

struct RunPlan;

// The answer to an output file that exists already.
enum class OverwriteChoice : int32_t {
  Ask = 0,           // nothing remembered
  Skip = 1,          // "No"
  Overwrite = 2,     // "Yes"
  SkipAll = 3,       // "No" with "Do this for all conflicts"
  OverwriteAll = 4,  // "Yes" with "Do this for all conflicts"
  // Planned, never an answer: an output that exists is kept and the new one
  // takes the next free numbered name.
  KeepBoth = 5,
};

// How often a run shows its progress and its times: at most once per period.
inline constexpr int kClockPeriodMs = 200;

// The records hold the rows they speak of, so a front end that handles them
// later (queued) never meets a row the list has dropped meanwhile.
using RowRef = std::shared_ptr<const FileEntry>;

struct RunStart {
  double totalSeconds = 0;  // of every row's source audio
  size_t rows = 0;
};

// The name a row's output gets, before any question about it.
struct RowNamed {
  RowRef entry;
  std::filesystem::path output;
  std::filesystem::path wanted;  // differs from output when that name was in use by the run
};

// A row whose output is settled goes to work.
struct RowStarted {
  RowRef entry;
  size_t number = 0;  // the furthest row taken up, counted from 1
  size_t rows = 0;
};

struct RowProgress {
  RowRef entry;
  uint32_t position = 0;     // per-file scale, 0..1000
  double secondsDone = 0;    // of the row's source audio
};

// The run's clock: time paused for questions does not count. No estimate
// exists until some audio is done.
struct RunTimes {
  double elapsed = 0;
  std::optional<double> remaining;
  std::optional<double> total;
};

// Throttled: at most one per period for the whole run.
struct ProgressUpdate {
  std::vector<RowProgress> rows;  // under way, in the order they started
  uint32_t totalPosition = 0;     // whole seconds of source audio done
  double totalSeconds = 0;
  // The audio done weighed by the time it took: the bar's seconds, but a
  // first stage that is quick next to its second counts for what it took.
  double workDone = 0;
  RunTimes times;
};

enum class RowResult { Converted, Skipped, Failed, Canceled };

struct RowFinished {
  RowRef entry;
  RowResult result = RowResult::Failed;
  // Why the row ends without its output, or a remark on one converted
  // (tags that could not be copied); empty when there is nothing to say.
  std::string reason;
  std::filesystem::path output;  // when converted
  uint32_t totalPosition = 0;    // after the row
  double totalSeconds = 0;
  bool wasFirst = false;         // the earliest-started row under way until now
  // A converted row's notes alone (reason holds them too, as it always has).
  std::string remarks;
  uint64_t bytesWritten = 0;               // the output's size, when converted
  std::optional<double> decodedSeconds;    // of the audio the first stage delivered
  std::optional<LoudnessFigures> loudness;  // the output's, when measured
  bool readBack = false;                   // the output was read back whole
  bool pcmCompared = false;                // and its PCM compared with what went in (lossless)
};

struct RunSummary {
  RunTally tally;
  std::vector<std::string> failures;  // FailureText of each failed row, in the order they ended
  bool allConverted = false;
  double totalSeconds = 0;
  RunTimes times;
};

class RunEvents {
 public:
  virtual ~RunEvents() = default;

  virtual void OnRunStarted(const RunStart& start) = 0;
  // Every row's output and action, decided before the first stage starts.
  virtual void OnPlanned(const RunPlan& /*plan*/) {}
  virtual void OnRowNamed(const RowNamed& named) = 0;
  virtual void OnRowStarted(const RowStarted& started) = 0;
  // A paused run has nothing under way any more (true), or goes on again
  // (false); sent after the last row that was under way told its end.
  virtual void OnHolding(bool /*holding*/) {}
  // entry->state changed while the row is under way (Decoding, Encoding).
  virtual void OnRowState(const RowRef& entry, EntryState state) = 0;
  virtual void OnProgress(const ProgressUpdate& update) = 0;
  virtual void OnRowFinished(const RowFinished& finished) = 0;
  // A remark that belongs to no single row's end (a numbered output name, a
  // tag that could not be copied).
  virtual void OnNotice(const std::string& text) = 0;
  // The last call of a run; the run's thread touches nothing after it.
  virtual void OnRunFinished(const RunSummary& summary) = 0;

  // Blocks the asking row until answered; Skip when no answer can be had.
  virtual OverwriteChoice AskOverwrite(const std::filesystem::path& outputPath) = 0;
};

// The state a row ends in.
EntryState FinalState(RowResult result);

// The status line's text for a named row:
// "Converting <source> to <output>" with why a numbered name was taken.
std::string RowNamedText(const RowNamed& named);

// The error box's text: "unable to encode file" and a line per failure.
std::string FailuresText(const std::vector<std::string>& failures);
