#include "engine/progress.h"

#include "app/converter_context.h"
#include "engine/conversion_view.h"
#include "probe/file_entry.h"
#include "probe/numeric.h"

std::string PercentText(uint32_t percent) { return std::to_string(percent) + "%"; }

uint32_t TotalPercent(uint32_t totalPosition, double totalSeconds) {
  // With no known duration in the whole run there is nothing to divide by.
  if (totalSeconds <= 0) return 0;
  return SaturatingTruncate<uint32_t>(totalPosition * 100.0 / totalSeconds);
}

void RunProgress::Row::Report(uint32_t position) {
  position_.store(position);
  run_.MaybePublish();
}

void RunProgress::Row::Set(uint32_t position) {
  position_.store(position);
  std::lock_guard lock(run_.mutex_);
  if (!run_.FollowedLocked(*this)) return;
  if (ConversionView* view = run_.context_.view) view->SetFileProgress(position);
}

void RunProgress::Start() {
  std::lock_guard lock(mutex_);
  rows_.clear();
  context_.doneSeconds = 0;
  context_.totalPosition = 0;
  if (ConversionView* view = context_.view) {
    view->SetTotalRange(SaturatingTruncate<uint32_t>(context_.totalSeconds.load()));
    view->SetFileProgress(0);
    view->SetTotalProgress(0);
    view->SetFilePercentText(PercentText(0));
    view->SetTotalPercentText(PercentText(0));
    view->StartTimer(TimerId::Clock);
  }
  context_.progressDue = true;
}

RunProgress::Row& RunProgress::Begin(const FileEntry& entry) {
  std::lock_guard lock(mutex_);
  return rows_.emplace_back(*this, entry);
}

void RunProgress::End(Row& row, bool converted) {
  std::lock_guard lock(mutex_);
  const bool followed = FollowedLocked(row);
  if (converted) {
    context_.doneSeconds = SaturatingTruncate<uint32_t>(context_.doneSeconds.load() + row.entry_.duration);
  }
  rows_.remove_if([&row](const Row& r) { return &r == &row; });
  if (!converted) return;
  const uint32_t total = TotalLocked();
  context_.totalPosition = total;
  if (ConversionView* view = context_.view) {
    view->SetTotalProgress(total);
    view->SetTotalPercentText(PercentText(TotalPercent(total, context_.totalSeconds)));
    if (followed) {
      view->SetFilePercentText(PercentText(100));
      view->SetFileProgress(kFileScale);
    }
  }
}

void RunProgress::MaybePublish() {
  // One flag read per call keeps the back-ends' loops cheap.
  if (!context_.progressDue.exchange(false)) return;
  std::lock_guard lock(mutex_);
  PublishLocked();
}

void RunProgress::PublishNow() {
  std::lock_guard lock(mutex_);
  PublishLocked();
}

uint32_t RunProgress::TotalLocked() const {
  // A file can claim a duration of years: seconds saturate into the counters.
  uint64_t total = context_.doneSeconds.load();
  for (const Row& row : rows_) total += SaturatingTruncate<uint32_t>(row.position() * row.entry_.duration / 1000.0);
  return SaturatingTruncate<uint32_t>(static_cast<double>(total));
}

void RunProgress::PublishLocked() {
  const uint32_t totalPosition = TotalLocked();
  context_.totalPosition = totalPosition;
  ConversionView* view = context_.view;
  if (view == nullptr) return;
  if (!rows_.empty()) {
    const uint32_t filePosition = rows_.front().position();
    view->SetFileProgress(filePosition);
    view->SetFilePercentText(PercentText(filePosition / 10));
  }
  for (const Row& row : rows_) view->SetRowProgress(row.entry_, row.position());
  view->SetTotalProgress(totalPosition);
  view->SetTotalPercentText(PercentText(TotalPercent(totalPosition, context_.totalSeconds)));
}
