#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "engine/progress.h"
#include "engine/run_clock.h"
#include "probe/file_entry.h"

namespace {

std::shared_ptr<FileEntry> Row(const char* name, double duration) {
  auto entry = std::make_shared<FileEntry>();
  entry->name = name;
  entry->duration = duration;
  return entry;
}

TEST(Progress, RowsDropTheirFractionsOfASecond) {
  RunProgress progress(21.4);
  const auto row = Row("row", 10.7);
  RowFinished finished;
  progress.End(progress.Begin(row), true, finished);
  EXPECT_EQ(finished.totalPosition, 10u);
  EXPECT_EQ(PercentText(TotalPercent(finished.totalPosition, finished.totalSeconds)), "46%");  // 10 × 100 / 21.4
  EXPECT_TRUE(finished.wasFirst);
  progress.End(progress.Begin(row), true, finished);
  EXPECT_EQ(finished.totalPosition, 20u);

  // With no known duration in the run there is no percentage to divide out.
  EXPECT_EQ(TotalPercent(20, 0), 0u);
}

// Rows converted side by side: the total counts every one under way, the
// first row of a snapshot is the earliest started, and it passes on when
// that row ends.
TEST(Progress, TotalCountsEveryRowUnderWayAndTheFirstStartedLeads) {
  RunProgress progress(100);
  const auto first = Row("first", 40);
  const auto second = Row("second", 60);
  RunProgress::Row& a = progress.Begin(first);
  RunProgress::Row& b = progress.Begin(second);
  a.Report(500);
  b.Report(500);

  ProgressUpdate update = progress.Snapshot();
  ASSERT_EQ(update.rows.size(), 2u);
  EXPECT_EQ(update.rows[0].entry, first);
  EXPECT_EQ(update.rows[0].position, 500u);
  EXPECT_DOUBLE_EQ(update.rows[1].secondsDone, 30.0);
  EXPECT_EQ(update.totalPosition, 50u);  // 20 of the first, 30 of the second
  EXPECT_EQ(update.totalSeconds, 100.0);

  RowFinished finished;
  progress.End(a, true, finished);
  EXPECT_TRUE(finished.wasFirst);
  EXPECT_EQ(finished.totalPosition, 70u);

  b.Report(600);
  update = progress.Snapshot();
  ASSERT_EQ(update.rows.size(), 1u);
  EXPECT_EQ(update.rows[0].entry, second);
  EXPECT_EQ(update.totalPosition, 76u);

  // A row that ends without its output adds nothing to the total.
  progress.End(b, false, finished);
  EXPECT_EQ(finished.totalPosition, 40u);
  EXPECT_TRUE(progress.Snapshot().rows.empty());
}

// The bar counts a row run in turn as half done when its first stage ends;
// the work done for the estimate counts what that stage took of the row's
// time, learned from rows well into their second stage.
TEST(Progress, WorkDoneWeighsAQuickFirstStageByTheTimeItTook) {
  double now = 0;
  RunProgress progress(300, [&now] { return now; });
  const auto inTurn = Row("in turn", 100);
  const auto alsoInTurn = Row("also in turn", 100);
  const auto overlapped = Row("overlapped", 100);
  RunProgress::Row& a = progress.Begin(inTurn);
  RunProgress::Row& b = progress.Begin(alsoInTurn);
  RunProgress::Row& c = progress.Begin(overlapped);
  a.RunStagesInTurn();
  b.RunStagesInTurn();
  a.Report(250);
  b.Report(250);
  c.Report(250);
  // Nothing learned yet: a first stage weighs half of its row, as on the bar.
  EXPECT_DOUBLE_EQ(progress.Snapshot().workDone, 75.0);

  now = 1;
  a.EndFirstStage();  // 1 s for the first stage
  now = 3;
  a.Report(750);  // half the second stage in 2 s: 4 s for it, a fifth of 5
  const ProgressUpdate update = progress.Snapshot();
  EXPECT_EQ(update.totalPosition, 75u + 25 + 25);  // the bar is as it was
  // 100 × (0.2 + 0.8 / 2) + 100 × 0.2 / 2 + 100 / 4
  EXPECT_NEAR(update.workDone, 60.0 + 10.0 + 25.0, 1e-9);

  // The row done teaches the same share; a failed one teaches nothing.
  now = 5;
  RowFinished finished;
  progress.End(a, true, finished);
  progress.End(c, false, finished);
  EXPECT_NEAR(progress.Snapshot().workDone, 100.0 + 10.0, 1e-9);
}

TEST(Progress, DurationsOfYearsSaturateTheCounters) {
  // A damaged or crafted container can claim years.
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  RunProgress progress(3e10);
  const auto entry = Row("long", 1e10);
  RunProgress::Row& row = progress.Begin(entry);
  row.Report(500);
  EXPECT_EQ(progress.Snapshot().totalPosition, kMax);
  RowFinished finished;
  progress.End(row, true, finished);
  EXPECT_EQ(finished.totalPosition, kMax);
  EXPECT_EQ(PercentText(TotalPercent(finished.totalPosition, finished.totalSeconds)), "14%");  // 2^32 - 1 of 3 × 10^10
}

TEST(RunClock, EstimatesAndTheirTexts) {
  struct Case {
    double elapsed;
    uint32_t done;
    double total;
    const char* elapsedText;
    const char* remaining;
    const char* totalText;
  };
  const Case cases[] = {
      {20.0, 50, 100.0, "0:20", "0:20", "0:40"},   // half done after 20 s
      {3600.0, 10, 10.0, "60:00", "0:00", "60:00"},  // no hour field
      {3661.5, 0, 100.0, "61:01", "--:--", "--:--"},  // no estimate before any audio is done
      {5.0, 0, 0.0, "0:05", "--:--", "--:--"},
  };
  for (const Case& c : cases) {
    const ClockTexts texts = TimeTexts(RunEstimate().Next(c.elapsed, c.done, c.total));
    EXPECT_EQ(texts.elapsed, c.elapsedText) << c.elapsed;
    EXPECT_EQ(texts.remaining, c.remaining) << c.elapsed;
    EXPECT_EQ(texts.total, c.totalText) << c.elapsed;
  }
}

// A run whose pace changes, ticked as the run's publisher ticks it: 100 s of
// audio, a quarter done in the first 2 s, the rest at a steady slower pace
// (the end at 28 s). The estimate finds the new pace within a window and
// never shows a remaining time that falls while the total grows.
TEST(RunClock, EstimateFollowsAChangeOfPaceAndNeverFallsWhileTheTotalGrows) {
  struct Pace {
    const char* name;
    double fastShare;  // of the audio, done in the first 2 s
  };
  for (const Pace pace : {Pace{"fast start", 0.25}, Pace{"slow start", 0.01}, Pace{"steady", 2.0 / 28}}) {
    SCOPED_TRACE(pace.name);
    const double fast = 100 * pace.fastShare;
    auto doneAt = [&](double t) { return t <= 2 ? fast * t / 2 : std::min(100.0, fast + (100 - fast) * (t - 2) / 26); };
    RunEstimate estimate;
    std::optional<RunTimes> before;
    for (int tick = 1; tick <= 28 * 5; ++tick) {
      const double t = tick * 0.2;
      const RunTimes times = estimate.Next(t, static_cast<uint32_t>(doneAt(t)), 100);
      if (!times.remaining) continue;
      EXPECT_NEAR(*times.total, t + *times.remaining, 1e-9);
      if (before && before->remaining) {
        const bool totalGrows = *times.total > *before->total + 1e-9;
        const bool remainingFalls = *times.remaining < *before->remaining - 1e-9;
        EXPECT_FALSE(totalGrows && remainingFalls) << "at " << t << " s: " << *before->remaining << " -> "
                                                   << *times.remaining;
      }
      // Once the window has only the new pace in it, the end is known to a
      // few percent (the whole run's pace misses it by a third at 8 s).
      if (t >= 8) {
        EXPECT_NEAR(*times.total, 28.0, 1.5) << "at " << t << " s";
      }
      before = times;
    }
  }
}

TEST(RunClock, PausesNestAndStopTheClock) {
  RunClock clock;
  clock.Start();
  clock.Pause();
  clock.Pause();
  const double paused = clock.Elapsed();
  clock.Resume();
  EXPECT_TRUE(clock.IsPaused());
  EXPECT_EQ(clock.Elapsed(), paused);
  clock.Resume();
  EXPECT_FALSE(clock.IsPaused());
}

}  // namespace
