#include "engine/progress.h"

#include <algorithm>

#include "probe/numeric.h"

std::string PercentText(uint32_t percent) { return std::to_string(percent) + "%"; }

uint32_t TotalPercent(uint32_t totalPosition, double totalSeconds) {
  // With no known duration in the whole run there is nothing to divide by.
  if (totalSeconds <= 0) return 0;
  return SaturatingTruncate<uint32_t>(totalPosition * 100.0 / totalSeconds);
}

double RunProgress::totalSeconds() const {
  std::lock_guard lock(mutex_);
  return totalSeconds_;
}

RunProgress::Row& RunProgress::Begin(RowRef entry) {
  std::lock_guard lock(mutex_);
  return rows_.emplace_back(std::move(entry));
}

void RunProgress::End(Row& row, bool converted, RowFinished& finished) {
  std::lock_guard lock(mutex_);
  finished.wasFirst = !rows_.empty() && &rows_.front() == &row;
  if (converted) doneSeconds_ = SaturatingTruncate<uint32_t>(doneSeconds_ + row.entry_->duration);
  else totalSeconds_ = std::max(0.0, totalSeconds_ - row.entry_->duration);
  rows_.remove_if([&row](const Row& r) { return &r == &row; });
  finished.totalPosition = TotalLocked();
  finished.totalSeconds = totalSeconds_;
}

ProgressUpdate RunProgress::Snapshot() const {
  std::lock_guard lock(mutex_);
  ProgressUpdate update;
  update.totalSeconds = totalSeconds_;
  update.totalPosition = TotalLocked();
  update.rows.reserve(rows_.size());
  for (const Row& row : rows_) {
    const uint32_t position = row.position();
    update.rows.push_back({row.entry_, position, position * row.entry_->duration / kFileScale});
  }
  return update;
}

uint32_t RunProgress::TotalLocked() const {
  // A file can claim a duration of years: seconds saturate into the counters.
  uint64_t total = doneSeconds_;
  for (const Row& row : rows_)
    total += SaturatingTruncate<uint32_t>(row.position() * row.entry_->duration / kFileScale);
  return SaturatingTruncate<uint32_t>(static_cast<double>(total));
}
