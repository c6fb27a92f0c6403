#include "engine/run_clock.h"

#include <cmath>
#include <limits>


namespace {
constexpr const char* kNoEstimate = "--:--";
}

std::string ClockText(double seconds) {
  if (!(seconds >= 0)) seconds = 0;
  const double capped = std::min(seconds, static_cast<double>(std::numeric_limits<uint32_t>::max()));
  const auto s = static_cast<uint32_t>(capped);
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u", s / 60, s % 60);
  return text;
}

RunTimes EstimateTimes(double elapsedSeconds, uint32_t totalPosition, double totalSeconds) {
  // The time labels keep single precision, as the display never needs more.
  const float elapsed = static_cast<float>(elapsedSeconds);
  RunTimes times;
  times.elapsed = elapsed;
  if (totalPosition == 0 || totalSeconds <= 0) return times;
  const double estimate = elapsed / (totalPosition / totalSeconds);
  times.total = estimate;
  times.remaining = estimate - elapsed;
  return times;
}

ClockTexts TimeTexts(const RunTimes& times) {
  return {ClockText(times.elapsed), times.remaining ? ClockText(*times.remaining) : kNoEstimate,
          times.total ? ClockText(*times.total) : kNoEstimate};
}
