#pragma once
// A run told to scripts: one JSON object per line on standard output, each
// with the schema's version and its event ("plan", "plan-totals",
// "job-start", "progress", "job-end", "run-end"). doc/zentavo-results.schema.json
// describes every field; a change that breaks a reader raises the version.

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <QJsonObject>

#include "cli/terminal_view.h"
#include "engine/run_plan.h"
#include "engine/run_shard.h"

inline constexpr int kJsonSchemaVersion = 1;
// Progress lines come at most this often.
inline constexpr int kJsonProgressPeriodMs = 500;

// Writes whole lines, one at a time, whichever thread calls.
class JsonLineWriter {
 public:
  explicit JsonLineWriter(std::FILE* out) : out_(out) {}
  // The plan's "plan" line per job and its "plan-totals" line.
  void WritePlan(const RunPlan& plan, bool fits);
  // The last line: the run's tally and the program's exit status.
  void WriteRunEnd(const RunTally& tally, int exitStatus);
  // A share of a split run: its "share" line, first of all, and from then
  // on each row numbered by its place in the whole list.
  void WriteShare(const ShardSpec& shard, size_t listSize, const std::string& listId, std::vector<size_t> listRows);
  // Row `row` of this run as the lines number it.
  size_t ListRow(size_t row) const { return row < listRows_.size() ? listRows_[row] : row; }

  // `object` with "schema" added, as one line.
  void Write(QJsonObject object);

 private:
  std::mutex mutex_;
  std::FILE* out_;
  std::vector<size_t> listRows_;  // empty: the rows are the list
};

// The terminal view, its human lines all on standard error, and the run's
// events as JSON lines besides.
class JsonView : public TerminalView {
 public:
  // `human`: where the terminal view's lines go (standard error when the
  // JSON lines take standard output).
  JsonView(const ConversionControl& control, OverwritePolicy policy, bool interactive, JsonLineWriter& lines,
           std::FILE* human = stderr);

  void OnPlanned(const RunPlan& plan) override;
  void OnRowStarted(const RowStarted& started) override;
  void OnProgress(const ProgressUpdate& update) override;
  void OnRowFinished(const RowFinished& finished) override;

 private:
  long RowOf(const RowRef& entry) const;

  JsonLineWriter& lines_;
  std::unordered_map<const FileEntry*, size_t> rows_;  // from the plan, before any row starts
  std::mutex progressMutex_;
  std::chrono::steady_clock::time_point lastProgress_{};
};
