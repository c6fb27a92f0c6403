#include "engine/progress.h"

#include <algorithm>
#include <chrono>

#include "probe/numeric.h"

std::string PercentText(uint32_t percent) { return std::to_string(percent) + "%"; }

uint32_t TotalPercent(uint32_t totalPosition, double totalSeconds) {
  // With no known duration in the whole run there is nothing to divide by.
  if (totalSeconds <= 0) return 0;
  return SaturatingTruncate<uint32_t>(totalPosition * 100.0 / totalSeconds);
}

namespace {

// A second stage this far along tells its pace well enough to learn from.
constexpr uint32_t kLearnFrom = kFirstStageEnd + (kFileScale - kFirstStageEnd) / 20;

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void RunProgress::Row::RunStagesInTurn() {
  std::lock_guard lock(run_.mutex_);
  inTurn_ = true;
}

void RunProgress::Row::EndFirstStage() {
  {
    std::lock_guard lock(run_.mutex_);
    inTurn_ = true;
    firstStageEnded_ = run_.now_();
  }
  Report(kFirstStageEnd);
}

double RunProgress::Row::WorkDone(double firstShare) const {
  const double at = std::min(position(), kFileScale);
  double share = at / kFileScale;
  if (inTurn_) {
    share = at < kFirstStageEnd ? firstShare * at / kFirstStageEnd
                                : firstShare + (1 - firstShare) * (at - kFirstStageEnd) / (kFileScale - kFirstStageEnd);
  }
  return share * entry_->duration;
}

RunProgress::RunProgress(double totalSeconds, Now now)
    : now_(now ? std::move(now) : Now(SteadySeconds)), totalSeconds_(totalSeconds) {}

double RunProgress::FirstStageShareLocked(double now) const {
  double first = learnedFirst_;
  double whole = learnedWhole_;
  for (const Row& row : rows_) {
    const uint32_t at = row.position();
    if (!row.firstStageEnded_ || at < kLearnFrom) continue;
    const double firstTook = *row.firstStageEnded_ - row.begun_;
    const double secondWillTake =
        (now - *row.firstStageEnded_) * (kFileScale - kFirstStageEnd) / (std::min(at, kFileScale) - kFirstStageEnd);
    first += firstTook;
    whole += firstTook + secondWillTake;
  }
  return whole > 0 ? first / whole : 0.5;
}

double RunProgress::totalSeconds() const {
  std::lock_guard lock(mutex_);
  return totalSeconds_;
}

RunProgress::Row& RunProgress::Begin(RowRef entry) {
  std::lock_guard lock(mutex_);
  return rows_.emplace_back(*this, std::move(entry), now_());
}

void RunProgress::End(Row& row, bool converted, RowFinished& finished) {
  std::lock_guard lock(mutex_);
  finished.wasFirst = !rows_.empty() && &rows_.front() == &row;
  if (converted) {
    doneSeconds_ = SaturatingTruncate<uint32_t>(doneSeconds_ + row.entry_->duration);
    doneWork_ += row.entry_->duration;
    if (row.firstStageEnded_) {
      learnedFirst_ += *row.firstStageEnded_ - row.begun_;
      learnedWhole_ += now_() - row.begun_;
    }
  } else {
    totalSeconds_ = std::max(0.0, totalSeconds_ - row.entry_->duration);
  }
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
  const double firstShare = FirstStageShareLocked(now_());
  update.workDone = doneWork_;
  for (const Row& row : rows_) {
    const uint32_t position = row.position();
    update.rows.push_back({row.entry_, position, position * row.entry_->duration / kFileScale});
    update.workDone += row.WorkDone(firstShare);
  }
  update.workDone = std::min(update.workDone, update.totalSeconds);
  return update;
}

uint32_t RunProgress::TotalLocked() const {
  // A file can claim a duration of years: seconds saturate into the counters.
  uint64_t total = doneSeconds_;
  for (const Row& row : rows_)
    total += SaturatingTruncate<uint32_t>(row.position() * row.entry_->duration / kFileScale);
  return SaturatingTruncate<uint32_t>(static_cast<double>(total));
}
