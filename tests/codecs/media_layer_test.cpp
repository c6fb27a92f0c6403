// The media layer against the installed FFmpeg: sines written as WAV go
// through the SinkWriter into every output format and back through the
// SourceReader.

#include "codecs/media_layer.h"
#include "support/media_fixture.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

namespace {

using media::Attribute;
using media::MediaType;
using media::Subtype;

namespace fs = std::filesystem;

// Not a whole number of any encoder's frames, so the last frame is short.
constexpr double kSeconds = 1.0137;
// Serves below as the tolerance when durations are compared: a length passes if it is within one
// millisecond, counted in the media layer's ticks, of what the input has.
constexpr int64_t kTicksPerMillisecond = media::kTicksPerSecond / 1000;

// Rounds up, so the tolerance never falls below a full millisecond: 44100 Hz gives 45 frames,
// 48000 Hz exactly 48. Used as the allowed difference in decoded length.
int64_t FramesPerMillisecond(uint32_t rate) { return (rate + 999) / 1000; }

// Widens the frame count to 64 bits before multiplying, so the product is formed at full width,
// and divides last, so only a fraction of one tick is lost. The rate must not be zero.
int64_t Ticks(size_t frames, uint32_t rate) {
  return static_cast<int64_t>(frames) * media::kTicksPerSecond / rate;
}

// Signal-to-noise ratio in dB of `decoded` against `input` with the decoded
// signal shifted by `lag` frames, both scaled to ±1 from their own widths. The
// first and last 50 ms are left out: codecs may smear the hard start and end
// of the test sine, which says nothing about timing or quality.
double SnrDb(const fixture::PcmFormat& inSpec, const std::vector<int32_t>& input,
             const fixture::DecodedAudio& decoded, int lag) {
  // Full scale is 2^(bits-1), 32768 for 16 bits and 8388608 for 24. Dividing each side by its own
  // makes a 24-bit input comparable with the 16-bit samples that a lossy file decodes to.
  const double inScale = std::ldexp(1.0, inSpec.bits - 1);
  const double outScale = std::ldexp(1.0, decoded.pcm.bits - 1);
  const size_t channels = inSpec.channels;
  // Besides hiding the codec's edges, this margin keeps a small lag inside both buffers: at 44100
  // Hz it is 2205 frames, so a lag of -1 or 1 can neither go below frame 0 nor past the last one.
  // A lag larger than the margin would.
  const size_t edge = inSpec.sampleRate / 20;
  // A lossy decode may be a few frames longer or shorter than the input, so only the common part
  // counts. Both sides are divided by the input's channel count, which therefore has to be that of
  // the decoded audio too.
  const size_t frames = std::min(input.size(), decoded.samples.size()) / channels;
  double signal = 0.0;
  double noise = 0.0;
  // The margin is added on the left rather than subtracted from the unsigned frame count, which
  // would wrap for a very short signal. Such a signal skips the loop and ends as minus infinity,
  // which fails any minimum.
  for (size_t f = edge; f + edge < frames; ++f) {
    // The sum is done in signed arithmetic because the lag may be negative.
    const size_t shifted = static_cast<size_t>(static_cast<std::ptrdiff_t>(f) + lag);
    for (size_t c = 0; c < channels; ++c) {
      const double x = input[f * channels + c] / inScale;
      const double e = x - decoded.samples[shifted * channels + c] / outScale;
      signal += x * x;
      noise += e * e;
    }
  }
  // The floor on the noise avoids a division by zero when both signals are identical; the result
  // is then a very large but finite ratio.
  return 10.0 * std::log10(signal / std::max(noise, 1e-30));
}

// One row of the round trip: the format of the input WAV and the output to encode it to. The bits
// are those of the input; a lossy output is expected back at 16 bits whatever stands here.
struct RoundTripCase {
  const char* name;
  Subtype subtype;
  const char* extension;
  uint32_t rate;
  uint16_t channels;
  uint16_t bits;
  uint32_t kbps;  // 0 for lossless
};

// gtest prints a failing case by its name rather than its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

// gtest builds the test's full name from this, so each name has to be unique within its suite and
// made of letters, digits and underscores only.
std::string CaseName(const testing::TestParamInfo<RoundTripCase>& info) {
  return info.param.name;
}

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Lossy outputs must stay this close to the input, measured as SNR without
// any time shift (LAME at 64-320 kbps and FFmpeg's AAC give 26-35 dB on these
// sines; noise or a wrong channel gives less than 0 dB).
constexpr double kMinLossySnrDb = 20.0;

// Goes from sine to WAV to the encoded file and back, with the layer doing every read and the
// encode. The WAV is checked first, so a later mismatch must come from encoding or from reading
// the encoded file, not from the source.
TEST_P(RoundTrip, DecodesToTheInputWithItsLengthAndAttributes) {
  const RoundTripCase& c = GetParam();
  fixture::TempDir dir;
  const fixture::PcmFormat pcm{c.rate, c.channels, c.bits};
  const std::vector<int32_t> input = fixture::MakeSine(pcm, kSeconds);
  const fs::path wav = dir / "input.wav";
  ASSERT_TRUE(fixture::WriteWav(wav, pcm, input));

  // The WAV itself reads back unchanged at its own width.
  std::string error;
  const auto source = fixture::DecodeWithMediaLayer(wav, &error);
  ASSERT_TRUE(source) << error;
  // Width and samples are asserted rather than expected, because the samples read here are what
  // gets encoded below, while the final comparison is made against the generated input.
  ASSERT_EQ(source->pcm.bits, c.bits);
  ASSERT_EQ(source->samples, input);

  // A bit rate of 0 marks a lossless row. It decides which filter picks the output type, the
  // sample width or the bit rate, with the other left unset, and which checks apply after
  // decoding.
  const bool lossless = c.kbps == 0;
  const auto outputType = fixture::FirstOutputType(
      c.subtype, c.rate, c.channels, lossless ? std::optional<uint32_t>(c.bits) : std::nullopt,
      lossless ? std::nullopt : std::optional<uint32_t>(c.kbps));
  ASSERT_TRUE(outputType);
  const fs::path encoded = dir / (std::string("output.") + c.extension);
  ASSERT_TRUE(fixture::EncodeWithMediaLayer(pcm, source->samples, *outputType, encoded, &error))
      << error;

  const auto decoded = fixture::DecodeWithMediaLayer(encoded, &error);
  ASSERT_TRUE(decoded) << error;
  EXPECT_EQ(decoded->nativeType.subtype, c.subtype);
  EXPECT_EQ(decoded->pcm.sampleRate, c.rate);
  EXPECT_EQ(decoded->pcm.channels, c.channels);
  // A lossy codec keeps no sample width of its own, so even the rows with a 24-bit input are
  // expected at 16 bits.
  EXPECT_EQ(decoded->pcm.bits, lossless ? c.bits : 16);
  EXPECT_FALSE(decoded->typeChanged);
  // Encoder delay must not show as an offset: the first block starts at zero and each one follows
  // on from the block before it.
  EXPECT_EQ(decoded->firstTime, 0);
  EXPECT_TRUE(decoded->contiguousTimes);

  const size_t inputFrames = input.size() / c.channels;
  // Allows one millisecond of frames, 45 at 44100 Hz. For lossless rows the comparison of all
  // samples below is stricter and permits no difference in length.
  EXPECT_NEAR(static_cast<double>(decoded->frames()), static_cast<double>(inputFrames),
              static_cast<double>(FramesPerMillisecond(c.rate)));
  if (lossless) {
    EXPECT_EQ(decoded->samples, input);
    EXPECT_EQ(decoded->nativeType.Value(Attribute::BitsPerSample), c.bits);
    EXPECT_EQ(decoded->nativeType.Value(Attribute::ValidBitsPerSample), c.bits);
  } else {
    // The ratio without any shift is the reference for the two comparisons below. A decode that
    // starts one frame early or late could still pass the minimum alone, but would then match
    // better at a lag of -1 or 1.
    const double aligned = SnrDb(pcm, input, *decoded, 0);
    EXPECT_GT(aligned, kMinLossySnrDb);
    // Priming left in or cut too much shows as a better match one frame off.
    EXPECT_GT(aligned, SnrDb(pcm, input, *decoded, -1));
    EXPECT_GT(aligned, SnrDb(pcm, input, *decoded, 1));
    // A lossy native type must not claim a valid width at all, where a lossless one has to report
    // the source's.
    EXPECT_FALSE(decoded->nativeType.Has(Attribute::ValidBitsPerSample));
  }

  ASSERT_TRUE(decoded->duration);
  // The duration the reader reports is checked against the input's length, not against the decoded
  // frames, so a wrong header cannot be hidden by an equally wrong decode.
  EXPECT_NEAR(static_cast<double>(*decoded->duration),
              static_cast<double>(Ticks(inputFrames, c.rate)),
              static_cast<double>(kTicksPerMillisecond));
  ASSERT_TRUE(decoded->fileSize);
  EXPECT_EQ(*decoded->fileSize, static_cast<int64_t>(fs::file_size(encoded)));
  // The flag has three states. Only MP3 answers it, here with false since the layer writes a
  // constant bit rate; the other formats must give no answer, which is not the same as false.
  if (c.subtype == Subtype::Mp3) {
    EXPECT_EQ(decoded->variableBitRate, std::optional<bool>(false));
  } else {
    EXPECT_EQ(decoded->variableBitRate, std::nullopt);
  }
}

// The names run codec, input width, channels, rate and, for lossy rows, kbps together:
// Mp316Stereo44k128 is MP3 from 16-bit stereo at 44.1 kHz with 128 kbps, and Mp324Mono48k96 is MP3
// from a 24-bit input.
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

// --- The encoder catalogue -------------------------------------------------

struct CatalogueCase {
  const char* name;
  Subtype subtype;
  // Decides the container, since the writer is given only a path and refuses extensions it does
  // not know.
  const char* extension;
};

void PrintTo(const CatalogueCase& c, std::ostream* out) { *out << c.name; }

class Catalogue : public testing::TestWithParam<CatalogueCase> {};

std::string CatalogueName(const testing::TestParamInfo<CatalogueCase>& info) {
  return info.param.name;
}

// Short, so that writing every listed type stays quick.
constexpr double kCatalogueSeconds = 0.1;

// Encodes a short sine with each type the catalogue lists and reopens the file, so the catalogue
// cannot offer a type that its encoder or container rejects. Only the native type is compared
// here; the samples are the round trip's concern.
TEST_P(Catalogue, EveryListedTypeIsWrittenAndReadsBackAsListed) {
  const CatalogueCase& c = GetParam();
  std::vector<MediaType> types;
  ASSERT_TRUE(media::AvailableOutputTypes(c.subtype, types));
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.front().Value(Attribute::SamplesPerSecond), 44100u);
  EXPECT_EQ(types.front().Value(Attribute::NumChannels), 2u);

