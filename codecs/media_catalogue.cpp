// The catalogue of output types: what each encoder behind the writer accepts,
// in the order that makes "first match" a sensible choice.

#include "codecs/media_catalogue.h"

#include "codecs/ffmpeg_handles.h"
#include "codecs/media_guard.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace media {

namespace {

constexpr uint32_t kBitsPerByte = 8;
constexpr uint32_t kBitsPerKilobit = 1000;

// Lossless targets may keep any usual source rate, 44100 first.
constexpr std::array<uint32_t, 13> kLosslessRates = {
    44100, 8000, 11025, 12000, 16000, 22050, 24000, 32000, 48000, 88200, 96000, 176400, 192000};
// Stereo first, then mono, then multichannel up to 7.1.
constexpr std::array<uint32_t, 8> kLosslessChannels = {2, 1, 3, 4, 5, 6, 7, 8};
constexpr std::array<uint32_t, 2> kLosslessWidths = {16, 24};

constexpr std::array<uint32_t, 7> kAacRates = {44100, 48000, 32000, 24000, 22050, 16000, 96000};
constexpr std::array<uint32_t, 7> kAacKbps = {64, 96, 128, 160, 192, 256, 320};
// AAC spends at most 6144 bits per channel on a 1024-sample frame; the encoder
// clamps anything above that, so such rates are not offered.
constexpr uint64_t kAacMaxBitsPerChannelFrame = 6144;
constexpr uint64_t kAacFrameSamples = 1024;

// MPEG audio bit rates: MPEG-1 (32, 44.1, 48 kHz) and MPEG-2/2.5 (lower rates).
constexpr std::array<uint32_t, 14> kMpeg1Kbps = {32,  40,  48,  56,  64,  80,  96,
                                                 112, 128, 160, 192, 224, 256, 320};
constexpr std::array<uint32_t, 14> kMpeg2Kbps = {8,  16, 24, 32,  40,  48,  56,
                                                 64, 80, 96, 112, 128, 144, 160};
// MPEG-2.5 frames cannot carry more than 64 kbps in practice (LAME's limit).
constexpr uint32_t kMpeg25MaxKbps = 64;
constexpr std::array<uint32_t, 3> kMpeg1Rates = {44100, 48000, 32000};
constexpr std::array<uint32_t, 3> kMpeg2Rates = {22050, 24000, 16000};
constexpr std::array<uint32_t, 3> kMpeg25Rates = {11025, 12000, 8000};

// Opus codes everything at 48000 Hz (other rates are resampled to it); its
// stream holds one or two channels here, as more would need a channel map few
// players honour.
constexpr uint32_t kOpusRate = 48000;
constexpr std::array<uint32_t, 8> kOpusKbps = {32, 48, 64, 96, 128, 160, 192, 256};

MediaType MakeType(Subtype subtype, uint32_t rate, uint32_t channels) {
  MediaType type;
  type.majorType = MajorType::Audio;
  type.subtype = subtype;
  type.SetUInt32(Attribute::SamplesPerSecond, rate);
  type.SetUInt32(Attribute::NumChannels, channels);
  return type;
}

bool EncoderTakesRate(const AVCodec* codec, uint32_t rate) {
  if (codec->supported_samplerates == nullptr) return true;
  for (const int* r = codec->supported_samplerates; *r != 0; ++r) {
    if (static_cast<uint32_t>(*r) == rate) return true;
  }
  return false;
}

// An encoder that lists channel layouts takes only those channel counts.
bool EncoderTakesChannels(const AVCodec* codec, uint32_t channels) {
  if (codec->ch_layouts == nullptr) return true;
  for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels != 0; ++l) {
    if (static_cast<uint32_t>(l->nb_channels) == channels) return true;
  }
  return false;
}

void AddLossless(const AVCodec* codec, Subtype subtype, std::vector<MediaType>& types) {
  for (uint32_t rate : kLosslessRates) {
    if (!EncoderTakesRate(codec, rate)) continue;
    for (uint32_t channels : kLosslessChannels) {
      if (!EncoderTakesChannels(codec, channels)) continue;
      for (uint32_t bits : kLosslessWidths) {
        MediaType type = MakeType(subtype, rate, channels);
        type.SetUInt32(Attribute::BitsPerSample, bits);
        type.SetUInt32(Attribute::ValidBitsPerSample, bits);
        types.push_back(std::move(type));
      }
    }
  }
}

