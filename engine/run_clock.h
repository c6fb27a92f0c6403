#pragma once
// The run's clock and the texts of the elapsed, remaining and total times.

#include <chrono>
#include <cstdint>
#include <string>

struct ConverterContext;

class RunClock {
 public:
  void Start() { runStart_ = std::chrono::steady_clock::now(); }
  // Seconds since Start().
  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart_).count();
  }

 private:
  std::chrono::steady_clock::time_point runStart_ = std::chrono::steady_clock::now();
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
