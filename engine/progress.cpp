#include "engine/progress.h"

#include "app/converter_context.h"
#include "engine/conversion_view.h"
#include "probe/file_entry.h"

std::string PercentText(uint32_t percent) { return std::to_string(percent) + "%"; }

void PublishProgress(ConverterContext& context, const FileEntry& entry) {
  // One flag read per call keeps the back-ends' loops cheap.
  if (!context.progressDue.exchange(false)) return;
  ConversionView* view = context.view;

  const uint32_t filePosition = context.filePosition.load();
  const uint32_t totalPosition =
      static_cast<uint32_t>(filePosition * entry.duration / 1000.0) + context.doneSeconds.load();
  context.totalPosition = totalPosition;
  if (view == nullptr) return;

  view->SetFileProgress(filePosition);
  view->SetFilePercentText(PercentText(filePosition / 10));
  view->SetTotalProgress(totalPosition);
  const double totalSeconds = context.totalSeconds.load();
  const uint32_t totalPercent =
      totalSeconds > 0 ? static_cast<uint32_t>(totalPosition * 100.0 / totalSeconds) : 0;
  view->SetTotalPercentText(PercentText(totalPercent));
}
