#include "cdaudio/deemphasis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPoleSeconds = 50e-6;
constexpr double kZeroSeconds = 15e-6;

// y[n] = b0·x[n] + b1·x[n-1] - a1·y[n-1], fitted to the shelf's response at
// 44100 Hz: within 0.1 dB of it from 20 Hz to 20 kHz, 1 at DC (b0 + b1 =
// 1 + a1). The bilinear transform of the shelf, however prewarped, misses by
// up to 0.9 dB, as it squeezes the whole response below 22050 Hz.
constexpr double kB0 = 0.45916674321327855;
constexpr double kB1 = -0.09255578720761873;
constexpr double kA1 = -0.6333890439943402;

}  // namespace

double DeEmphasisReferenceDb(double hertz) {
  const double w = 2 * std::numbers::pi * hertz;
  const double zero = w * kZeroSeconds;
  const double pole = w * kPoleSeconds;
  return 10 * std::log10((1 + zero * zero) / (1 + pole * pole));
}

void DeEmphasisFilter::Process(std::span<uint8_t> pcm) {
  for (std::size_t at = 0; at + 4 <= pcm.size(); at += 4) {
    for (std::size_t channel = 0; channel < 2; ++channel) {
      uint8_t* bytes = &pcm[at + 2 * channel];
      const double in = static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
      const double out = kB0 * in + kB1 * lastIn_[channel] - kA1 * lastOut_[channel];
      lastIn_[channel] = in;
      lastOut_[channel] = out;
      const auto sample = static_cast<int16_t>(std::clamp(std::lround(out), -32768L, 32767L));
      bytes[0] = static_cast<uint8_t>(static_cast<uint16_t>(sample) & 0xFF);
      bytes[1] = static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8);
    }
  }
}
