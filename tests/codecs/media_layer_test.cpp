// The media layer against the installed FFmpeg: sines written as WAV go
// through the SinkWriter into every output format and back through the
// SourceReader.

#include "codecs/media_layer.h"
#include "support/media_fixture.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using media::Attribute;
using media::MediaType;
using media::Subtype;

namespace fs = std::filesystem;

// Not a whole number of any encoder's frames, so the last frame is short.
constexpr double kSeconds = 1.0137;
constexpr int64_t kTicksPerMillisecond = media::kTicksPerSecond / 1000;

int64_t FramesPerMillisecond(uint32_t rate) { return (rate + 999) / 1000; }

int64_t Ticks(size_t frames, uint32_t rate) {
  return static_cast<int64_t>(frames) * media::kTicksPerSecond / rate;
}

// Signal-to-noise ratio in dB of `decoded` against `input` with the decoded
// signal shifted by `lag` frames, both scaled to ±1 from their own widths. The
// first and last 50 ms are left out: codecs may smear the hard start and end
// of the test sine, which says nothing about timing or quality.
double SnrDb(const fixture::PcmSpec& inSpec, const std::vector<int32_t>& input,
             const fixture::DecodedAudio& decoded, int lag) {
  const double inScale = std::ldexp(1.0, inSpec.bits - 1);
  const double outScale = std::ldexp(1.0, decoded.spec.bits - 1);
  const size_t channels = inSpec.channels;
  const size_t edge = inSpec.sampleRate / 20;
  const size_t frames = std::min(input.size(), decoded.samples.size()) / channels;
  double signal = 0.0;
  double noise = 0.0;
  for (size_t f = edge; f + edge < frames; ++f) {
    const size_t shifted = static_cast<size_t>(static_cast<std::ptrdiff_t>(f) + lag);
    for (size_t c = 0; c < channels; ++c) {
      const double x = input[f * channels + c] / inScale;
      const double e = x - decoded.samples[shifted * channels + c] / outScale;
      signal += x * x;
      noise += e * e;
    }
  }
  return 10.0 * std::log10(signal / std::max(noise, 1e-30));
}

struct RoundTripCase {
  const char* name;
  Subtype subtype;
  const char* extension;
  uint32_t rate;
  uint16_t channels;
  uint16_t bits;
  uint32_t kbps;  // 0 for lossless
};

std::string CaseName(const testing::TestParamInfo<RoundTripCase>& info) {
  return info.param.name;
}

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Lossy outputs must stay this close to the input, measured as SNR without
// any time shift (LAME at 64-320 kbps and FFmpeg's AAC give 26-35 dB on these
// sines; noise or a wrong channel gives less than 0 dB).
constexpr double kMinLossySnrDb = 20.0;

