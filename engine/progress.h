#pragma once
// The progress of a run whose rows may be converted side by side. Each row
// reports through its own sink as often as it likes, which costs one atomic
// store; the run reads the board when it publishes (at most once per clock
// period). The total counts every row under way in whole seconds.

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "app/progress_sink.h"
#include "engine/run_events.h"

class RunProgress {
 public:
  // One row under way: the sink its stages report to.
  class Row : public ProgressSink {
   public:
    explicit Row(RowRef entry) : entry_(std::move(entry)) {}
    void Report(uint32_t position) override { position_.store(position, std::memory_order_relaxed); }
    uint32_t position() const { return position_.load(std::memory_order_relaxed); }

   private:
    friend class RunProgress;
    RowRef entry_;
    std::atomic<uint32_t> position_{0};
  };

  explicit RunProgress(double totalSeconds) : totalSeconds_(totalSeconds) {}

  // The audio of every row that is converted or may still be: a row that
  // fails or is skipped takes its seconds out, so the bar ends full.
  double totalSeconds() const;

  // A row is taken up; it stays on the board until End.
  Row& Begin(RowRef entry);
  // A row leaves the board. A converted row's whole seconds join the seconds
  // done (fractions are dropped row by row); any other's leave the total. Fills the totals of `finished`
  // and whether the row was the earliest-started one under way.
  void End(Row& row, bool converted, RowFinished& finished);
  // Every row under way and the total, as they stand.
  ProgressUpdate Snapshot() const;

 private:
  uint32_t TotalLocked() const;

  double totalSeconds_;
  mutable std::mutex mutex_;
  std::list<Row> rows_;        // running rows, in the order they started
  uint32_t doneSeconds_ = 0;   // of the converted rows
};

// The total bar's percent of totalSeconds; 0 while there is no total.
uint32_t TotalPercent(uint32_t totalPosition, double totalSeconds);

// "%d%%"
std::string PercentText(uint32_t percent);
