// Progress of a run whose sources claim durations of years (a damaged or
// crafted container can): the counters saturate instead of overflowing.

#include <gtest/gtest.h>

#include <limits>

#include "app/converter_context.h"
#include "engine/progress.h"
#include "probe/file_entry.h"
#include "support/recording_view.h"

namespace {

constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();

TEST(ProgressRegression, DurationsOfYearsSaturateTheCounters) {
  RecordingView view;
  ConverterContext context;
  context.view = &view;
  context.totalSeconds = 3e10;
  RunProgress progress(context);
  progress.Start();
  EXPECT_EQ(view.totalRange(), kMax);

  FileEntry entry;
  entry.duration = 1e10;
  RunProgress::Row& row = progress.Begin(entry);
  context.progressDue = true;
  row.Report(500);
  EXPECT_EQ(context.totalPosition, kMax);

  progress.End(row, true);
  EXPECT_EQ(context.doneSeconds, kMax);
  EXPECT_EQ(view.Last("totalPercent"), "14%");  // 2^32 - 1 of 3 × 10^10 seconds
}

}  // namespace
