#pragma once
// DSD sources decode (in FFmpeg) to PCM at an eighth of the DSD bit rate,
// 352.8 kHz for DSD64, full of the shaped noise that DSD pushes above the
// audio band. The first stage brings such a stream down to 88.2 kHz, 24-bit:
// every lossless target takes that rate, the resampler's low pass removes
// most of the noise, and the file is a quarter of the size.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/ffmpeg_handles.h"

inline constexpr uint32_t kDsdPcmRate = 88200;

// True for FFmpeg's DSD decoders ("dsd_lsbf", "dsd_msbf_planar", ...).
bool IsDsdCodec(std::string_view codecName);

// Resamples packed 24-bit little-endian PCM (the reader's wide samples) to
// another rate, same channels and width.
class PcmRateReducer {
 public:
  // False, with `error` set, when the resampler cannot be set up.
  bool Start(uint32_t channels, uint32_t inRate, uint32_t outRate, std::string& error);
  // Appends the output for `frames` more input frames to `out` (replacing
  // what was there); the resampler keeps a few frames back until Finish.
  bool Convert(const uint8_t* in, size_t frames, std::vector<uint8_t>& out);
  // What the resampler held back.
  bool Finish(std::vector<uint8_t>& out);

 private:
  bool Run(const uint8_t* in, size_t frames, std::vector<uint8_t>& out);

  media::ff::Resampler resampler_;
  uint32_t channels_ = 0;
  std::vector<int32_t> wideIn_;
  std::vector<int32_t> wideOut_;
};
