#pragma once
// True peak (ITU-R BS.1770 annex 2) as libebur128 measures it: the samples
// upsampled four times (twice from 96 kHz, not at all from 192 kHz) by its
// 49-tap windowed-sinc interpolator, and the largest value, never below the
// largest sample. A stereo frame's two channels run side by side in one
// register, and only the interpolator's non-zero taps are computed.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/pcm_samples.h"

class TruePeak {
 public:
  TruePeak(PcmSampleKind kind, unsigned channels, unsigned sampleRate);

  // Adds whole interleaved frames as stored in the file.
  void Add(const uint8_t* data, size_t frames);
  // Full scale = 1.0.
  double Peak() const { return peak_; }

 private:
  struct Tap {
    double coefficient;
    size_t age;  // how many frames back the sample it weighs lies
  };
  template <PcmSampleKind Kind, bool Stereo>
  void Run(const uint8_t* data, size_t frames);
  using RunFunction = void (TruePeak::*)(const uint8_t*, size_t);

  unsigned channels_;
  size_t delay_ = 1;                   // frames the interpolator looks back
  std::vector<std::vector<Tap>> phases_;  // the non-zero taps of each output phase
  RunFunction run_;
  // The last delay_ samples of each channel (or of the stereo pair), each
  // stored twice, at i and i + delay_, so the taps read one straight run.
  std::vector<double> history_;
  std::vector<SamplePair> pairHistory_;
  size_t position_ = 0;
  double peak_ = 0;
};
