#pragma once
// The run's clock and the texts of the elapsed, remaining and total times.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <mutex>
#include <string>

#include "engine/run_events.h"

// Read by the run's publisher while a row waiting for an answer pauses it.
class RunClock {
 public:
  using Clock = std::chrono::steady_clock;

  void Start() {
    std::lock_guard lock(mutex_);
    runStart_ = Clock::now();
    paused_ = Clock::duration::zero();
    pauseDepth_ = 0;
  }
  // Seconds since Start(), less the time spent paused.
  double Elapsed() const {
    std::lock_guard lock(mutex_);
    const Clock::time_point end = pauseDepth_ > 0 ? pauseStart_ : Clock::now();
    return std::chrono::duration<double>(end - runStart_ - paused_).count();
  }
  // While the user answers a question the run waits, so that time is not the
  // run's. Pauses nest; the clock goes on when the last one ends.
  void Pause() {
    std::lock_guard lock(mutex_);
    if (pauseDepth_++ == 0) pauseStart_ = Clock::now();
  }
  void Resume() {
    std::lock_guard lock(mutex_);
    if (pauseDepth_ > 0 && --pauseDepth_ == 0) paused_ += Clock::now() - pauseStart_;
  }
  bool IsPaused() const {
    std::lock_guard lock(mutex_);
    return pauseDepth_ > 0;
  }

 private:
  mutable std::mutex mutex_;
  Clock::time_point runStart_ = Clock::now();
  Clock::time_point pauseStart_;
  Clock::duration paused_ = Clock::duration::zero();
  int pauseDepth_ = 0;
};

// "%d:%02d": minutes are not limited to 59; there is no hour field.
std::string ClockText(double seconds);

// The remaining and total times of a run, fed the clock and the audio done
// at every tick. The pace is the audio done over a recent stretch of the run
// (its later half, four seconds at least), so a run whose first seconds went
// fast (short rows, a quick first stage) is not promised an early end for
// long. Shown times keep one rule: the remaining time never falls while the
// total grows; where the raw figures would, the one nearer them is held.
// Until some audio is done there is no estimate.
class RunEstimate {
 public:
  // `done`: seconds of audio done (as weighed for the time they take).
  RunTimes Next(double elapsedSeconds, double done, double totalSeconds);

 private:
  struct Sample {
    double elapsed;
    double done;
  };
  // Audio seconds a second over the stretch that ends now.
  double Pace(double elapsed, double done);

  std::deque<Sample> history_;  // oldest first, one a second at most
  std::optional<RunTimes> shown_;
};

struct ClockTexts {
  std::string elapsed;
  std::string remaining;
  std::string total;
};

// The three time labels; "--:--" where there is no estimate.
ClockTexts TimeTexts(const RunTimes& times);
