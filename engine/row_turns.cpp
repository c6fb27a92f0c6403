#include "engine/row_turns.h"

#include <algorithm>

#include "probe/file_entry.h"

RowTurns::RowTurns(const EntryList& rows) : rows_(rows), taken_(rows.size(), false), passed_(rows.size(), false) {}

std::optional<size_t> RowTurns::Take(size_t lane, bool stopping) {
  std::lock_guard lock(mutex_);
  if (stopped_ || stopping) {
    GiveUpLocked();
    return std::nullopt;
  }
  for (size_t i = next_; i < rows_.size(); ++i) {
    if (taken_[i]) continue;
    const FileEntry& entry = *rows_[i];
    if (entry.decoder == SourceDecoder::CdAudio) {
      const auto owner = driveLanes_.try_emplace(entry.cdDevice, lane).first;
      if (owner->second != lane) continue;
    }
    taken_[i] = true;
    while (next_ < rows_.size() && taken_[next_]) ++next_;
    return i;
  }
  return std::nullopt;
}

bool RowTurns::AnyLeft() {
  std::lock_guard lock(mutex_);
  return !stopped_ && next_ < rows_.size();
}

void RowTurns::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  GiveUpLocked();
}

// Rows nobody will take no longer hold up the turns of later ones.
void RowTurns::GiveUpLocked() {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (!taken_[i]) passed_[i] = true;
  AdvanceLocked();
}

void RowTurns::AdvanceLocked() {
  while (turn_ < rows_.size() && passed_[turn_]) ++turn_;
  changed_.notify_all();
}

void RowTurns::WaitForTurn(size_t index) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return turn_ >= index; });
}

void RowTurns::Pass(size_t index) {
  std::lock_guard lock(mutex_);
  if (passed_[index]) return;
  passed_[index] = true;
  AdvanceLocked();
}

size_t RowTurns::Shown(size_t index) {
  std::lock_guard lock(mutex_);
  shown_ = std::max(shown_, index + 1);
  return shown_;
}