void AddAac(const AVCodec* codec, std::vector<MediaType>& types) {
  for (uint32_t rate : kAacRates) {
    if (!EncoderTakesRate(codec, rate)) continue;
    for (uint32_t channels : {2u, 1u}) {
      if (!EncoderTakesChannels(codec, channels)) continue;
      const uint64_t maxBitRate =
          kAacMaxBitsPerChannelFrame * channels * rate / kAacFrameSamples;
      for (uint32_t bits : kLosslessWidths) {
        for (uint32_t kbps : kAacKbps) {
          if (uint64_t{kbps} * kBitsPerKilobit > maxBitRate) continue;
          MediaType type = MakeType(Subtype::Aac, rate, channels);
          type.SetUInt32(Attribute::BitsPerSample, bits);
          type.SetUInt32(Attribute::AvgBytesPerSecond, kbps * kBitsPerKilobit / kBitsPerByte);
          types.push_back(std::move(type));
        }
      }
    }
  }
}

template <size_t N, size_t M>
void AddMp3Rates(const AVCodec* codec, const std::array<uint32_t, N>& rates,
                 const std::array<uint32_t, M>& kbpsList, uint32_t maxKbps,
                 std::vector<MediaType>& types) {
  for (uint32_t rate : rates) {
    if (!EncoderTakesRate(codec, rate)) continue;
    for (uint32_t channels : {2u, 1u}) {
      if (!EncoderTakesChannels(codec, channels)) continue;
      for (uint32_t kbps : kbpsList) {
        if (kbps > maxKbps) continue;
        MediaType type = MakeType(Subtype::Mp3, rate, channels);
        type.SetUInt32(Attribute::AvgBytesPerSecond, kbps * kBitsPerKilobit / kBitsPerByte);
        types.push_back(std::move(type));
      }
    }
  }
}

void AddMp3(const AVCodec* codec, std::vector<MediaType>& types) {
  constexpr uint32_t kNoLimit = ~0u;
  AddMp3Rates(codec, kMpeg1Rates, kMpeg1Kbps, kNoLimit, types);
  AddMp3Rates(codec, kMpeg2Rates, kMpeg2Kbps, kNoLimit, types);
  AddMp3Rates(codec, kMpeg25Rates, kMpeg2Kbps, kMpeg25MaxKbps, types);
}

void AddOpus(const AVCodec* codec, std::vector<MediaType>& types) {
  if (!EncoderTakesRate(codec, kOpusRate)) return;
  for (uint32_t channels : {2u, 1u}) {
    if (!EncoderTakesChannels(codec, channels)) continue;
    for (uint32_t kbps : kOpusKbps) {
      MediaType type = MakeType(Subtype::Opus, kOpusRate, channels);
      type.SetUInt32(Attribute::AvgBytesPerSecond, kbps * kBitsPerKilobit / kBitsPerByte);
      types.push_back(std::move(type));
    }
  }
}

bool Agrees(const MediaType& requested, const MediaType& listed) {
  if (requested.subtype != listed.subtype) return false;
  for (Attribute key : {Attribute::SamplesPerSecond, Attribute::NumChannels,
                        Attribute::BitsPerSample, Attribute::ValidBitsPerSample,
                        Attribute::AvgBytesPerSecond}) {
    uint32_t value = 0;
    if (requested.GetUInt32(key, value) && listed.Has(key) && listed.Value(key) != value) {
      return false;
    }
  }
  return true;
}

// ALAC and FLAC store any rate their encoder codes and up to eight
// channels, at 16 or 24 bits; the list above only names the usual rates.
constexpr uint32_t kMaxLosslessRate = 768000;
// FFmpeg's FLAC encoder codes a rate below 65535 Hz exactly, higher ones in
// tens of hertz up to 655350 Hz.
constexpr uint32_t kFlacExactRateLimit = 65535;
constexpr uint32_t kFlacMaxRate = 655350;
constexpr uint32_t kFlacHighRateStep = 10;

