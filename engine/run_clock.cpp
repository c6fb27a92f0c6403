#include "engine/run_clock.h"

#include <cmath>
#include <limits>

#include "app/converter_context.h"
#include "engine/conversion_view.h"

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

ClockTexts ClockTickTexts(double elapsedSeconds, uint32_t totalBarPosition, double totalSeconds) {
  // The time labels keep single precision, as the display never needs more.
  const float elapsed = static_cast<float>(elapsedSeconds);
  ClockTexts texts{ClockText(elapsed), kNoEstimate, kNoEstimate};
  if (totalBarPosition == 0 || totalSeconds <= 0) return texts;
  const double estimate = elapsed / (totalBarPosition / totalSeconds);
  texts.total = ClockText(estimate);
  texts.remaining = ClockText(estimate - elapsed);
  return texts;
}

void OnClockTick(ConverterContext& context, const RunClock& clock) {
  context.progressDue = true;
  ConversionView* view = context.view;
  if (view == nullptr) return;
  const ClockTexts texts = ClockTickTexts(clock.Elapsed(), view->TotalProgress(), context.totalSeconds);
  view->SetTimeTexts(texts.elapsed, texts.remaining, texts.total);
}