TEST_P(RoundTrip, DecodesToTheInputWithItsLengthAndAttributes) {
  const RoundTripCase& c = GetParam();
  fixture::TempDir dir;
  const fixture::PcmSpec spec{c.rate, c.channels, c.bits};
  const std::vector<int32_t> input = fixture::MakeSine(spec, kSeconds);
  const fs::path wav = dir / "input.wav";
  ASSERT_TRUE(fixture::WriteWav(wav, spec, input));

  // The WAV itself reads back unchanged at its own width.
  std::string error;
  const auto source = fixture::DecodeWithMediaLayer(wav, &error);
  ASSERT_TRUE(source) << error;
  ASSERT_EQ(source->spec.bits, c.bits);
  ASSERT_EQ(source->samples, input);

  const bool lossless = c.kbps == 0;
  const auto outputType = fixture::FirstOutputType(
      c.subtype, c.rate, c.channels, lossless ? std::optional<uint32_t>(c.bits) : std::nullopt,
      lossless ? std::nullopt : std::optional<uint32_t>(c.kbps));
  ASSERT_TRUE(outputType);
  const fs::path encoded = dir / (std::string("output.") + c.extension);
  ASSERT_TRUE(fixture::EncodeWithMediaLayer(spec, source->samples, *outputType, encoded, &error))
      << error;

  const auto decoded = fixture::DecodeWithMediaLayer(encoded, &error);
  ASSERT_TRUE(decoded) << error;
  EXPECT_EQ(decoded->nativeType.subtype, c.subtype);
  EXPECT_EQ(decoded->spec.sampleRate, c.rate);
  EXPECT_EQ(decoded->spec.channels, c.channels);
  EXPECT_EQ(decoded->spec.bits, lossless ? c.bits : 16);
  EXPECT_FALSE(decoded->typeChanged);
  EXPECT_EQ(decoded->firstTime, 0);
  EXPECT_TRUE(decoded->contiguousTimes);

  const size_t inputFrames = input.size() / c.channels;
  EXPECT_NEAR(static_cast<double>(decoded->frames()), static_cast<double>(inputFrames),
              static_cast<double>(FramesPerMillisecond(c.rate)));
  if (lossless) {
    EXPECT_EQ(decoded->samples, input);
    EXPECT_EQ(decoded->nativeType.Value(Attribute::BitsPerSample), c.bits);
    EXPECT_EQ(decoded->nativeType.Value(Attribute::ValidBitsPerSample), c.bits);
  } else {
    const double aligned = SnrDb(spec, input, *decoded, 0);
    EXPECT_GT(aligned, kMinLossySnrDb);
    // Priming left in or cut too much shows as a better match one frame off.
    EXPECT_GT(aligned, SnrDb(spec, input, *decoded, -1));
    EXPECT_GT(aligned, SnrDb(spec, input, *decoded, 1));
    EXPECT_FALSE(decoded->nativeType.Has(Attribute::ValidBitsPerSample));
  }

  ASSERT_TRUE(decoded->duration);
  EXPECT_NEAR(static_cast<double>(*decoded->duration),
              static_cast<double>(Ticks(inputFrames, c.rate)),
              static_cast<double>(kTicksPerMillisecond));
  ASSERT_TRUE(decoded->fileSize);
  EXPECT_EQ(*decoded->fileSize, static_cast<int64_t>(fs::file_size(encoded)));
  if (c.subtype == Subtype::Mp3) {
    EXPECT_EQ(decoded->variableBitRate, std::optional<bool>(false));
  } else {
    EXPECT_EQ(decoded->variableBitRate, std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RoundTrip,
    testing::Values(
        RoundTripCase{"Flac16Stereo44k", Subtype::Flac, "flac", 44100, 2, 16, 0},
        RoundTripCase{"Flac24Mono48k", Subtype::Flac, "flac", 48000, 1, 24, 0},
        RoundTripCase{"Flac24Stereo44k", Subtype::Flac, "flac", 44100, 2, 24, 0},
        RoundTripCase{"Alac16Stereo44k", Subtype::Alac, "m4a", 44100, 2, 16, 0},
        RoundTripCase{"Alac24Stereo48k", Subtype::Alac, "m4a", 48000, 2, 24, 0},
        RoundTripCase{"Alac16Mono48k", Subtype::Alac, "m4a", 48000, 1, 16, 0},
        RoundTripCase{"Aac16Stereo44k128", Subtype::Aac, "m4a", 44100, 2, 16, 128},
        RoundTripCase{"Aac24Mono48k96", Subtype::Aac, "m4a", 48000, 1, 24, 96},
        RoundTripCase{"Aac16Stereo48k256", Subtype::Aac, "m4a", 48000, 2, 16, 256},
        RoundTripCase{"Mp316Stereo44k128", Subtype::Mp3, "mp3", 44100, 2, 16, 128},
        RoundTripCase{"Mp324Mono48k96", Subtype::Mp3, "mp3", 48000, 1, 24, 96},
        RoundTripCase{"Mp316Mono44k64", Subtype::Mp3, "mp3", 44100, 1, 16, 64},
        RoundTripCase{"Mp316Stereo48k320", Subtype::Mp3, "mp3", 48000, 2, 16, 320}),
    CaseName);

}  // namespace
