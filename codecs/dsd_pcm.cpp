/*
 * Changes the rate of packed 24-bit PCM with libswresample, using 32-bit samples in between. Start
 * must succeed before the other calls, which rely on its resampler and channel count. Convert
 * widens a block and Finish supplies no input; both end in Run, which resamples and packs the
 * result. The resampler carries state from call to call, so blocks must come in stream order, with
 * Finish last.
 */
#include "codecs/dsd_pcm.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr size_t kPackedBytes = 3;

}  // namespace

bool IsDsdCodec(std::string_view codecName) { return codecName.starts_with("dsd_"); }

bool PcmRateReducer::Start(uint32_t channels, uint32_t inRate, uint32_t outRate, std::string& error) {
  channels_ = channels;
  AVChannelLayout layout;
  av_channel_layout_default(&layout, static_cast<int>(channels));
  SwrContext* raw = nullptr;
  // libswresample has no packed 24-bit format, which is why both sides are S32.
  const int allocated = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_S32, static_cast<int>(outRate), &layout,
                                            AV_SAMPLE_FMT_S32, static_cast<int>(inRate), 0, nullptr);
  av_channel_layout_uninit(&layout);
  resampler_.reset(raw);
  if (allocated < 0 || swr_init(resampler_.get()) < 0) {
    error = "cannot set up the DSD rate conversion";
    return false;
  }
  return true;
}

bool PcmRateReducer::Convert(const uint8_t* in, size_t frames, std::vector<uint8_t>& out) {
  wideIn_.resize(frames * channels_);
  for (int32_t& sample : wideIn_) {
    // The three bytes fill the upper 24 bits, so the sign bit lands in place: 01 02 03 becomes
    // 0x03020100.
    sample = static_cast<int32_t>(static_cast<uint32_t>(in[0]) << 8 | static_cast<uint32_t>(in[1]) << 16 |
                                  static_cast<uint32_t>(in[2]) << 24);
    in += kPackedBytes;
  }
  return Run(reinterpret_cast<const uint8_t*>(wideIn_.data()), frames, out);
}

bool PcmRateReducer::Finish(std::vector<uint8_t>& out) { return Run(nullptr, 0, out); }

bool PcmRateReducer::Run(const uint8_t* in, size_t frames, std::vector<uint8_t>& out) {
  out.clear();
  const int64_t room = swr_get_out_samples(resampler_.get(), static_cast<int>(frames));
  if (room < 0) return false;
  // The extra frame keeps the buffer from being empty when room is 0, so the output pointer stays
  // usable.
  wideOut_.resize(static_cast<size_t>(room) * channels_ + channels_);
  auto* outPlane = reinterpret_cast<uint8_t*>(wideOut_.data());
  const uint8_t* inPlane = in;
  // A null input asks swr_convert to flush what it has buffered.
  const int got = swr_convert(resampler_.get(), &outPlane, static_cast<int>(room) + 1,
                              in != nullptr ? &inPlane : nullptr, static_cast<int>(frames));
  if (got < 0) return false;
  out.resize(static_cast<size_t>(got) * channels_ * kPackedBytes);
  uint8_t* dst = out.data();
  for (size_t i = 0; i < static_cast<size_t>(got) * channels_; ++i, dst += kPackedBytes) {
    // Rounded to 24 bits, saturating where rounding would pass full scale.
    const int64_t rounded = (static_cast<int64_t>(wideOut_[i]) + 128) >> 8;
    // Only the top needs a limit: 0x7FFFFFFF rounds to 0x800000, which would read as negative,
    // while the lowest input gives exactly -0x800000 and fits.
    const auto value = static_cast<uint32_t>(std::min<int64_t>(rounded, 0x7FFFFF));
    dst[0] = static_cast<uint8_t>(value);
    dst[1] = static_cast<uint8_t>(value >> 8);
    dst[2] = static_cast<uint8_t>(value >> 16);
  }
  return true;
}
