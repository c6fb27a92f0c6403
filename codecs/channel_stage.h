#pragma once
// The one channel stage of every conversion: the first stage writes the
// intermediate file in the layout its target keeps, so every encoder gets
// PCM already in that layout, every target gives the same levels, and the
// loudness measured is that of the channels encoded.
//
// Layouts: WAV and the lossless targets keep the source's channels; Ogg
// Vorbis is stereo; AAC and MP3 are stereo, or mono when asked; Opus is mono
// for a mono source, else stereo. A mono source widened to stereo has its
// samples in both channels. A device's channel limit (maxChannels) then
// caps the count for every target but Vorbis, which is always stereo.
//
// Fewer channels take the usual Lo/Ro downmix: left = front left + 0.707
// centre + 0.707 each left surround, right alike, the LFE left out, a back
// centre at 0.707 to both; mono is the half sum of left and right. Each
// output channel's weights are then scaled to add up to at most 1, so the
// mix never clips (5.1 to stereo: 0.414 front, 0.293 centre and surround).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/frame_joiner.h"
#include "codecs/encoder_settings.h"

// The channels the target is written with from `sourceChannels`.
uint16_t TargetChannels(const EncoderSettings& encoder, uint16_t sourceChannels);

// One row per output channel, each the weights of the input channels.
using ChannelMatrix = std::vector<std::vector<double>>;
// The matrix from `from` to `to` channels (1 or 2 when they differ); empty
// when `from` has no known speaker layout or `to` is neither.
ChannelMatrix ChannelMatrixFor(uint16_t from, uint16_t to);

// Applies a ChannelMatrix to interleaved little-endian integer PCM of 16 or
// 24 bits, the samples a first stage writes.
class ChannelMixer {
 public:
  // False for a width or channel pair the mixer does not take.
  bool Start(uint16_t from, uint16_t to, uint16_t bits);
  // Mixes the whole frames of `data` into `out` (replacing it); a partial
  // frame at the end waits for the next call.
  void Mix(const uint8_t* data, size_t bytes, std::vector<uint8_t>& out);

 private:
  ChannelMatrix matrix_;
  uint16_t from_ = 0;
  uint16_t to_ = 0;
  size_t width_ = 0;  // bytes per sample
  FrameJoiner joiner_;  // a frame cut by one block waits for the next
};
