#include "codecs/same_format.h"

#include "codecs/channel_stage.h"
#include "codecs/encoder_choices.h"
#include "codecs/pcm_limits.h"
#include "probe/file_entry.h"

namespace {

bool IsLossy(AudioFormat format) {
  return format == AudioFormat::Aac || format == AudioFormat::Mp3 || format == AudioFormat::Ogg ||
         format == AudioFormat::Opus;
}

bool WithinLimits(const FileEntry& source, const EncoderSettings& encoder) {
  if (encoder.maxRate != 0 && source.sampleRate > encoder.maxRate) return false;
  if (encoder.maxBits != 0 && source.bitsPerSample > encoder.maxBits) return false;
  return encoder.maxChannels == 0 || source.channels <= encoder.maxChannels;
}

// The encoder's own choices that would change the audio's shape.
bool KeepsShape(const FileEntry& source, const EncoderSettings& encoder) {
  switch (encoder.target) {
    case AudioFormat::Aac:
    case AudioFormat::Mp3:
      return (encoder.lossyRate == kLossyRateAsSource || encoder.lossyRate == source.sampleRate) &&
             (!encoder.lossyMono || source.channels == 1);
    case AudioFormat::Wav: return encoder.wavBits == 0 || encoder.wavBits == source.bitsPerSample;
    default: return TargetChannels(encoder, source.channels) == source.channels;
  }
}

}  // namespace

CopyDecision DecideCopy(const FileEntry& source, const EncoderSettings& encoder) {
  if (source.imageTrack != nullptr || !source.codecName.empty()) return {};
  if (source.decoder != SourceDecoder::MediaLayer && source.decoder != SourceDecoder::Vorbis) return {};
  if (source.sampleRate == 0 || source.channels == 0) return {};
  const AudioFormat format = AudioFormatFromCode(source.format);
  const std::string name(FormatInfo(format).shortName);
  if (IsLossy(format) && IsLossy(encoder.target) && encoder.lossyToLossy != LossyToLossy::Always &&
      WithinLimits(source, encoder)) {
    if (encoder.lossyToLossy == LossyToLossy::Never) return {"lossy " + name + " is never encoded again", format};
    const uint32_t sourceKbps = (source.bitRate + 500) / 1000;
    const uint32_t targetKbps = NominalKbps(encoder);
    if (sourceKbps != 0 && targetKbps >= sourceKbps)
      return {"lossy " + name + " at " + std::to_string(sourceKbps) + " kbps is not encoded again at " +
                  std::to_string(targetKbps) + " kbps",
              format};
  }
  if (encoder.copySameFormat && format == encoder.target && WithinLimits(source, encoder) &&
      KeepsShape(source, encoder))
    return {"already " + name + " within the limits", format};
  return {};
}
