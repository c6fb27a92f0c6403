/*
 * Works out how many channels a target gets and mixes PCM to that count. TargetChannels picks the
 * count from the encoder settings, ChannelMatrixFor turns a pair of counts into weights, and
 * ChannelMixer applies those weights to blocks of bytes. Mix relies on the matrix, counts and
 * sample width that a successful Start has set. Between calls to Mix the joiner carries the bytes
 * of an unfinished frame.
 */
#include "codecs/channel_stage.h"

#include <algorithm>
#include <cmath>

#include "codecs/media_layer.h"

namespace {

// -3 dB: the weight of the centre and the surrounds in each side of the mix.
constexpr double kSideWeight = 0.70710678118654752;
constexpr uint16_t kStereo = 2;
constexpr uint16_t kOpusMaxChannels = 2;

bool IsLossy(AudioFormat target) {
  return target == AudioFormat::Aac || target == AudioFormat::Mp3 || target == AudioFormat::Ogg ||
         target == AudioFormat::Opus;
}

// Lo and Ro of one input speaker.
struct SideWeights {
  double left = 0;
  double right = 0;
};

// The low-frequency channel leaves the switch for the empty result, so its matrix column is zero
// and it drops out of the mix.
SideWeights WeightsOf(media::Speaker speaker) {
  switch (speaker) {
    case media::Speaker::FrontLeft: return {1, 0};
    case media::Speaker::FrontRight: return {0, 1};
    case media::Speaker::FrontCentre:
    case media::Speaker::BackCentre: return {kSideWeight, kSideWeight};
    case media::Speaker::LeftSurround: return {kSideWeight, 0};
    case media::Speaker::RightSurround: return {0, kSideWeight};
    case media::Speaker::LowFrequency: break;
  }
  return {};
}

// Every row's weights add up to at most 1.
void LimitRows(ChannelMatrix& matrix) {
  double largest = 0;
  for (const std::vector<double>& row : matrix) {
    double sum = 0;
    for (double weight : row) sum += std::abs(weight);
    largest = std::max(largest, sum);
  }
  // One divisor, taken from the row with the largest sum, serves the whole matrix, so left and
  // right keep their balance. For 5.1 to mono the weights 0.5, 0.5, 0.707, 0.354 and 0.354 add up
  // to 2.414, which brings each front down to 0.207. A matrix already within 1 is not scaled up.
  if (largest <= 1) return;
  for (std::vector<double>& row : matrix)
    for (double& weight : row) weight /= largest;
}

int32_t ReadSample(const uint8_t* p, size_t width) {
  // The bytes are placed at the top of the 32-bit word so that the signed shift back down extends
  // the sign: FF FF becomes 0xFFFF0000 and then -1.
  const uint32_t raw = width == 2 ? uint32_t{p[0]} << 16 | uint32_t{p[1]} << 24
                                  : uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 24;
  return static_cast<int32_t>(raw) >> (32 - 8 * width);
}

}  // namespace

namespace {

uint16_t LayoutChannels(const EncoderSettings& encoder, uint16_t sourceChannels) {
  if (!IsLossy(encoder.target) || sourceChannels == 0) return sourceChannels;
  switch (encoder.target) {
    case AudioFormat::Aac:
    case AudioFormat::Mp3: return encoder.lossyMono ? 1 : kStereo;
    case AudioFormat::Opus: return std::min(sourceChannels, kOpusMaxChannels);
    default: return kStereo;  // Ogg Vorbis
  }
}

}  // namespace

uint16_t TargetChannels(const EncoderSettings& encoder, uint16_t sourceChannels) {
  // A limit of 0 means none, and a limit can lower the count but not raise it: Opus from 6
  // channels gives 2, which a limit of 1 turns into 1.
  const uint16_t channels = LayoutChannels(encoder, sourceChannels);
  // The Vorbis encoder always writes stereo: a limit below it would be undone.
  if (encoder.maxChannels == 0 || channels <= encoder.maxChannels || encoder.target == AudioFormat::Ogg)
    return channels;
  return encoder.maxChannels;
}

ChannelMatrix ChannelMatrixFor(uint16_t from, uint16_t to) {
  if (to != 1 && to != kStereo) return {};
  ChannelMatrix matrix(to, std::vector<double>(from, 0.0));
  // Handled ahead of the speaker lookup so that a mono source reaches each output at full level,
  // not at the 0.707 a centre speaker would get.
  if (from == 1) {
    for (std::vector<double>& row : matrix) row[0] = 1;
    return matrix;
  }
  const std::vector<media::Speaker> speakers = media::DefaultSpeakers(from);
  if (speakers.size() != from) return {};
  for (uint16_t in = 0; in < from; ++in) {
    const SideWeights weights = WeightsOf(speakers[in]);
    if (to == kStereo) {
      matrix[0][in] = weights.left;
      matrix[1][in] = weights.right;
    } else {
      matrix[0][in] = (weights.left + weights.right) / 2;
    }
  }
  LimitRows(matrix);
  return matrix;
}

bool ChannelMixer::Start(uint16_t from, uint16_t to, uint16_t bits) {
  if (bits != 16 && bits != 24) return false;
  matrix_ = ChannelMatrixFor(from, to);
  if (matrix_.empty()) return false;
  from_ = from;
  to_ = to;
  width_ = bits / 8;
  // Bytes left over from an earlier stream would otherwise shift the new one out of step with its
  // frames.
  joiner_.Clear();
  return true;
}

void ChannelMixer::Mix(const uint8_t* data, size_t bytes, std::vector<uint8_t>& out) {
  const size_t inFrame = width_ * from_;
  // Frames split between calls are joined first; whole ones are read in place.
  const auto [source, frames] = joiner_.Join(data, bytes, inFrame);
  out.resize(frames * width_ * to_);
  // The range of a signed sample: -32768 to 32767 for 16 bits, -8388608 to 8388607 for 24.
  const int32_t high = (1 << (8 * width_ - 1)) - 1;
  const int32_t low = -high - 1;
  std::vector<double> values(from_);
  uint8_t* dst = out.data();
  for (size_t f = 0; f < frames; ++f) {
    const uint8_t* src = source + f * inFrame;
    for (uint16_t c = 0; c < from_; ++c) values[c] = ReadSample(src + c * width_, width_);
    for (const std::vector<double>& row : matrix_) {
      double sum = 0;
      for (uint16_t c = 0; c < from_; ++c) sum += row[c] * values[c];
      // The limited weights keep the sum in range apart from rounding error, which the clamp
      // catches. The unsigned form lets the loop below write a negative value byte by byte, lowest
      // first.
      const auto value = static_cast<uint32_t>(std::clamp(static_cast<int32_t>(std::lrint(sum)), low, high));
      for (size_t b = 0; b < width_; ++b) *dst++ = static_cast<uint8_t>(value >> (8 * b));
    }
  }
  joiner_.KeepRest();
}
