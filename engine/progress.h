#pragma once
// The progress of a run whose rows may be converted side by side. Each row
// reports through its own sink as often as it likes; the bars change at most
// once per clock tick (progressDue). The total counts every row under way;
// the file bar follows the row that started first among those running.

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "app/row_job.h"

struct ConverterContext;
struct FileEntry;

class RunProgress {
 public:
  // One row under way: the sink its stages report to.
  class Row : public ProgressSink {
   public:
    Row(RunProgress& run, const FileEntry& entry) : run_(run), entry_(entry) {}
    // Throttled: the bars follow at the next due publish.
    void Report(uint32_t position) override;
    // At once: the worker's own steps (0 at the start, 500 after the first
    // stage, 1000 after a media-layer second stage).
    void Set(uint32_t position);
    uint32_t position() const { return position_.load(); }

   private:
    friend class RunProgress;
    RunProgress& run_;
    const FileEntry& entry_;
    std::atomic<uint32_t> position_{0};
  };

  explicit RunProgress(ConverterContext& context) : context_(context) {}

  // Start of a run: total range from totalSeconds, bars and counters at 0,
  // "0%" labels, the clock timer on, a publish due.
  void Start();
  // A row is taken up; it stays on the board until End.
  Row& Begin(const FileEntry& entry);
  // A row leaves the board. A converted row's whole seconds join doneSeconds
  // (fractions are dropped row by row) and, when the file bar followed it,
  // the bar is full.
  void End(Row& row, bool converted);
  // Publishes now, due or not (the bars after the run's last row).
  void PublishNow();

 private:
  void MaybePublish();
  void PublishLocked();
  uint32_t TotalLocked() const;
  bool FollowedLocked(const Row& row) const { return !rows_.empty() && &rows_.front() == &row; }

  ConverterContext& context_;
  std::mutex mutex_;
  std::list<Row> rows_;  // running rows, in the order they started
};

// The total bar's percent of totalSeconds; 0 while there is no total.
uint32_t TotalPercent(uint32_t totalPosition, double totalSeconds);

// "%d%%"
std::string PercentText(uint32_t percent);
