#pragma once
// A device's limits on the intermediate file: at most so many samples a
// second, bits a sample and channels. The first stage writes the
// intermediate file within them, so every encoder gets PCM it may store as
// it is and the loudness measured is that of the audio encoded.
//
// Rate: the SoX resampler (as for the lossy encoders) to the limit itself.
// AAC, MP3 and Opus pick their own rates in the encoder, so for them the
// first stage keeps the source's rate and the encoder keeps to the limit.
// Bits: 24 to 16 with the WAV target's TPDF dither, only once a block of
// samples would lose bits (16-bit audio stored in 24 stays exact); resampled
// audio always has bits to lose. Channels: the channel stage's downmix
// (codecs/channel_stage.h), applied there.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/frame_joiner.h"
#include "codecs/encoder_settings.h"

// The rate the intermediate file is written at for `sourceRate`.
uint32_t LimitedRate(const EncoderSettings& encoder, uint32_t sourceRate);
// The width the intermediate file is written with for `sourceBits` (16 or 24).
uint16_t LimitedBits(const EncoderSettings& encoder, uint16_t sourceBits);

// Resamples and narrows interleaved little-endian integer PCM of 16 or 24
// bits, block by block.
class PcmLimiter {
 public:
  PcmLimiter();
  ~PcmLimiter();
  PcmLimiter(const PcmLimiter&) = delete;
  PcmLimiter& operator=(const PcmLimiter&) = delete;

  // False with `error` for a width or rate it does not take.
  bool Start(uint16_t channels, uint32_t fromRate, uint32_t toRate, uint16_t fromBits, uint16_t toBits,
             std::string& error);
  // Converts the whole frames of `data` into `out` (replacing it); a partial
  // frame waits for the next call.
  bool Convert(const uint8_t* data, size_t bytes, std::vector<uint8_t>& out);
  // The resampler's last frames, into `out`.
  bool Finish(std::vector<uint8_t>& out);

 private:
  bool Resample(const uint8_t* frames, size_t count, std::vector<int32_t>& values);
  void Narrow(const std::vector<int32_t>& values, bool exactPossible, std::vector<uint8_t>& out);

  struct Resampler;
  std::unique_ptr<Resampler> resampler_;  // null: the rate stays
  uint16_t channels_ = 0;
  uint16_t fromBits_ = 0;
  uint16_t toBits_ = 0;
  bool dithering_ = false;  // once a block lost bits, every later one is dithered too
  uint32_t ditherState_ = 0x2545F491;
  FrameJoiner joiner_;  // a frame cut by one block waits for the next
  std::vector<int32_t> values_;
};
