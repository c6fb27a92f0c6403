#include "codecs/gated_loudness.h"

#include "codecs/pcm_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr double kAbsoluteGateLufs = -70.0;
constexpr double kRelativeGateFactor = 0.1;  // -10 LU
constexpr double kLoudnessOffset = -0.691;
constexpr double kSurroundWeight = 1.41;
// States this small only decay further, through subnormal numbers, which
// the processor handles very slowly; their output squared is zero anyway.
constexpr double kFlushBelow = 1e-200;

// libebur128's K-weighting for `rate`: its high shelf (pre-filter) and its
// high pass (RLB), each a biquad normalised to a0 = 1.
void KWeighting(unsigned rate, double shelf[5], double pass[5]) {
  double f0 = 1681.974450955533;
  const double gainDb = 3.999843853973347;
  double q = 0.7071752369554196;
  double k = std::tan(std::numbers::pi * f0 / rate);
  const double vh = std::pow(10.0, gainDb / 20.0);
  const double vb = std::pow(vh, 0.4996667741545416);
  double a0 = 1.0 + k / q + k * k;
  shelf[0] = (vh + vb * k / q + k * k) / a0;
  shelf[1] = 2.0 * (k * k - vh) / a0;
  shelf[2] = (vh - vb * k / q + k * k) / a0;
  shelf[3] = 2.0 * (k * k - 1.0) / a0;
  shelf[4] = (1.0 - k / q + k * k) / a0;

  f0 = 38.13547087602444;
  q = 0.5003270373238773;
  k = std::tan(std::numbers::pi * f0 / rate);
  a0 = 1.0 + k / q + k * k;
  pass[0] = 1.0;
  pass[1] = -2.0;
  pass[2] = 1.0;
  pass[3] = 2.0 * (k * k - 1.0) / a0;
  pass[4] = (1.0 - k / q + k * k) / a0;
}

std::vector<double> ChannelWeights(unsigned channels) {
  std::vector<double> weights(channels, 0.0);
  for (unsigned c = 0; c < channels && c < 5; ++c) weights[c] = c < 3 ? 1.0 : kSurroundWeight;
  if (channels == 4) weights[2] = weights[3] = kSurroundWeight;
  if (channels >= 6) {
    weights[3] = 0.0;  // the LFE
    weights[4] = weights[5] = kSurroundWeight;
  }
  return weights;
}

}  // namespace

GatedLoudness::GatedLoudness(PcmSampleKind kind, unsigned channels, unsigned sampleRate, bool fusedMultiplyAdd)
    : channels_(channels),
      bytesPerFrame_(SampleBytes(kind) * channels),
      subBlockFrames_((sampleRate + 5) / 10),
      filter_(ChooseFilter(kind, channels, fusedMultiplyAdd)),
      weights_(ChannelWeights(channels)),
      states_(channels),
      squares_(channels, 0.0) {
  KWeighting(sampleRate, shelf_, pass_);
}

// One filter stage in direct form II: v = x - a1 v1 - a2 v2 is the only
// feedback, and with the older state's product taken first a sample waits
// on one multiply-add of the last. The high pass's numerator is always
// 1, -2, 1, so its output takes only adds.
template <typename T, bool HighPass>
struct Stage {
  T v1{}, v2{};
  [[gnu::always_inline]] T Step(T x, const double c[5]) {
    const T v = (x - c[4] * v2) - c[3] * v1;
    T y;
    if constexpr (HighPass) y = (v + v2) - (v1 + v1);
    else y = c[0] * v + c[1] * v1 + c[2] * v2;
    v2 = v1;
    v1 = v;
    return y;
  }
};

template <typename T>
struct Kernel {
  Stage<T, false> shelf;
  Stage<T, true> pass;
  T squares{}, high{}, low{};
  // Filters one sample (or pair) and adds its square; the peak is the
  // larger of the highest and minus the lowest sample.
  [[gnu::always_inline]] void Add(T x, const double shelfCoefficients[5], const double passCoefficients[5]) {
    const T y = pass.Step(shelf.Step(x, shelfCoefficients), passCoefficients);
    squares += y * y;
    high = x > high ? x : high;
    low = x < low ? x : low;
  }
};

