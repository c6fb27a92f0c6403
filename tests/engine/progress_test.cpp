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
  ProgressStart(context);
  EXPECT_EQ(view.totalRange(), 21u);
  EXPECT_TRUE(view.clockRunning());

  FileEntry row;
  row.duration = 10.7;
  RowDone(context, row);
  EXPECT_EQ(context.doneSeconds, 10u);
  EXPECT_EQ(view.Last("totalPercent"), "46%");  // 10 × 100 / 21.4
  RowDone(context, row);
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
  FileEntry row;
  row.duration = 20;

  context.filePosition = 250;
  context.progressDue = true;
  PublishProgress(context, row);
  EXPECT_EQ(view.Last("filePercent"), "25%");
  EXPECT_EQ(context.totalPosition, 45u);
  EXPECT_EQ(view.Last("totalPercent"), "45%");
  EXPECT_FALSE(context.progressDue);

  context.filePosition = 900;
  PublishProgress(context, row);  // not due: nothing changes
  EXPECT_EQ(view.Last("filePercent"), "25%");

  // With no known duration in the run there is no percentage to divide out.
  context.totalSeconds = 0;
  context.progressDue = true;
  PublishProgress(context, row);
  EXPECT_EQ(view.Last("totalPercent"), "0%");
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
