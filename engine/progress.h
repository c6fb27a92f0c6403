#pragma once
// The progress of a run whose rows may be converted side by side. Each row
// reports through its own sink as often as it likes, which costs one atomic
// store; the run reads the board when it publishes (at most once per clock
// period). The total counts every row under way in whole seconds.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>

#include "app/progress_sink.h"
#include "engine/run_events.h"

class RunProgress {
 public:
  // Seconds on a steady clock; the run's own unless a test brings one.
  using Now = std::function<double()>;

  // One row under way: the sink its stages report to.
  class Row : public ProgressSink {
   public:
    Row(RunProgress& run, RowRef entry, double begun) : run_(run), entry_(std::move(entry)), begun_(begun) {}
    void Report(uint32_t position) override { position_.store(position, std::memory_order_relaxed); }
    uint32_t position() const { return position_.load(std::memory_order_relaxed); }

    // The row's stages run one after the other: 0..500 is the first stage's,
    // however short it is next to the second.
    void RunStagesInTurn();
    // Its first stage has ended; from when, the run learns how much of a
    // row's time that stage takes. Reports the first stage's end.
    void EndFirstStage();

   private:
    friend class RunProgress;
    // How much of the row's time lies behind it, in its share of the run's
    // work: the first stage weighs `firstShare` of a row run in turn.
    double WorkDone(double firstShare) const;

    RunProgress& run_;
    RowRef entry_;
    std::atomic<uint32_t> position_{0};
    double begun_;
    bool inTurn_ = false;                    // under the run's mutex
    std::optional<double> firstStageEnded_;  // under the run's mutex
  };

  explicit RunProgress(double totalSeconds, Now now = {});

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
  // The share of a row's time its first stage takes, learned from the rows
  // run in turn that are well into their second stage or done; a half
  // until there are any.
  double FirstStageShareLocked(double now) const;

  Now now_;
  double totalSeconds_;
  mutable std::mutex mutex_;
  std::list<Row> rows_;        // running rows, in the order they started
  uint32_t doneSeconds_ = 0;   // of the converted rows
  double doneWork_ = 0;        // the same, to the fraction
  double learnedFirst_ = 0;    // first-stage seconds of the rows done in turn
  double learnedWhole_ = 0;    // and their whole seconds
};

// The total bar's percent of totalSeconds; 0 while there is no total.
uint32_t TotalPercent(uint32_t totalPosition, double totalSeconds);

// "%d%%"
std::string PercentText(uint32_t percent);
