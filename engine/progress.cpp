#include "engine/progress.h"

#include "app/converter_context.h"
#include "engine/conversion_view.h"
#include "probe/file_entry.h"
#include "probe/numeric.h"

std::atomic<const FileEntry*> timedEntry{nullptr};

std::string PercentText(uint32_t percent) { return std::to_string(percent) + "%"; }

uint32_t TotalPercent(uint32_t totalPosition, double totalSeconds) {
  // With no known duration in the whole run there is nothing to divide by.
  if (totalSeconds <= 0) return 0;
  return SaturatingTruncate<uint32_t>(totalPosition * 100.0 / totalSeconds);
}

void PublishProgress(ConverterContext& context, const FileEntry& entry) {
  // One flag read per call keeps the back-ends' loops cheap.
  if (!context.progressDue.exchange(false)) return;

  const uint32_t filePosition = context.filePosition.load();
  // A file can claim a duration of years: seconds saturate into the counters.
  const uint32_t totalPosition =
      SaturatingTruncate<uint32_t>(filePosition * entry.duration / 1000.0) + context.doneSeconds.load();
  context.totalPosition = totalPosition;

  ConversionView* view = context.view;
  if (view == nullptr) return;
  view->SetFileProgress(filePosition);
  view->SetFilePercentText(PercentText(filePosition / 10));
  view->SetTotalProgress(totalPosition);
  view->SetTotalPercentText(PercentText(TotalPercent(totalPosition, context.totalSeconds)));
}

void ProgressStart(ConverterContext& context) {
  context.doneSeconds = 0;
  context.totalPosition = 0;
  if (ConversionView* view = context.view) {
    view->SetTotalRange(SaturatingTruncate<uint32_t>(context.totalSeconds.load()));
    view->SetFileProgress(0);
    view->SetTotalProgress(0);
    view->SetFilePercentText(PercentText(0));
    view->SetTotalPercentText(PercentText(0));
    view->StartTimer(TimerId::Clock);
  }
  context.progressDue = true;
}

void RowDone(ConverterContext& context, const FileEntry& entry) {
  const auto done = SaturatingTruncate<uint32_t>(context.doneSeconds.load() + entry.duration);
  context.doneSeconds = done;
  context.totalPosition = done;
  if (ConversionView* view = context.view) {
    view->SetTotalProgress(done);
    view->SetTotalPercentText(PercentText(TotalPercent(done, context.totalSeconds)));
    view->SetFilePercentText(PercentText(100));
    view->SetFileProgress(kFileScale);
  }
}
