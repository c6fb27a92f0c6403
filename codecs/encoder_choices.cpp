/*
 * Turns the encoder settings into plain values by switching on the target, with tables for the
 * rates that are only nominal. Numeric steps are clamped before they index a table, so a
 * hand-edited setting cannot read past its end. The output rate is instead searched for in the
 * media layer's list of encoder types. Nothing here keeps state between calls.
 */
#include "codecs/encoder_choices.h"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

namespace {

// LAME's table of average rates per VBR step, in kbps.
constexpr std::array<int, kMp3VbrSteps> kMp3VbrKbps = {245, 225, 190, 175, 165, 130, 115, 100, 85, 65};

const char* OpusVbrName(OpusMode mode) {
  switch (mode) {
    case OpusMode::ConstrainedVbr: return "constrained";
    case OpusMode::Cbr: return "off";
    // Leaves the switch, so a value outside the enum also ends as "on".
    case OpusMode::Vbr: break;
  }
  return "on";
}

}  // namespace

int Mp3VbrStepKbps(int step) { return kMp3VbrKbps[static_cast<size_t>(std::clamp(step, 0, kMp3VbrSteps - 1))]; }

std::string Mp3VbrStepText(int step) {
  step = std::clamp(step, 0, kMp3VbrSteps - 1);
  return "V" + std::to_string(step) + " (~" + std::to_string(Mp3VbrStepKbps(step)) + " kbps)";
}

namespace {

// libvorbis's nominal rates for 44.1 kHz stereo at quality 0.1 .. 1.0, kbps.
constexpr uint32_t kVorbisKbps[] = {80, 96, 112, 128, 160, 192, 224, 256, 320, 500};

}  // namespace

uint32_t NominalKbps(const EncoderSettings& encoder) {
  switch (encoder.target) {
    case AudioFormat::Aac: return encoder.aacBitRate;
    case AudioFormat::Mp3:
      return encoder.mp3Vbr ? static_cast<uint32_t>(Mp3VbrStepKbps(encoder.mp3VbrStep)) : encoder.mp3BitRate;
    case AudioFormat::Ogg:
      // Quality counts from 1 and the table from 0: 5 reads index 4, 160 kbps. Quality 0 is raised
      // to 1 and gives 80.
      return kVorbisKbps[std::clamp<size_t>(encoder.oggQuality, 1, std::size(kVorbisKbps)) - 1];
    case AudioFormat::Opus: return encoder.opusBitRate;
    default: return 0;
  }
}

media::EncoderOptions WriterOptionsFor(const EncoderSettings& encoder) {
  media::EncoderOptions options;
  switch (encoder.target) {
    case AudioFormat::Mp3:
      if (encoder.mp3Vbr) options.mp3VbrStep = encoder.mp3VbrStep;
      break;
    case AudioFormat::Flac: options.flacLevel = encoder.flacLevel; break;
    case AudioFormat::Opus:
      options.opusVbr = OpusVbrName(encoder.opusMode);
      options.opusApplication = encoder.opusApplication == OpusApplication::Speech ? "voip" : "audio";
      break;
    default: break;
  }
  // Lossless targets never resample; the lossy ones do it at the best
  // precision on offer.
  options.soxResampler = encoder.target == AudioFormat::Aac || encoder.target == AudioFormat::Mp3;
  return options;
}

uint32_t LossyOutputRate(media::Subtype encoder, uint32_t chosenRate, uint32_t sourceRate) {
  if (chosenRate != kLossyRateAsSource) return chosenRate;
  std::vector<media::MediaType> types;
  std::set<uint32_t> rates;
  if (media::AvailableOutputTypes(encoder, types))
    for (const media::MediaType& type : types) rates.insert(type.Value(media::Attribute::SamplesPerSecond));
  // With no list to search, the source's rate goes back unchanged.
  if (rates.empty() || rates.count(sourceRate) != 0) return sourceRate;
  uint32_t below = 0;
  uint32_t dividing = 0;
  // The set runs in ascending order, so the last rate stored is the highest. For 88200 with 44100
  // and 48000 listed, `below` ends at 48000 but `dividing` at 44100, which wins.
  for (uint32_t rate : rates) {
    if (rate > sourceRate) break;
    below = rate;
    if (sourceRate % rate == 0) dividing = rate;
  }
  if (dividing != 0) return dividing;
  return below != 0 ? below : *rates.begin();
}
