#pragma once
// Comparing decoded audio with its source when the two differ in rate, width
// or loudness: a resampled reference and a signal-to-noise ratio that fits
// the gain and finds the time offset.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fixture {

// Interleaved samples scaled to ±1 from their width.
std::vector<double> ToUnit(const std::vector<int32_t>& samples, uint16_t bits);

// `samples` (interleaved, `channels` wide) from `fromRate` to `toRate` by
// linear interpolation: exact enough (better than 60 dB) for the test sines
// of a few hundred hertz, and independent of the resampler under test.
std::vector<double> ResampleLinear(const std::vector<double>& samples, uint16_t channels,
                                   uint32_t fromRate, uint32_t toRate);

struct SnrResult {
  double db = 0.0;   // at the best offset
  int lag = 0;       // frames the decoded audio is late (+) or early (-)
  double gain = 0.0; // least-squares gain of decoded against reference
};

// The ratio of `reference` to what remains of `decoded` after the best gain,
// searching offsets of up to `maxLag` frames; both interleaved with the same
// channel count. The first and last `edge` frames are left out, where codecs
// smear the hard start and end of a test sine.
SnrResult BestSnr(const std::vector<double>& reference, const std::vector<double>& decoded,
                  uint16_t channels, size_t edge, int maxLag);

}  // namespace fixture
