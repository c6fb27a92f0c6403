#include "support/audio_compare.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace fixture {

std::vector<double> ToUnit(const std::vector<int32_t>& samples, uint16_t bits) {
  const double scale = std::ldexp(1.0, bits - 1);
  std::vector<double> out(samples.size());
  std::transform(samples.begin(), samples.end(), out.begin(), [scale](int32_t s) { return s / scale; });
  return out;
}

std::vector<double> ResampleLinear(const std::vector<double>& samples, uint16_t channels,
                                   uint32_t fromRate, uint32_t toRate) {
  if (channels == 0 || fromRate == 0 || toRate == 0) return {};
  const size_t inFrames = samples.size() / channels;
  if (inFrames == 0) return {};
  const auto outFrames = static_cast<size_t>(
      std::llround(static_cast<double>(inFrames) * toRate / fromRate));
  std::vector<double> out(outFrames * channels);
  for (size_t f = 0; f < outFrames; ++f) {
    const double at = static_cast<double>(f) * fromRate / toRate;
    const size_t i = std::min(static_cast<size_t>(at), inFrames - 1);
    const size_t j = std::min(i + 1, inFrames - 1);
    const double t = at - static_cast<double>(i);
    for (size_t c = 0; c < channels; ++c) {
      out[f * channels + c] = samples[i * channels + c] * (1.0 - t) + samples[j * channels + c] * t;
    }
  }
  return out;
}

SnrResult BestSnr(const std::vector<double>& reference, const std::vector<double>& decoded,
                  uint16_t channels, size_t edge, int maxLag) {
  SnrResult best{-1e9, 0, 0.0};
  if (channels == 0) return best;
  const size_t frames = std::min(reference.size(), decoded.size()) / channels;
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double xx = 0.0, xy = 0.0, yy = 0.0;
    for (size_t f = edge; f + edge < frames; ++f) {
      const std::ptrdiff_t g = static_cast<std::ptrdiff_t>(f) + lag;
      if (g < 0 || static_cast<size_t>(g) >= frames) continue;
      for (size_t c = 0; c < channels; ++c) {
        const double x = reference[f * channels + c];
        const double y = decoded[static_cast<size_t>(g) * channels + c];
        xx += x * x;
        xy += x * y;
        yy += y * y;
      }
    }
    if (xx <= 0.0) continue;
    const double gain = xy / xx;
    // What the best-scaled reference leaves unexplained, against the signal
    // at that scale.
    const double signal = gain * gain * xx;
    const double noise = std::max(yy - gain * xy, 1e-30);
    const double db = 10.0 * std::log10(signal / noise);
    if (db > best.db) best = {db, lag, gain};
  }
  return best;
}

}  // namespace fixture
