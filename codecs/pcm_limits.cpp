#include "codecs/pcm_limits.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <limits>

#include "codecs/ffmpeg_handles.h"
#include "codecs/wav_depth.h"

namespace {

constexpr uint16_t kNarrowBits = 16;
constexpr uint16_t kWideBits = 24;
constexpr int32_t kWideHigh = (1 << (kWideBits - 1)) - 1;
constexpr int32_t kWideLow = -kWideHigh - 1;
// The low byte of a 24-bit sample: what narrowing to 16 bits loses.
constexpr int32_t kLostBits = (1 << (kWideBits - kNarrowBits)) - 1;
// The SoX resampler's "very high quality", as the lossy encoders use it.
constexpr int kSoxPrecisionBits = 28;

// The encoders that choose their own rate from the source's.
bool EncoderPicksRate(AudioFormat target) {
  return target == AudioFormat::Aac || target == AudioFormat::Mp3 || target == AudioFormat::Opus;
}

// Lossy encoders take samples as they come; narrowing them first only adds noise.
bool KeepsBits(AudioFormat target) {
  return target == AudioFormat::Aac || target == AudioFormat::Mp3 || target == AudioFormat::Opus ||
         target == AudioFormat::Ogg;
}

int32_t ReadSample(const uint8_t* p, size_t width) {
  const uint32_t raw = width == 2 ? uint32_t{p[0]} << 16 | uint32_t{p[1]} << 24
                                  : uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 24;
  return static_cast<int32_t>(raw) >> (32 - 8 * width);
}

}  // namespace

uint32_t LimitedRate(const EncoderSettings& encoder, uint32_t sourceRate) {
  if (encoder.maxRate == 0 || sourceRate <= encoder.maxRate || EncoderPicksRate(encoder.target)) return sourceRate;
  return encoder.maxRate;
}

uint16_t LimitedBits(const EncoderSettings& encoder, uint16_t sourceBits) {
  if (encoder.maxBits == 0 || sourceBits <= encoder.maxBits || KeepsBits(encoder.target)) return sourceBits;
  return encoder.maxBits;
}

struct PcmLimiter::Resampler {
  media::ff::Resampler context;
  uint32_t toRate = 0;
  std::vector<int32_t> in;
  std::vector<int32_t> out;
};

PcmLimiter::PcmLimiter() = default;
PcmLimiter::~PcmLimiter() = default;

bool PcmLimiter::Start(uint16_t channels, uint32_t fromRate, uint32_t toRate, uint16_t fromBits, uint16_t toBits,
                       std::string& error) {
  const auto width = [](uint16_t bits) { return bits == kNarrowBits || bits == kWideBits; };
  if (channels == 0 || !width(fromBits) || !width(toBits) || toBits > fromBits) {
    error = "no conversion from " + std::to_string(fromBits) + " to " + std::to_string(toBits) + " bits";
    return false;
  }
  channels_ = channels;
  fromBits_ = fromBits;
  toBits_ = toBits;
  dithering_ = false;
  joiner_.Clear();
  resampler_.reset();
  if (fromRate == toRate) return true;

  auto resampler = std::make_unique<Resampler>();
  media::ff::ChannelLayout layout;
  layout.SetDefault(channels);
  SwrContext* raw = nullptr;
  if (swr_alloc_set_opts2(&raw, layout.get(), AV_SAMPLE_FMT_S32, static_cast<int>(toRate), layout.get(),
                          AV_SAMPLE_FMT_S32, static_cast<int>(fromRate), 0, nullptr) < 0) {
    error = "cannot resample " + std::to_string(channels) + " channels";
    return false;
  }
  resampler->context.reset(raw);
  if (av_opt_set(raw, "resampler", "soxr", 0) < 0 || av_opt_set_int(raw, "precision", kSoxPrecisionBits, 0) < 0 ||
      swr_init(raw) < 0) {
    error = "cannot resample from " + std::to_string(fromRate) + " to " + std::to_string(toRate) + " Hz";
    return false;
  }
  resampler->toRate = toRate;
  resampler_ = std::move(resampler);
  return true;
}

bool PcmLimiter::Convert(const uint8_t* data, size_t bytes, std::vector<uint8_t>& out) {
  const size_t width = fromBits_ / 8;
  const size_t frameBytes = width * channels_;
  const auto [source, frames] = joiner_.Join(data, bytes, frameBytes);
  if (resampler_) {
    if (!Resample(source, frames, values_)) return false;
  } else {
    values_.resize(frames * channels_);
    for (size_t i = 0; i < values_.size(); ++i) values_[i] = ReadSample(source + i * width, width);
  }
  joiner_.KeepRest();
  out.clear();
  Narrow(values_, /*exactPossible=*/!resampler_, out);
  return true;
}

bool PcmLimiter::Finish(std::vector<uint8_t>& out) {
  out.clear();
  if (!resampler_) return true;
  values_.clear();
  if (!Resample(nullptr, 0, values_)) return false;
  Narrow(values_, false, out);
  return true;
}

// `count` frames at `frames` (null: the resampler's remaining frames) as
// 24-bit values at the new rate.
bool PcmLimiter::Resample(const uint8_t* frames, size_t count, std::vector<int32_t>& values) {
  Resampler& r = *resampler_;
  const size_t width = fromBits_ / 8;
  r.in.resize(count * channels_);
  for (size_t i = 0; i < r.in.size(); ++i)
    r.in[i] = static_cast<int32_t>(static_cast<uint32_t>(ReadSample(frames + i * width, width)) << (32 - 8 * width));
  SwrContext* context = r.context.get();
  values.clear();
  const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(r.in.data())};
  // A block's input goes in one call; the flush at the end runs dry.
  for (;;) {
    const int room = swr_get_out_samples(context, static_cast<int>(count)) + 1;
    r.out.resize(static_cast<size_t>(room) * channels_);
    uint8_t* out[] = {reinterpret_cast<uint8_t*>(r.out.data())};
    const int made = swr_convert(context, out, room, frames != nullptr ? in : nullptr, static_cast<int>(count));
    if (made < 0) return false;
    for (size_t i = 0; i < static_cast<size_t>(made) * channels_; ++i) {
      // 32 bits to 24, rounded; the resampler's overshoot clips.
      const int64_t rounded = (int64_t{r.out[i]} + 128) >> 8;
      values.push_back(static_cast<int32_t>(std::clamp<int64_t>(rounded, kWideLow, kWideHigh)));
    }
    if (frames != nullptr || made == 0) return true;
  }
}

// Values of 24 bits (or of the source's 16 without a resampler) in the
// target's width.
void PcmLimiter::Narrow(const std::vector<int32_t>& values, bool exactPossible, std::vector<uint8_t>& out) {
  const uint16_t bits = resampler_ ? kWideBits : fromBits_;
  if (bits == toBits_) {
    out.reserve(values.size() * (bits / 8));
    for (int32_t v : values)
      for (size_t b = 0; b < bits / 8u; ++b) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b)));
    return;
  }
  if (exactPossible && !dithering_)
    dithering_ = std::any_of(values.begin(), values.end(), [](int32_t v) { return (v & kLostBits) != 0; });
  out = exactPossible && !dithering_ ? NarrowExactly(values)
                                     : ConvertPcmDepth(values, kWideBits, toBits_, ditherState_);
}