  fixture::TempDir dir;
  // All types are written to this one path, so each turn replaces the file of the turn before. The
  // reader lives inside the loop body and is gone by the time the next encode starts.
  const fs::path path = dir / (std::string("out.") + c.extension);
  for (const MediaType& type : types) {
    // The input takes the rate, channels and width of the listed type, so nothing has to be
    // converted. Types that state no width, as lossy ones may, are fed 16-bit samples.
    const fixture::PcmFormat pcm{type.Value(Attribute::SamplesPerSecond),
                                static_cast<uint16_t>(type.Value(Attribute::NumChannels)),
                                static_cast<uint16_t>(type.Value(Attribute::BitsPerSample, 16))};
    const std::string what = std::to_string(pcm.sampleRate) + " Hz, " +
                             std::to_string(pcm.channels) + " ch, " + std::to_string(pcm.bits) +
                             " bits, " +
                             std::to_string(type.Value(Attribute::AvgBytesPerSecond)) + " B/s";
    std::string error;
    ASSERT_TRUE(fixture::EncodeWithMediaLayer(pcm, fixture::MakeSine(pcm, kCatalogueSeconds),
                                              type, path, &error))
        << what << ": " << error;
    auto reader = media::SourceReader::Open(path, &error);
    ASSERT_TRUE(reader) << what << ": " << error;
    MediaType native;
    ASSERT_TRUE(reader->GetNativeMediaType(native));
    EXPECT_EQ(native.subtype, c.subtype) << what;
    EXPECT_EQ(native.Value(Attribute::SamplesPerSecond), pcm.sampleRate) << what;
    EXPECT_EQ(native.Value(Attribute::NumChannels), pcm.channels) << what;
    // Only the lossless formats store a sample width that can be compared with the input's.
    if (c.subtype == Subtype::Flac || c.subtype == Subtype::Alac) {
      EXPECT_EQ(native.Value(Attribute::BitsPerSample), pcm.bits) << what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Encoders, Catalogue,
                         testing::Values(CatalogueCase{"Aac", Subtype::Aac, "m4a"},
                                         CatalogueCase{"Alac", Subtype::Alac, "m4a"},
                                         CatalogueCase{"Flac", Subtype::Flac, "flac"},
                                         CatalogueCase{"Mp3", Subtype::Mp3, "mp3"}),
                         CatalogueName);

// The bit rates of a lossy encoder at 44100 Hz stereo, in catalogue order.
std::vector<uint32_t> KbpsAt44100Stereo(Subtype subtype) {
  std::vector<MediaType> types;
  std::vector<uint32_t> kbps;
  if (!media::AvailableOutputTypes(subtype, types)) return kbps;
  for (const MediaType& type : types) {
    if (type.Value(Attribute::SamplesPerSecond) == 44100 &&
        type.Value(Attribute::NumChannels) == 2 && type.Value(Attribute::BitsPerSample, 16) == 16) {
      // Turns bytes per second into kbps: 16000 B/s times 8 is 128000 bits, or 128. If the
      // catalogue call fails the list stays empty, which the comparison in the caller reports as a
      // mismatch.
      kbps.push_back(type.Value(Attribute::AvgBytesPerSecond) * 8 / 1000);
    }
  }
  return kbps;
}

// Whole lists are compared, so a missing, additional or reordered bit rate fails. The MP3 list
// starts lower than the AAC one, at 32 kbps.
TEST(CatalogueOrder, LossyBitRatesAscendAndCover64To320) {
  EXPECT_EQ(KbpsAt44100Stereo(Subtype::Aac),
            (std::vector<uint32_t>{64, 96, 128, 160, 192, 256, 320}));
  EXPECT_EQ(KbpsAt44100Stereo(Subtype::Mp3),
            (std::vector<uint32_t>{32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}));
}

// Walks each catalogue once and compares neighbours. Callers that take the first match, or the
// front of the list, get the preferred type only as long as this order holds.
TEST(CatalogueOrder, RatesAndChannelsComeInPreferenceOrder) {
  for (Subtype subtype : {Subtype::Aac, Subtype::Alac, Subtype::Flac, Subtype::Mp3}) {
    std::vector<MediaType> types;
    ASSERT_TRUE(media::AvailableOutputTypes(subtype, types));
    // All 44100 Hz types first; within a rate stereo, then mono, then more.
    bool left44100 = false;
    // Zero matches no real rate, so the first type is not compared with a predecessor it does not
    // have.
    uint32_t lastRate = 0;
    uint32_t lastChannels = 0;
    // Maps channel counts to their place in the order: 2 gives 0, 1 gives 1, and from 3 up the
    // count is its own rank, so 6 gives 6.
    const auto rank = [](uint32_t channels) { return channels <= 2 ? 2 - channels : channels; };
    for (const MediaType& type : types) {
      const uint32_t rate = type.Value(Attribute::SamplesPerSecond);
      const uint32_t channels = type.Value(Attribute::NumChannels);
      // Once set this stays set for the rest of the list, so a 44100 Hz type after any other rate
      // is caught however far down it comes.
      if (rate != 44100) left44100 = true;
      EXPECT_FALSE(left44100 && rate == 44100) << "44100 Hz after other rates";
      if (rate == lastRate) {
        // Equal ranks are fine, because types that differ only in bit rate or sample width share
        // the same rate and channel count.
        EXPECT_GE(rank(channels), rank(lastChannels)) << rate;
      }
      lastRate = rate;
      lastChannels = channels;
    }
  }
}

// Looks up 13 rates, 8 channel counts and 2 widths, 208 combinations for each codec, in the
// catalogue without encoding them. A gap would mean that a source of that format has no lossless
// type to match it.
TEST(CatalogueOrder, LosslessKeepsEverySourceRateChannelCountAndWidth) {
  for (Subtype subtype : {Subtype::Alac, Subtype::Flac}) {
    std::vector<MediaType> types;
    ASSERT_TRUE(media::AvailableOutputTypes(subtype, types));
    for (uint32_t rate : {8000u, 11025u, 12000u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u,
                          88200u, 96000u, 176400u, 192000u}) {
      for (uint32_t channels = 1; channels <= 8; ++channels) {
        for (uint32_t bits : {16u, 24u}) {
          EXPECT_TRUE(fixture::FirstOutputType(subtype, rate, channels, bits))
              << rate << " Hz " << channels << " ch " << bits << " bits";
        }
      }
    }
  }
}

// --- Widths and conversions --------------------------------------------------

struct WidthCase {
  const char* name;
  uint16_t sourceBits;   // of the WAV
  // The width the reader hands out: 8 bits are raised to 16, 32 are cut to 24, and 16 and 24 stay
  // as they are.
  uint16_t deliveredBits;
};

void PrintTo(const WidthCase& c, std::ostream* out) { *out << c.name; }

class WavWidth : public testing::TestWithParam<WidthCase> {};

// A WAV reads at the width the rule gives, with the values exactly scaled.
TEST_P(WavWidth, IsDeliveredAtTheRuleWidthWithExactValues) {
  const WidthCase& c = GetParam();
  fixture::TempDir dir;
  const fixture::PcmFormat pcm{44100, 2, c.sourceBits};
  const std::vector<int32_t> input = fixture::MakeSine(pcm, 0.2);
  ASSERT_TRUE(fixture::WriteWav(dir / "in.wav", pcm, input));
  std::string error;
  const auto decoded = fixture::DecodeWithMediaLayer(dir / "in.wav", &error);
  ASSERT_TRUE(decoded) << error;

  EXPECT_EQ(decoded->nativeType.subtype, Subtype::Pcm);
  EXPECT_EQ(decoded->nativeType.Value(Attribute::BitsPerSample), c.sourceBits);
  EXPECT_EQ(decoded->currentType.Value(Attribute::BitsPerSample), c.deliveredBits);
  EXPECT_EQ(decoded->currentType.Value(Attribute::ValidBitsPerSample), c.deliveredBits);
  // Samples are packed, so 24-bit stereo takes 2 * 24 / 8 = 6 bytes per frame, not the 8 of a
  // padded layout.
  EXPECT_EQ(decoded->currentType.Value(Attribute::BlockAlignment), 2u * c.deliveredBits / 8);
  EXPECT_EQ(decoded->currentType.Value(Attribute::AvgBytesPerSecond),
            44100u * 2u * c.deliveredBits / 8);
  ASSERT_EQ(decoded->samples.size(), input.size());
  // Positive when the reader widens, negative when it narrows. From 8 to 16 bits the shift is 8
  // and a sample of 100 becomes 25600; from 32 to 24 it is -8 and the low 8 bits are dropped.
  const int shift = c.deliveredBits - c.sourceBits;
  for (size_t i = 0; i < input.size(); ++i) {
    // Widening multiplies instead of shifting left, which was undefined for negative values before
    // C++20. The right shift rounds towards minus infinity, so the reader has to truncate in the
    // same way, without rounding or dither.
    const int32_t expected = shift >= 0 ? input[i] * (1 << shift) : input[i] >> -shift;
    ASSERT_EQ(decoded->samples[i], expected) << "sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, WavWidth,
                         testing::Values(WidthCase{"Bits8", 8, 16}, WidthCase{"Bits16", 16, 16},
                                         WidthCase{"Bits24", 24, 24}, WidthCase{"Bits32", 32, 24}),
                         [](const testing::TestParamInfo<WidthCase>& info) {
                           return std::string(info.param.name);
                         });

// A WAV of 32-bit floats (format tag 3): the fixture writes integers only.
std::vector<uint8_t> FloatWav(uint32_t rate, const std::vector<float>& mono) {
  std::vector<uint8_t> out;
  // Appends the low bytes of the value, lowest first, as RIFF requires: put(3, 2) writes 03 00.
  const auto put = [&out](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // Copies exactly four characters and leaves out the terminating zero, so the argument must be at
  // least four long.
  const auto tag = [&out](const char* t) { out.insert(out.end(), t, t + 4); };
  const uint32_t dataBytes = static_cast<uint32_t>(mono.size() * 4);
  constexpr uint32_t kHeaderBytes = 44;
  out.reserve(kHeaderBytes + dataBytes);
  tag("RIFF");
  // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes, hence 36. For
  // the 4410 samples used below that is 36 + 17640 = 17676.
  put(36 + dataBytes, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(3, 2);  // IEEE float
  put(1, 2);
  put(rate, 4);
  put(rate * 4, 4);
  put(4, 2);
  put(32, 2);
  tag("data");
  put(dataBytes, 4);
  for (float f : mono) {
    uint32_t bits = 0;
    // Copies the float's bit pattern; a cast to an integer would convert the value and turn nearly
    // every sample into 0.
    std::memcpy(&bits, &f, 4);
    put(bits, 4);
  }
  return out;
}

TEST(WavFloat, IsDeliveredAs24BitIntegers) {
  fixture::TempDir dir;
  std::vector<float> mono(4410);
  for (size_t i = 0; i < mono.size(); ++i) {
    mono[i] = 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 440.0 * i / 44100.0));
  }
  ASSERT_TRUE(fixture::WriteBytes(dir / "float.wav", FloatWav(44100, mono)));
  std::string error;
  const auto decoded = fixture::DecodeWithMediaLayer(dir / "float.wav", &error);
  ASSERT_TRUE(decoded) << error;
  EXPECT_EQ(decoded->nativeType.subtype, Subtype::Float);
  EXPECT_EQ(decoded->nativeType.Value(Attribute::BitsPerSample), 32u);
  EXPECT_EQ(decoded->pcm.bits, 24);
  ASSERT_EQ(decoded->samples.size(), mono.size());
  for (size_t i = 0; i < mono.size(); ++i) {
    // 8388608 is 2^23, full scale at 24 bits, so the half-scale sine peaks near 4194304. One step
    // of tolerance accepts either rounding or truncation.
    ASSERT_NEAR(decoded->samples[i], mono[i] * 8388608.0, 1.0) << "sample " << i;
  }
}

// The reader does not convert rates or formats on request. A type that names only PCM is accepted
// and completed by the reader; one that contradicts the source, or names no subtype, is refused.
TEST(ReaderTypes, CurrentTypeAcceptsOnlyThePcmTheReaderDelivers) {
  fixture::TempDir dir;
  const fixture::PcmFormat pcm{44100, 2, 24};
  ASSERT_TRUE(fixture::WriteWav(dir / "in.wav", pcm, fixture::MakeSine(pcm, 0.1)));
  auto reader = media::SourceReader::Open(dir / "in.wav");
  ASSERT_TRUE(reader);
  MediaType partial;
  partial.subtype = Subtype::Pcm;
  EXPECT_TRUE(reader->SetCurrentMediaType(partial));
  MediaType current;
  ASSERT_TRUE(reader->GetCurrentMediaType(current));
  // These values were not in the requested type: the reader supplies them from the source, with 2
  // channels of 3 bytes making 6 per frame.
  EXPECT_EQ(current.Value(Attribute::BitsPerSample), 24u);
  EXPECT_EQ(current.Value(Attribute::BlockAlignment), 6u);
  EXPECT_EQ(current.Value(Attribute::AvgBytesPerSecond), 44100u * 6u);

  // The source runs at 44100 Hz, so this asks for resampling, which is the writer's job and not
  // the reader's.
  MediaType otherRate = partial;
  otherRate.SetUInt32(Attribute::SamplesPerSecond, 48000);
  MediaType compressed = partial;
  compressed.subtype = Subtype::Aac;
  MediaType noSubtype;
  for (const MediaType& refused : {otherRate, compressed, noSubtype}) {
    EXPECT_FALSE(reader->SetCurrentMediaType(refused));
  }

  // Deselected, the reader delivers nothing.
  reader->DeselectAllStreams();
  uint32_t flags = 0;
  int64_t time = 0;
  std::optional<media::Sample> sample;
  EXPECT_FALSE(reader->ReadSample(flags, time, sample));
  // Deselecting is not final: after selecting the stream again, the same reader delivers a sample.
  ASSERT_TRUE(reader->SelectFirstAudioStream());
  EXPECT_TRUE(reader->ReadSample(flags, time, sample));
  EXPECT_TRUE(sample);
}

struct ConversionCase {
  const char* name;
  fixture::PcmFormat input;
  fixture::PcmFormat output;  // a FLAC type
  bool exact;               // same rate and channels: values scale exactly
};

void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class WriterConversion : public testing::TestWithParam<ConversionCase> {};

// Feeds the writer PCM that differs from the output type in width, rate or channels and reads the
// result back as FLAC, which is lossless, so a difference in the samples comes from the conversion
// and not from the codec.
TEST_P(WriterConversion, ConvertsAnyPcmInputToTheOutputType) {
  const ConversionCase& c = GetParam();
  fixture::TempDir dir;
  const std::vector<int32_t> input = fixture::MakeSine(c.input, kSeconds);
  const auto type = fixture::FirstOutputType(Subtype::Flac, c.output.sampleRate,
                                             c.output.channels, c.output.bits);
  ASSERT_TRUE(type);
  std::string error;
  ASSERT_TRUE(fixture::EncodeWithMediaLayer(c.input, input, *type, dir / "out.flac", &error))
      << error;
  const auto decoded = fixture::DecodeWithMediaLayer(dir / "out.flac", &error);
  ASSERT_TRUE(decoded) << error;
  EXPECT_EQ(decoded->pcm.sampleRate, c.output.sampleRate);
  EXPECT_EQ(decoded->pcm.channels, c.output.channels);
  EXPECT_EQ(decoded->pcm.bits, c.output.bits);
  // Lengths are compared as time because the frame counts differ once the rate changes: a second
  // is 22050 frames going in and 96000 coming out.
  const int64_t inputTicks = Ticks(input.size() / c.input.channels, c.input.sampleRate);
  EXPECT_NEAR(static_cast<double>(Ticks(decoded->frames(), c.output.sampleRate)),
              static_cast<double>(inputTicks), static_cast<double>(kTicksPerMillisecond));
  if (c.exact) {
    ASSERT_EQ(decoded->samples.size(), input.size());
    // From 24 to 16 bits the shift is -8, so 1000 becomes 3 and -1000 becomes -4. The writer must
    // therefore truncate towards minus infinity and add no dither.
    const int shift = c.output.bits - c.input.bits;
    for (size_t i = 0; i < input.size(); ++i) {
      const int32_t expected = shift >= 0 ? input[i] * (1 << shift) : input[i] >> -shift;
      ASSERT_EQ(decoded->samples[i], expected) << "sample " << i;
    }
  }
}

// The last two rows resample, one of them also going from mono to stereo. Their samples have no
// exact expected value, so only format and length are checked.
INSTANTIATE_TEST_SUITE_P(
    Inputs, WriterConversion,
    testing::Values(
        ConversionCase{"U8To16", {44100, 2, 8}, {44100, 2, 16}, true},
        ConversionCase{"S16To24", {44100, 2, 16}, {44100, 2, 24}, true},
        ConversionCase{"S32To24", {48000, 1, 32}, {48000, 1, 24}, true},
        ConversionCase{"S24To16", {44100, 1, 24}, {44100, 1, 16}, true},
        ConversionCase{"Resample48kMonoTo44kStereo", {48000, 1, 24}, {44100, 2, 16}, false},
        ConversionCase{"Resample22kStereoTo96kStereo", {22050, 2, 16}, {96000, 2, 24}, false}),
    [](const testing::TestParamInfo<ConversionCase>& info) {
      return std::string(info.param.name);
    });

// --- MP3 headers -------------------------------------------------------------

// Writes a 1 s CBR MP3 with the layer into `path`.
void WriteMp3(const fs::path& path, uint32_t rate, uint16_t channels) {
  const fixture::PcmFormat pcm{rate, channels, 16};
  const auto type = fixture::FirstOutputType(Subtype::Mp3, rate, channels, std::nullopt, 128);
  // A fatal assertion only leaves this helper, not the test that called it. Callers therefore wrap
  // the call in ASSERT_NO_FATAL_FAILURE, or they would go on with a file that was never written.
  ASSERT_TRUE(type);
  std::string error;
  ASSERT_TRUE(fixture::EncodeWithMediaLayer(pcm, fixture::MakeSine(pcm, kSeconds), *type, path,
                                            &error))
      << error;
}

// By convention the header frame says Info for a constant and Xing for a variable bit rate. The
// test makes three files with the same kind of audio that differ only in that frame: as written,
// with the tag changed, and without the frame.
TEST(Mp3Header, TheFirstFramesHeaderDecidesTheVbrFlag) {
  fixture::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(WriteMp3(dir / "cbr.mp3", 44100, 2));
  std::vector<uint8_t> bytes = fixture::ReadBytes(dir / "cbr.mp3");
  const std::string text(bytes.begin(), bytes.end());
  const size_t info = text.find("Info");
  ASSERT_NE(info, std::string::npos) << "the writer left out the Info header";
  // Both tags have four characters, so the change is made in place and no frame moves or changes
  // its length.
  std::copy_n("Xing", 4, bytes.begin() + static_cast<std::ptrdiff_t>(info));
  ASSERT_TRUE(fixture::WriteBytes(dir / "vbr.mp3", bytes));
  ASSERT_TRUE(fixture::WriteMp3WithoutFirstFrame(dir / "cbr.mp3", dir / "bare.mp3"));

  const struct {
    const char* file;
    // A file without the header is expected to answer false, not to leave the flag unset.
    std::optional<bool> vbr;
  } cases[] = {{"cbr.mp3", false}, {"vbr.mp3", true}, {"bare.mp3", false}};
  for (const auto& c : cases) {
    std::string error;
    auto reader = media::SourceReader::Open(dir / c.file, &error);
    ASSERT_TRUE(reader) << c.file << ": " << error;
    EXPECT_EQ(reader->IsVariableBitRate(), c.vbr) << c.file;
  }
}

// Without a Xing/Info header FFmpeg only estimates the length from the bit
// rate; the reader must still give the exact length of what it decodes.
TEST(Mp3Header, AFileWithoutLengthHeaderStillHasItsExactDuration) {
  // The rates are chosen from two MPEG versions, whose Layer III frames hold different numbers of
  // samples: 1152 at 44100 Hz and 576 at 22050 Hz.
  for (const auto& [rate, channels] : {std::pair<uint32_t, uint16_t>{44100, 2}, {22050, 1}}) {
    fixture::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(WriteMp3(dir / "full.mp3", rate, channels));
    ASSERT_TRUE(fixture::WriteMp3WithoutFirstFrame(dir / "full.mp3", dir / "bare.mp3"));
    const auto frames = fixture::Mp3Frames(fixture::ReadBytes(dir / "bare.mp3"));
    ASSERT_FALSE(frames.empty());
    // The expected length is counted from the frames in the file's bytes, independently of the
    // reader. It takes the first frame's sample count for all, which holds because one encoder
    // wrote them at one rate.
    const size_t samplesInFrames = frames.size() * frames.front().samples;

    std::string error;
    const auto decoded = fixture::DecodeWithMediaLayer(dir / "bare.mp3", &error);
    ASSERT_TRUE(decoded) << error;
    // With no header to say so, nothing trims the encoder delay and padding.
    EXPECT_EQ(decoded->frames(), samplesInFrames);
    ASSERT_TRUE(decoded->duration);
    EXPECT_NEAR(static_cast<double>(*decoded->duration),
                static_cast<double>(Ticks(samplesInFrames, rate)),
                static_cast<double>(kTicksPerMillisecond))
        << rate;
  }
}

// Two MP3 streams of different rates back to back: the reader reports the
// change and delivers the second part at its own rate.
TEST(Mp3Header, ARateChangeMidStreamChangesTheCurrentType) {
  fixture::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(WriteMp3(dir / "a.mp3", 44100, 1));
  ASSERT_NO_FATAL_FAILURE(WriteMp3(dir / "b.mp3", 48000, 1));
  // The header frames are removed first, so that no length header describing only one of the two
  // parts ends up in the joined file.
  ASSERT_TRUE(fixture::WriteMp3WithoutFirstFrame(dir / "a.mp3", dir / "a_bare.mp3"));
  ASSERT_TRUE(fixture::WriteMp3WithoutFirstFrame(dir / "b.mp3", dir / "b_bare.mp3"));
  std::vector<uint8_t> joined = fixture::ReadBytes(dir / "a_bare.mp3");
  const std::vector<uint8_t> second = fixture::ReadBytes(dir / "b_bare.mp3");
  joined.insert(joined.end(), second.begin(), second.end());
  ASSERT_TRUE(fixture::WriteBytes(dir / "joined.mp3", joined));

  std::string error;
  const auto decoded = fixture::DecodeWithMediaLayer(dir / "joined.mp3", &error);
  ASSERT_TRUE(decoded) << error;
  EXPECT_TRUE(decoded->typeChanged);
  // This is the type in force at the end, so it must show the second part's rate. The times must
  // also run on across the change, with each part counted at its own rate.
  EXPECT_EQ(decoded->currentType.Value(Attribute::SamplesPerSecond), 48000u);
  EXPECT_TRUE(decoded->contiguousTimes);
}

// --- WAVEFORMATEX ------------------------------------------------------------

uint32_t Le(const std::vector<uint8_t>& b, size_t at, size_t bytes) {
  // Reads a little-endian number of up to 4 bytes: 44 AC gives 0xAC44, or 44100. Each byte is
  // widened before the shift. The range must lie inside the vector, which is why the caller
  // asserts the block's size first.
  uint32_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v |= uint32_t{b[at + i]} << (8 * i);
  return v;
}

// More than 16 bits or more than two channels calls for the 40-byte extensible form; anything else
// gets the plain 18 bytes. The mask column applies to the long form only and names the speakers:
// 0x3 front left and right, 0x4 front centre, 0x3F the six of 5.1.
TEST(WaveFormatBlock, PlainForUpTo16BitStereoExtensibleOtherwise) {
  const struct {
    fixture::PcmFormat pcm;
    size_t size;
    uint32_t tag;
    uint32_t mask;
  } cases[] = {
      {{44100, 2, 16}, 18, 1, 0},
      {{8000, 1, 8}, 18, 1, 0},
      {{48000, 2, 24}, 40, 0xFFFE, 0x3},
      {{96000, 1, 32}, 40, 0xFFFE, 0x4},
      {{44100, 6, 16}, 40, 0xFFFE, 0x3F},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> block = media::WaveFormatBlock(fixture::PcmMediaType(c.pcm));
    const std::string what = std::to_string(c.pcm.channels) + " ch " +
                             std::to_string(c.pcm.bits) + " bits";
    ASSERT_EQ(block.size(), c.size) << what;
    // Bytes per frame, for instance 2 * 24 / 8 = 6, which at 48000 Hz makes 288000 bytes per
    // second in the field at offset 8.
    const uint32_t align = c.pcm.channels * c.pcm.bits / 8u;
    EXPECT_EQ(Le(block, 0, 2), c.tag) << what;
    EXPECT_EQ(Le(block, 2, 2), c.pcm.channels) << what;
    EXPECT_EQ(Le(block, 4, 4), c.pcm.sampleRate) << what;
    EXPECT_EQ(Le(block, 8, 4), c.pcm.sampleRate * align) << what;
    EXPECT_EQ(Le(block, 12, 2), align) << what;
    EXPECT_EQ(Le(block, 14, 2), c.pcm.bits) << what;
    // The field at offset 16 counts the bytes that follow the first 18: none in the plain form, 22
    // in the extensible one.
    EXPECT_EQ(Le(block, 16, 2), c.size - 18) << what;
    if (c.size == 40) {
      EXPECT_EQ(Le(block, 18, 2), c.pcm.bits) << what;
      EXPECT_EQ(Le(block, 20, 4), c.mask) << what;
      const std::vector<uint8_t> pcmGuid = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
      EXPECT_EQ(std::vector<uint8_t>(block.begin() + 24, block.end()), pcmGuid) << what;
    }
  }
  MediaType notPcm = fixture::PcmMediaType({44100, 2, 16});
  notPcm.subtype = Subtype::Aac;
  // Anything that is not PCM, including a type with nothing set, gives an empty block instead of a
  // partly filled one.
  EXPECT_TRUE(media::WaveFormatBlock(notPcm).empty());
  EXPECT_TRUE(media::WaveFormatBlock(MediaType{}).empty());
}

// --- Failures ----------------------------------------------------------------

TEST(MediaFailures, ReaderRefusesMissingAndNonAudioFiles) {
  fixture::TempDir dir;
  ASSERT_TRUE(fixture::WriteText(dir / "notes.txt", "just some text, no audio in here\n"));
  ASSERT_TRUE(fixture::WriteText(dir / "fake.mp3", "this is no MP3 at all\n"));
  for (const char* name : {"missing.wav", "notes.txt", "fake.mp3"}) {
    // Declared inside the loop so that it starts empty for each file; text found afterwards must
    // come from that call.
    std::string error;
    EXPECT_EQ(media::SourceReader::Open(dir / name, &error), nullptr) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
}

// Follows one writer through every refusal in the order of its calls: create, add a stream, set
// the input type, begin, write. The same writer has to succeed at the end, so a refused call must
// not leave it unusable.
TEST(MediaFailures, WriterRefusesContainersTypesAndFoldersItCannotWrite) {
  fixture::TempDir dir;
  std::string error;
  for (const char* name : {"out.wma", "out.ogg", "out", "out.wav"}) {
    EXPECT_EQ(media::SinkWriter::Create(dir / name, &error), nullptr) << name;
  }

  // A format the container cannot hold, and a type no encoder takes.
  auto writer = media::SinkWriter::Create(dir / "out.mp3", &error);
  ASSERT_TRUE(writer) << error;
  uint32_t stream = 0;
  EXPECT_FALSE(writer->AddStream(*fixture::FirstOutputType(Subtype::Flac, 44100, 2, 16), stream));
  EXPECT_FALSE(writer->LastError().empty());
  MediaType odd = *fixture::FirstOutputType(Subtype::Mp3, 44100, 2);
  // 12345 B/s is about 98.8 kbps, which is not among the bit rates the MP3 catalogue lists.
  odd.SetUInt32(Attribute::AvgBytesPerSecond, 12345);
  EXPECT_FALSE(writer->AddStream(odd, stream));
  MediaType sixChannels = *fixture::FirstOutputType(Subtype::Mp3, 44100, 2);
  sixChannels.SetUInt32(Attribute::NumChannels, 6);
  EXPECT_FALSE(writer->AddStream(sixChannels, stream));
  // No stream has been accepted so far, so there is nothing to begin and nowhere to write a
  // sample.
  EXPECT_FALSE(writer->BeginWriting());
  EXPECT_FALSE(writer->WriteSample(0, media::Sample{}));

  // Not before BeginWriting: the file does not exist yet, and a bad input
  // type or an unwritable folder fail there.
  ASSERT_TRUE(writer->AddStream(*fixture::FirstOutputType(Subtype::Mp3, 44100, 2), stream));
  EXPECT_FALSE(writer->SetInputMediaType(stream, fixture::PcmMediaType({44100, 2, 12})));
  // Only one stream was added, so the next index does not exist.
  EXPECT_FALSE(writer->SetInputMediaType(stream + 1, fixture::PcmMediaType({44100, 2, 16})));
  EXPECT_FALSE(writer->BeginWriting());  // no input type yet
  ASSERT_TRUE(writer->SetInputMediaType(stream, fixture::PcmMediaType({44100, 2, 16})));
  EXPECT_FALSE(fs::exists(dir / "out.mp3"));

  // A plain file stands where the first target needs a folder; the second target lies below
  // folders that do not exist.
  ASSERT_TRUE(fixture::WriteText(dir / "file", "a file where a folder should be"));
  for (const fs::path& target : {dir / "file" / "out.flac", dir / "no" / "such" / "out.flac"}) {
    auto blocked = media::SinkWriter::Create(target, &error);
    ASSERT_TRUE(blocked) << error;
    ASSERT_TRUE(blocked->AddStream(*fixture::FirstOutputType(Subtype::Flac, 44100, 2, 16), stream));
    ASSERT_TRUE(blocked->SetInputMediaType(stream, fixture::PcmMediaType({44100, 2, 16})));
    // Creating the writer and setting both types succeed for these paths, because the disk is
    // first touched here. After this failure there is no output to complete, so Finalize reports
    // failure as well.
    EXPECT_FALSE(blocked->BeginWriting()) << target;
    EXPECT_FALSE(blocked->LastError().empty());
    EXPECT_FALSE(blocked->Finalize());
  }

  // Blocks that are not whole frames are refused.
  ASSERT_TRUE(writer->BeginWriting()) << writer->LastError();
  EXPECT_TRUE(fs::exists(dir / "out.mp3"));
  media::Sample partial;
  // A 16-bit stereo frame takes 4 bytes, so 3 cannot be a whole number of frames.
  partial.data.assign(3, 0);
  EXPECT_FALSE(writer->WriteSample(stream, partial));
  // The refused block does not spoil the file: it can still be completed, even though no audio was
  // written to it.
  EXPECT_TRUE(writer->Finalize()) << writer->LastError();
}

}  // namespace
