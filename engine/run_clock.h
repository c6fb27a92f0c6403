#pragma once
// The run's clock and the texts of the elapsed, remaining and total times.

#include <chrono>
#include <cstdint>
#include <string>

struct ConverterContext;

class RunClock {
 public:
  using Clock = std::chrono::steady_clock;

  void Start() {
    runStart_ = Clock::now();
    paused_ = Clock::duration::zero();
    pauseDepth_ = 0;
  }
  // Seconds since Start(), less the time spent paused.
  double Elapsed() const {
    const Clock::time_point end = pauseDepth_ > 0 ? pauseStart_ : Clock::now();
    return std::chrono::duration<double>(end - runStart_ - paused_).count();
  }
  // While the user answers a question the run waits, so that time is not the
  // run's. Pauses nest; the clock goes on when the last one ends.
  void Pause() {
    if (pauseDepth_++ == 0) pauseStart_ = Clock::now();
  }
  void Resume() {
    if (pauseDepth_ > 0 && --pauseDepth_ == 0) paused_ += Clock::now() - pauseStart_;
  }
  bool IsPaused() const { return pauseDepth_ > 0; }

 private:
  Clock::time_point runStart_ = Clock::now();
  Clock::time_point pauseStart_;
  Clock::duration paused_ = Clock::duration::zero();
  int pauseDepth_ = 0;
};

// "%d:%02d": minutes are not limited to 59; there is no hour field.
std::string ClockText(double seconds);

struct ClockTexts {
  std::string elapsed;
  std::string remaining;
  std::string total;
};

// The estimate is run time over the share of audio done; until the total bar
// has moved there is none, and the labels read "--:--".
ClockTexts ClockTickTexts(double elapsedSeconds, uint32_t totalBarPosition, double totalSeconds);

// The 200 ms tick on the dialog's thread: a publish is due, the time labels
// follow the clock.
void OnClockTick(ConverterContext& context, const RunClock& clock);
