#include "support/held_rows.h"

#include <condition_variable>
#include <mutex>
#include <set>

#include "engine/stages.h"

namespace fixture {

struct HeldRows::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool released = false;
  std::set<std::string> releasedStems;
  size_t waiting = 0;

  void Hold(const StageJob& job) {
    const std::string stem = job.entry->path.stem().string();
    std::unique_lock lock(mutex);
    ++waiting;
    changed.notify_all();
    // Nothing tells a cancel, so it is looked for every few milliseconds.
    while (!released && !releasedStems.count(stem) && !job.Canceled())
      changed.wait_for(lock, std::chrono::milliseconds(5));
    --waiting;
    changed.notify_all();
  }
};

HeldRows::HeldRows() : state_(std::make_shared<State>()) {
  // The hold keeps the state alive for a lane that took it just before the end.
  HoldFirstStages([state = state_](const StageJob& job) { state->Hold(job); });
}

HeldRows::~HeldRows() {
  Release();
  HoldFirstStages({});
}

void HeldRows::Release() {
  std::lock_guard lock(state_->mutex);
  state_->released = true;
  state_->changed.notify_all();
}

void HeldRows::Release(const std::string& stem) {
  std::lock_guard lock(state_->mutex);
  state_->releasedStems.insert(stem);
  state_->changed.notify_all();
}

size_t HeldRows::Waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiting;
}

bool HeldRows::WaitUntilWaiting(size_t rows, std::chrono::milliseconds patience) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, patience, [&] { return state_->waiting >= rows; });
}

}  // namespace fixture
