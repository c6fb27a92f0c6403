#include "engine/run_pause.h"

void RunPause::Pause() {
  std::lock_guard lock(mutex_);
  paused_ = true;
  CheckIdleLocked();
}

void RunPause::Resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  changed_.notify_all();
}

bool RunPause::IsPaused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

bool RunPause::Holding() const {
  std::lock_guard lock(mutex_);
  return holding_;
}

bool RunPause::AnyWaiting() const {
  std::lock_guard lock(mutex_);
  return waiting_ > 0;
}

void RunPause::Wake() {
  // Taking the lock orders the caller's change of state before a waiter's
  // next look at it: no wake-up falls between its check and its sleep.
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

void RunPause::SetLanes(size_t lanes) {
  std::lock_guard lock(mutex_);
  lanes_ = lanes;
  waiting_ = 0;
  holding_ = false;
  idle_ = nullptr;
}

void RunPause::LaneLeft() {
  std::lock_guard lock(mutex_);
  if (lanes_ > 0) --lanes_;
  CheckIdleLocked();
}

// The run is idle once every lane that is left waits here.
void RunPause::CheckIdleLocked() {
  if (!paused_ || holding_ || waiting_ == 0 || waiting_ < lanes_) return;
  holding_ = true;
  if (idle_) idle_(true);
}

void RunPause::Hold(const std::function<bool()>& released, const std::function<void(bool)>& idle) {
  std::unique_lock lock(mutex_);
  if (!paused_) return;
  ++waiting_;
  idle_ = idle;
  CheckIdleLocked();
  changed_.wait(lock, [&] { return !paused_ || released(); });
  --waiting_;
  if (holding_) {
    holding_ = false;
    if (idle_) idle_(false);
  }
}