// Empty when the lossless encoder takes `requested`, else what it does not take.
std::string LosslessRefusalOf(const AVCodec* codec, const MediaType& requested) {
  const uint32_t rate = requested.Value(Attribute::SamplesPerSecond);
  const uint32_t channels = requested.Value(Attribute::NumChannels);
  const uint32_t bits = requested.Value(Attribute::BitsPerSample, kLosslessWidths[0]);
  if (rate == 0 || rate > kMaxLosslessRate) return "it takes at most " + std::to_string(kMaxLosslessRate) + " Hz";
  if (!EncoderTakesRate(codec, rate)) return "it does not take " + std::to_string(rate) + " Hz";
  if (requested.subtype == Subtype::Flac && rate >= kFlacExactRateLimit && rate > kFlacMaxRate)
    return "it takes at most " + std::to_string(kFlacMaxRate) + " Hz";
  if (requested.subtype == Subtype::Flac && rate >= kFlacExactRateLimit && rate % kFlacHighRateStep != 0)
    return "above " + std::to_string(kFlacExactRateLimit) + " Hz it takes rates in steps of " +
           std::to_string(kFlacHighRateStep) + " Hz only";
  if (std::find(kLosslessChannels.begin(), kLosslessChannels.end(), channels) == kLosslessChannels.end() ||
      !EncoderTakesChannels(codec, channels)) {
    return "it takes 1 to 8 channels";
  }
  if (std::find(kLosslessWidths.begin(), kLosslessWidths.end(), bits) == kLosslessWidths.end() ||
      requested.Value(Attribute::ValidBitsPerSample, bits) != bits) {
    return "it takes 16 or 24 bits";
  }
  return {};
}

bool LosslessAccepts(const AVCodec* codec, const MediaType& requested) {
  return LosslessRefusalOf(codec, requested).empty();
}

}  // namespace

namespace detail {

const AVCodec* FindEncoder(Subtype subtype) {
  switch (subtype) {
    // FFmpeg's own AAC encoder by name: other AAC encoders may be registered
    // first and behave differently (frame size, padding).
    case Subtype::Aac: return avcodec_find_encoder_by_name("aac");
    case Subtype::Mp3: return avcodec_find_encoder_by_name("libmp3lame");
    case Subtype::Alac: return avcodec_find_encoder(AV_CODEC_ID_ALAC);
    case Subtype::Flac: return avcodec_find_encoder(AV_CODEC_ID_FLAC);
    // FFmpeg's own Opus encoder is experimental; libopus is the reference.
    case Subtype::Opus: return avcodec_find_encoder_by_name("libopus");
    case Subtype::WavPack: return avcodec_find_encoder(AV_CODEC_ID_WAVPACK);
    // The 16-bit one stands for both; the writer takes the 24-bit one for
    // 24-bit types.
    case Subtype::AiffPcm: return avcodec_find_encoder(AV_CODEC_ID_PCM_S16BE);
    default: return nullptr;
  }
}

bool CatalogueAccepts(const MediaType& requested) {
  if (!requested.subtype || !requested.Has(Attribute::SamplesPerSecond) ||
      !requested.Has(Attribute::NumChannels)) {
    return false;
  }
  if (IsLosslessSubtype(*requested.subtype)) {
    const AVCodec* codec = FindEncoder(*requested.subtype);
    return codec != nullptr && LosslessAccepts(codec, requested);
  }
  std::vector<MediaType> types;
  if (!AvailableOutputTypes(*requested.subtype, types)) return false;
  for (const MediaType& listed : types) {
    if (Agrees(requested, listed)) return true;
  }
  return false;
}

}  // namespace detail

bool OutputTypeAccepted(const MediaType& type) {
  return Guarded(nullptr, false, [&] { return detail::CatalogueAccepts(type); });
}

std::string LosslessRefusal(const MediaType& type) {
  return Guarded(nullptr, std::string("the encoder cannot be asked"), [&] {
    const AVCodec* codec = type.subtype ? detail::FindEncoder(*type.subtype) : nullptr;
    return codec == nullptr ? std::string("there is no such encoder") : LosslessRefusalOf(codec, type);
  });
}

bool AvailableOutputTypes(Subtype encoder, std::vector<MediaType>& types) {
  types.clear();
  return Guarded(nullptr, false, [&] {
    const AVCodec* codec = detail::FindEncoder(encoder);
    if (codec == nullptr) return false;
    switch (encoder) {
      case Subtype::Aac: AddAac(codec, types); break;
      case Subtype::Mp3: AddMp3(codec, types); break;
      case Subtype::Opus: AddOpus(codec, types); break;
      case Subtype::Alac:
      case Subtype::Flac:
      case Subtype::WavPack:
      case Subtype::AiffPcm: AddLossless(codec, encoder, types); break;
      default: return false;
    }
    return !types.empty();
  });
}

}  // namespace media
