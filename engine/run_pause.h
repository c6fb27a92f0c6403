#pragma once
// Holding a run between rows: while it is paused no lane takes a new row,
// and the rows under way go on to their end. Safe from every thread.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

class RunPause {
 public:
  void Pause();
  void Resume();
  bool IsPaused() const;
  // True once every lane of a paused run waits here: nothing is under way.
  bool Holding() const;
  // True while some lane waits here.
  bool AnyWaiting() const;

  // Wakes the lanes waiting here to ask `released` again (a cancel, a run
  // stopped by a failure); the pause itself stays.
  void Wake();

  // The run tells how many lanes it has, and each lane that runs out of rows.
  void SetLanes(size_t lanes);
  void LaneLeft();
  // Blocks the calling lane while paused, until Resume or `released()`
  // turns true. `idle(true)` is called when the last busy lane starts
  // waiting, `idle(false)` when the lanes go on.
  void Hold(const std::function<bool()>& released, const std::function<void(bool)>& idle);

 private:
  void CheckIdleLocked();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool paused_ = false;
  size_t lanes_ = 0;    // of the run, less those that left
  size_t waiting_ = 0;  // lanes in Hold
  bool holding_ = false;
  std::function<void(bool)> idle_;  // the last Hold's, for a lane that leaves
};
