#include "codecs/true_peak.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <numbers>

namespace {

constexpr int kTaps = 49;

unsigned UpsamplingFactor(unsigned rate) {
  if (rate < 96000) return 4;
  if (rate < 192000) return 2;
  return 1;
}

}  // namespace

TruePeak::TruePeak(PcmSampleKind kind, unsigned channels, unsigned sampleRate) : channels_(channels) {
  const unsigned factor = UpsamplingFactor(sampleRate);
  if (factor > 1) {
    // libebur128's interpolator: a Hann-windowed sinc, its zeros left out.
    delay_ = (kTaps + factor - 1) / factor;
    phases_.resize(factor);
    for (int j = 0; j < kTaps; ++j) {
      const double m = j - (kTaps - 1) / 2.0;
      double c = 1.0;
      if (std::fabs(m) > 1e-6) c = std::sin(m * std::numbers::pi / factor) / (m * std::numbers::pi / factor);
      c *= 0.5 * (1 - std::cos(2 * std::numbers::pi * j / (kTaps - 1)));
      if (std::fabs(c) > 1e-6) phases_[j % factor].push_back({c, static_cast<size_t>(j / factor)});
    }
  }
  if (channels == 2) pairHistory_.assign(2 * delay_, SamplePair{});
  else history_.assign(2 * delay_ * channels, 0.0);
  auto pick = [channels]<PcmSampleKind Kind>() -> RunFunction {
    return channels == 2 ? &TruePeak::Run<Kind, true> : &TruePeak::Run<Kind, false>;
  };
  switch (kind) {
    case PcmSampleKind::UInt8: run_ = pick.template operator()<PcmSampleKind::UInt8>(); break;
    case PcmSampleKind::Int16: run_ = pick.template operator()<PcmSampleKind::Int16>(); break;
    case PcmSampleKind::Int24: run_ = pick.template operator()<PcmSampleKind::Int24>(); break;
    case PcmSampleKind::Int32: run_ = pick.template operator()<PcmSampleKind::Int32>(); break;
    case PcmSampleKind::Float32: run_ = pick.template operator()<PcmSampleKind::Float32>(); break;
    case PcmSampleKind::Float64: run_ = pick.template operator()<PcmSampleKind::Float64>(); break;
  }
}

void TruePeak::Add(const uint8_t* data, size_t frames) {
  if (frames > 0) (this->*run_)(data, frames);
}

template <PcmSampleKind Kind, bool Stereo>
void TruePeak::Run(const uint8_t* data, size_t frames) {
  constexpr size_t kBytes = SampleBytes(Kind);
  using T = std::conditional_t<Stereo, SamplePair, double>;
  const unsigned lines = Stereo ? 1 : channels_;
  size_t position = position_;
  for (unsigned line = 0; line < lines; ++line) {
    T* samples;
    if constexpr (Stereo) samples = pairHistory_.data();
    else samples = history_.data() + line * 2 * delay_;
    T high{}, low{};
    position = position_;
    const uint8_t* in = data + line * kBytes;
    for (size_t f = 0; f < frames; ++f, in += kBytes * channels_) {
      T x;
      if constexpr (Stereo) x = SamplePair{ReadSample<Kind>(in), ReadSample<Kind>(in + kBytes)};
      else x = ReadSample<Kind>(in);
      high = x > high ? x : high;
      low = x < low ? x : low;
      samples[position] = samples[position + delay_] = x;
      const T* newest = samples + position + delay_;
      for (const std::vector<Tap>& phase : phases_) {
        T sum{};
        for (const Tap& tap : phase) sum += tap.coefficient * newest[-static_cast<ptrdiff_t>(tap.age)];
        high = sum > high ? sum : high;
        low = sum < low ? sum : low;
      }
      position = position + 1 == delay_ ? 0 : position + 1;
    }
    if constexpr (Stereo) peak_ = std::max({peak_, high[0], high[1], -low[0], -low[1]});
    else peak_ = std::max({peak_, high, -low});
  }
  position_ = position;
}