template <PcmSampleKind Kind, unsigned FixedChannels>
[[gnu::always_inline]] inline void GatedLoudness::Run(const uint8_t* data, size_t frames) {
  constexpr size_t kBytes = SampleBytes(Kind);
  // The samples go in unscaled and the shelf's numerator scales them: the
  // same bits for one multiply less a sample.
  constexpr double kScale = kSampleScale<Kind>;
  const double shelf[5] = {shelf_[0] * kScale, shelf_[1] * kScale, shelf_[2] * kScale, shelf_[3], shelf_[4]};
  if constexpr (FixedChannels == 2) {
    Kernel<SamplePair> k;
    k.shelf.v1 = SamplePair{states_[0].shelf1, states_[1].shelf1};
    k.shelf.v2 = SamplePair{states_[0].shelf2, states_[1].shelf2};
    k.pass.v1 = SamplePair{states_[0].pass1, states_[1].pass1};
    k.pass.v2 = SamplePair{states_[0].pass2, states_[1].pass2};
    k.squares = SamplePair{squares_[0], squares_[1]};
    for (size_t f = 0; f < frames; ++f, data += 2 * kBytes)
      k.Add(ReadRawPair<Kind>(data), shelf, pass_);
    for (unsigned c = 0; c < 2; ++c) {
      states_[c] = {k.shelf.v1[c], k.shelf.v2[c], k.pass.v1[c], k.pass.v2[c]};
      squares_[c] = k.squares[c];
      peak_ = std::max({peak_, k.high[c] * kScale, -k.low[c] * kScale});
    }
  } else {
    for (unsigned c = 0; c < channels_; ++c) {
      Kernel<double> k;
      k.shelf.v1 = states_[c].shelf1;
      k.shelf.v2 = states_[c].shelf2;
      k.pass.v1 = states_[c].pass1;
      k.pass.v2 = states_[c].pass2;
      k.squares = squares_[c];
      const size_t stride = kBytes * channels_;
      const uint8_t* sample = data + c * kBytes;
      for (size_t f = 0; f < frames; ++f, sample += stride) k.Add(ReadRawSample<Kind>(sample), shelf, pass_);
      states_[c] = {k.shelf.v1, k.shelf.v2, k.pass.v1, k.pass.v2};
      squares_[c] = k.squares;
      peak_ = std::max({peak_, k.high * kScale, -k.low * kScale});
    }
  }
}

template <PcmSampleKind Kind, unsigned FixedChannels>
void GatedLoudness::Filter(const uint8_t* data, size_t frames) {
  Run<Kind, FixedChannels>(data, frames);
}

// The same loop where the compiler may fuse each multiply and add: the
// stages' states then wait on one rounding instead of two.
template <PcmSampleKind Kind, unsigned FixedChannels>
#if defined(__x86_64__)
[[gnu::target("avx2,fma")]]
#endif
void GatedLoudness::FilterFused(const uint8_t* data, size_t frames) {
  Run<Kind, FixedChannels>(data, frames);
}

namespace {

bool HasFusedMultiplyAdd() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

}  // namespace

GatedLoudness::FilterFunction GatedLoudness::ChooseFilter(PcmSampleKind kind, unsigned channels,
                                                        bool fusedMultiplyAdd) {
  const bool fused = fusedMultiplyAdd && HasFusedMultiplyAdd();
  auto pick = [channels, fused]<PcmSampleKind Kind>() -> FilterFunction {
    if (channels == 2) return fused ? &GatedLoudness::FilterFused<Kind, 2> : &GatedLoudness::Filter<Kind, 2>;
    return fused ? &GatedLoudness::FilterFused<Kind, 0> : &GatedLoudness::Filter<Kind, 0>;
  };
  switch (kind) {
    case PcmSampleKind::UInt8: return pick.template operator()<PcmSampleKind::UInt8>();
    case PcmSampleKind::Int16: return pick.template operator()<PcmSampleKind::Int16>();
    case PcmSampleKind::Int24: return pick.template operator()<PcmSampleKind::Int24>();
    case PcmSampleKind::Int32: return pick.template operator()<PcmSampleKind::Int32>();
    case PcmSampleKind::Float32: return pick.template operator()<PcmSampleKind::Float32>();
    case PcmSampleKind::Float64: return pick.template operator()<PcmSampleKind::Float64>();
  }
  return pick.template operator()<PcmSampleKind::Int16>();
}

void GatedLoudness::Add(const uint8_t* data, size_t frames) {
  while (frames > 0) {
    const size_t take = std::min(frames, subBlockFrames_ - framesInSubBlock_);
    (this->*filter_)(data, take);
    data += take * bytesPerFrame_;
    frames -= take;
    framesInSubBlock_ += take;
    if (framesInSubBlock_ == subBlockFrames_) CloseSubBlock();
  }
}

// Every 100 ms a block of the last 400 ms is complete; a block under the
// absolute gate never counts, so it is not kept.
void GatedLoudness::CloseSubBlock() {
  double weighted = 0;
  for (unsigned c = 0; c < channels_; ++c) {
    weighted += weights_[c] * squares_[c];
    squares_[c] = 0;
    for (double* state : {&states_[c].shelf1, &states_[c].shelf2, &states_[c].pass1, &states_[c].pass2})
      if (std::fabs(*state) < kFlushBelow) *state = 0;
  }
  framesInSubBlock_ = 0;
  subBlocks_[subBlockCount_++ % 4] = weighted;
  if (subBlockCount_ < 4) return;
  const double meanSquare = (subBlocks_[0] + subBlocks_[1] + subBlocks_[2] + subBlocks_[3]) /
                            static_cast<double>(4 * subBlockFrames_);
  static const double absoluteGate = std::pow(10.0, (kAbsoluteGateLufs - kLoudnessOffset) / 10.0);
  if (meanSquare >= absoluteGate) blocks_.push_back(meanSquare);
}

double GatedLoudness::Integrated(std::span<const GatedLoudness* const> measures) {
  auto meanAbove = [&](double gate) {
    double sum = 0;
    size_t count = 0;
    for (const GatedLoudness* measure : measures)
      for (const double block : measure->blocks_)
        if (block >= gate) {
          sum += block;
          ++count;
        }
    return count > 0 ? sum / static_cast<double>(count) : 0.0;
  };
  const double ungated = meanAbove(0.0);
  if (ungated <= 0) return -HUGE_VAL;
  const double gated = meanAbove(ungated * kRelativeGateFactor);
  return 10.0 * std::log10(gated) + kLoudnessOffset;
}
