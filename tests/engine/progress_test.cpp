#include <gtest/gtest.h>

#include "app/converter_context.h"
#include "engine/progress.h"
#include "engine/run_clock.h"
#include "probe/file_entry.h"
#include "support/recording_view.h"

namespace {

TEST(Progress, RowsDropTheirFractionsOfASecond) {
  RecordingView view;
  ConverterContext context;
  context.view = &view;
  context.totalSeconds = 21.4;
  RunProgress progress(context);
  progress.Start();
  EXPECT_EQ(view.totalRange(), 21u);
  EXPECT_TRUE(view.clockRunning());

  FileEntry row;
  row.duration = 10.7;
  progress.End(progress.Begin(row), true);
  EXPECT_EQ(context.doneSeconds, 10u);
  EXPECT_EQ(view.Last("totalPercent"), "46%");  // 10 × 100 / 21.4
  progress.End(progress.Begin(row), true);
  EXPECT_EQ(context.doneSeconds, 20u);
  EXPECT_EQ(view.Last("filePercent"), "100%");
  EXPECT_EQ(view.fileBar(), 1000u);
}

TEST(Progress, PublishesOnlyWhenDue) {
  RecordingView view;
  ConverterContext context;
  context.view = &view;
  context.totalSeconds = 100;
  context.doneSeconds = 40;
  RunProgress progress(context);
  FileEntry entry;
  entry.duration = 20;
  RunProgress::Row& row = progress.Begin(entry);

  context.progressDue = true;
  row.Report(250);
  EXPECT_EQ(view.Last("filePercent"), "25%");
  EXPECT_EQ(context.totalPosition, 45u);
  EXPECT_EQ(view.Last("totalPercent"), "45%");
  EXPECT_FALSE(context.progressDue);

  row.Report(900);  // not due: nothing changes
  EXPECT_EQ(view.Last("filePercent"), "25%");

  // With no known duration in the run there is no percentage to divide out.
  context.totalSeconds = 0;
  context.progressDue = true;
  row.Report(900);
  EXPECT_EQ(view.Last("totalPercent"), "0%");
}

// Rows converted side by side: the total counts every one under way, the
// file bar follows the row that started first and passes on when it ends.
TEST(Progress, TotalCountsEveryRowUnderWayAndTheFileBarTheFirstStarted) {
  RecordingView view;
  ConverterContext context;
  context.view = &view;
  context.totalSeconds = 100;
  RunProgress progress(context);
  progress.Start();
  FileEntry first;
  first.name = "first";
  first.duration = 40;
  FileEntry second;
  second.name = "second";
  second.duration = 60;
  RunProgress::Row& a = progress.Begin(first);
  RunProgress::Row& b = progress.Begin(second);

  b.Set(300);  // not the row the file bar follows
  EXPECT_EQ(view.fileBar(), 0u);
  a.Set(500);
  EXPECT_EQ(view.fileBar(), 500u);

  context.progressDue = true;
  b.Report(500);
  EXPECT_EQ(view.fileBar(), 500u);
  EXPECT_EQ(view.Last("filePercent"), "50%");
  EXPECT_EQ(context.totalPosition, 50u);  // 20 of the first, 30 of the second
  EXPECT_EQ(view.Last("totalPercent"), "50%");
  // Each row under way shows its own position.
  EXPECT_EQ(view.EventsOf("rowProgress"), (std::vector<std::string>{"first=500", "second=500"}));

  progress.End(a, true);
  EXPECT_EQ(context.doneSeconds, 40u);
  EXPECT_EQ(context.totalPosition, 70u);
  EXPECT_EQ(view.Last("filePercent"), "100%");

  context.progressDue = true;
  b.Report(600);
  EXPECT_EQ(view.fileBar(), 600u);
  EXPECT_EQ(context.totalPosition, 76u);

  // A row that ends without its output adds nothing to the total.
  progress.End(b, false);
  progress.PublishNow();
  EXPECT_EQ(context.totalPosition, 40u);
}

TEST(RunClock, TimeTexts) {
  struct Case {
    double elapsed;
    uint32_t bar;
    double total;
    const char* elapsedText;
    const char* remaining;
    const char* totalText;
  };
  const Case cases[] = {
      {20.0, 50, 100.0, "0:20", "0:20", "0:40"},   // half done after 20 s
      {3600.0, 10, 10.0, "60:00", "0:00", "60:00"},  // no hour field
      {3661.5, 0, 100.0, "61:01", "--:--", "--:--"},  // no estimate before the bar moves
      {5.0, 0, 0.0, "0:05", "--:--", "--:--"},
  };
  for (const Case& c : cases) {
    const ClockTexts texts = ClockTickTexts(c.elapsed, c.bar, c.total);
    EXPECT_EQ(texts.elapsed, c.elapsedText) << c.elapsed;
    EXPECT_EQ(texts.remaining, c.remaining) << c.elapsed;
    EXPECT_EQ(texts.total, c.totalText) << c.elapsed;
  }
}

TEST(RunClock, TickMakesAPublishDue) {
  RecordingView view;
  ConverterContext context;
  context.view = &view;
  RunClock clock;
  clock.Start();
  OnClockTick(context, clock);
  EXPECT_TRUE(context.progressDue);
  EXPECT_EQ(view.Last("times"), "0:00 --:-- --:--");
}

}  // namespace
