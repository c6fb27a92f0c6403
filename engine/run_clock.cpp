#include "engine/run_clock.h"

#include <algorithm>
#include <cmath>
#include <limits>


namespace {
constexpr const char* kNoEstimate = "--:--";
constexpr double kShortestWindow = 4;   // seconds
constexpr double kSampleSpacing = 1;    // seconds
}  // namespace

std::string ClockText(double seconds) {
  if (!(seconds >= 0)) seconds = 0;
  const double capped = std::min(seconds, static_cast<double>(std::numeric_limits<uint32_t>::max()));
  const auto s = static_cast<uint32_t>(capped);
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u", s / 60, s % 60);
  return text;
}

double RunEstimate::Pace(double elapsed, double done) {
  // Less done than before: the work was weighed anew (a stage's share
  // learned), and the samples before no longer compare with this one.
  if (!history_.empty() && done < history_.back().done) history_.clear();
  const double window = std::max(kShortestWindow, elapsed / 2);
  // Keep one sample at or before the window's start to measure from; the
  // start only moves on, so older ones are no longer needed.
  while (history_.size() >= 2 && history_[1].elapsed <= elapsed - window) history_.pop_front();
  if (history_.empty() || elapsed - history_.back().elapsed >= kSampleSpacing) history_.push_back({elapsed, done});
  const Sample& from = history_.front();
  const double span = elapsed - from.elapsed;
  const double pace = span >= kShortestWindow / 2 ? (done - from.done) / span : 0;
  // A stretch too short to tell, or with nothing done (a stage that reports
  // late), says nothing of the pace: the whole run's then.
  return pace > 0 ? pace : done / elapsed;
}

RunTimes RunEstimate::Next(double elapsedSeconds, double done, double totalSeconds) {
  RunTimes times;
  times.elapsed = elapsedSeconds;
  if (!(done > 0) || totalSeconds <= 0 || elapsedSeconds <= 0) return times;
  done = std::min(done, totalSeconds);
  double remaining = (totalSeconds - done) / Pace(elapsedSeconds, done);
  if (shown_ && shown_->remaining && elapsedSeconds >= shown_->elapsed) {
    const double before = *shown_->remaining;
    const double waited = elapsedSeconds - shown_->elapsed;
    // Between "the total holds" (before - waited) and "the remaining time
    // holds" (before) the total grows while the remaining time falls.
    if (remaining > before - waited && remaining < before)
      remaining = before - remaining < waited / 2 ? before : before - waited;
  }
  times.remaining = std::max(0.0, remaining);
  times.total = elapsedSeconds + *times.remaining;
  shown_ = times;
  return times;
}

ClockTexts TimeTexts(const RunTimes& times) {
  return {ClockText(times.elapsed), times.remaining ? ClockText(*times.remaining) : kNoEstimate,
          times.total ? ClockText(*times.total) : kNoEstimate};
}
