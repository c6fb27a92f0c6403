#include "codecs/same_format.h"

#include "codecs/channel_stage.h"
#include "codecs/pcm_limits.h"
#include "probe/file_entry.h"

namespace {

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

std::string SameFormatCopyReason(const FileEntry& source, const EncoderSettings& encoder) {
  if (!encoder.copySameFormat || source.imageTrack != nullptr) return {};
  if (source.decoder != SourceDecoder::MediaLayer && source.decoder != SourceDecoder::Vorbis) return {};
  if (AudioFormatFromCode(source.format) != encoder.target || !source.codecName.empty()) return {};
  if (source.sampleRate == 0 || source.channels == 0) return {};
  if (!WithinLimits(source, encoder) || !KeepsShape(source, encoder)) return {};
  return "already " + std::string(FormatInfo(encoder.target).shortName) + " within the limits";
}
