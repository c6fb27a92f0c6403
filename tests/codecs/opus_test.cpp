// The Opus target: the second stage from an intermediate WAV of any rate and
// channel count into Ogg Opus, read back with the media layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>

#include "app/settings.h"
#include "codecs/encode_stage.h"
#include "probe/file_entry.h"
#include "support/audio_compare.h"
#include "support/media_fixture.h"
#include "support/wav_fixture.h"
#include "support/stage_fixture.h"

namespace {

using media::Attribute;
using media::MediaType;
using media::Subtype;

namespace fs = std::filesystem;

constexpr uint32_t kOpusRate = 48000;
// Not a whole number of 20 ms Opus frames at any source rate, so the last
// packet is short and the end trimming shows.
constexpr double kSeconds = 1.0137;
// At 128 kbps and more these sines come back at 42-45 dB, at 32 kbps at about
// 17 dB; a wrong channel, a gap or noise gives less than 0 dB.
constexpr double kMinSnrDb = 15.0;
constexpr double kMinLowRateSnrDb = 10.0;
constexpr uint16_t kLowRateKbps = 64;
constexpr size_t kEdgeFrames = kOpusRate / 20;
// Offsets searched: under half the period of the 440 Hz test sine (109
// frames), where a shift is unambiguous; a pre-skip of 312 frames ignored or
// applied twice shows as a shift of about 15 frames.
constexpr int kMaxLag = 40;

struct OpusCase {
  const char* name;
  uint32_t rate;
  uint16_t channels;
  uint16_t bits;
  uint16_t kbps;
  uint16_t outChannels;
};

void PrintTo(const OpusCase& c, std::ostream* out) { *out << c.name; }

class OpusRoundTrip : public testing::TestWithParam<OpusCase> {};

// The source sines, with only the front pair sounding in a surround source,
// so that its stereo mix is the same pair at some lower gain.
std::vector<int32_t> Source(const fixture::PcmFormat& pcm) {
  std::vector<int32_t> samples = fixture::MakeSine(pcm, kSeconds);
  for (size_t i = 0; i < samples.size(); ++i) {
    if (i % pcm.channels >= 2) samples[i] = 0;
  }
  return samples;
}

TEST_P(OpusRoundTrip, IsGaplessAt48000HzWithTheChannelRule) {
  const OpusCase& c = GetParam();
  fixture::TempDir dir;
  const fixture::PcmFormat pcm{c.rate, c.channels, c.bits};
  const std::vector<int32_t> input = Source(pcm);
  fixture::StageSetup stage;
  stage.intermediatePath = dir / "output.wav";
  ASSERT_TRUE(fixture::WriteWav(stage.intermediatePath, pcm, input));
  stage.encoder.target = AudioFormat::Opus;
  stage.encoder.opusBitRate = c.kbps;
  FileEntry entry;
  entry.duration = kSeconds;

  const fs::path output = dir / "Song.opus";
  const StageJob job = fixture::JobFor(stage, entry);
  EncodeStage transcoder(job);
  std::string reason;
  ASSERT_TRUE(transcoder.Transcode(output, reason)) << reason;

  std::string error;
  const auto decoded = fixture::DecodeWithMediaLayer(output, &error);
  ASSERT_TRUE(decoded) << error;
  EXPECT_EQ(decoded->nativeType.subtype, Subtype::Opus);
  EXPECT_EQ(decoded->pcm.sampleRate, kOpusRate);
  EXPECT_EQ(decoded->pcm.channels, c.outChannels);
  EXPECT_EQ(decoded->firstTime, 0);

  // Pre-skip and end trimming give back exactly the source's length at 48 kHz.
  const double inFrames = static_cast<double>(input.size() / c.channels);
  const double expected = std::round(inFrames * kOpusRate / c.rate);
  EXPECT_NEAR(static_cast<double>(decoded->frames()), expected, 1.0);
  ASSERT_TRUE(decoded->duration);
  EXPECT_NEAR(static_cast<double>(*decoded->duration) / media::kTicksPerSecond, expected / kOpusRate,
              1.0 / kOpusRate + 1e-7);

  // The reference: the source's first outChannels channels at 48 kHz.
  std::vector<double> reference;
  const std::vector<double> unit = fixture::ToUnit(input, c.bits);
  for (size_t i = 0; i < unit.size(); ++i) {
    if (i % c.channels < c.outChannels) reference.push_back(unit[i]);
  }
  reference = fixture::ResampleLinear(reference, c.outChannels, c.rate, kOpusRate);
  const fixture::SnrResult snr = fixture::BestSnr(reference, fixture::ToUnit(decoded->samples, decoded->pcm.bits),
                                                  c.outChannels, kEdgeFrames, kMaxLag);
  EXPECT_GT(snr.db, c.kbps < kLowRateKbps ? kMinLowRateSnrDb : kMinSnrDb);
  EXPECT_LE(std::abs(snr.lag), 1);  // no codec delay left in, none cut twice
  if (c.channels == c.outChannels) {
    EXPECT_NEAR(snr.gain, 1.0, 0.1);
  } else {
    EXPECT_GT(snr.gain, 0.2);  // the front pair is in the mix, left on the left
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, OpusRoundTrip,
    testing::Values(OpusCase{"Mono44k", 44100, 1, 16, 128, 1}, OpusCase{"Stereo44k", 44100, 2, 16, 128, 2},
                    OpusCase{"Surround51At44k", 44100, 6, 16, 128, 2},
                    OpusCase{"Mono48k24", 48000, 1, 24, 128, 1}, OpusCase{"Stereo48k", 48000, 2, 16, 128, 2},
                    OpusCase{"Surround51At48k24", 48000, 6, 24, 128, 2},
                    OpusCase{"Stereo22k", 22050, 2, 16, 96, 2}, OpusCase{"Stereo96k24", 96000, 2, 24, 256, 2},
                    OpusCase{"Stereo44kLowestRate", 44100, 2, 16, 32, 2}),
    [](const testing::TestParamInfo<OpusCase>& info) { return std::string(info.param.name); });

TEST(OpusCatalogue, Lists48000HzStereoThenMonoFrom32To256Kbps) {
  std::vector<MediaType> types;
  ASSERT_TRUE(media::AvailableOutputTypes(Subtype::Opus, types));
  std::vector<std::pair<uint32_t, uint32_t>> listed;  // channels, kbps
  for (const MediaType& type : types) {
    EXPECT_EQ(type.subtype, Subtype::Opus);
    EXPECT_EQ(type.Value(Attribute::SamplesPerSecond), kOpusRate);
    listed.emplace_back(type.Value(Attribute::NumChannels), type.Value(Attribute::AvgBytesPerSecond) * 8 / 1000);
  }
  const std::vector<uint32_t> rates = {32, 48, 64, 96, 128, 160, 192, 256};
  std::vector<std::pair<uint32_t, uint32_t>> expected;
  for (uint32_t channels : {2u, 1u})
    for (uint32_t kbps : rates) expected.emplace_back(channels, kbps);
  EXPECT_EQ(listed, expected);
}

// A rate the list lacks (a hand-edited settings file) takes the nearest listed
// one of the same channel count, never the catalogue's last, mono type.
TEST(OpusTypeChoice, UnlistedRateTakesTheNearestOfTheSameShape) {
  const struct {
    uint32_t bytesPerSecond;
    uint32_t channels;
    uint32_t chosenKbps;
  } cases[] = {{16000, 2, 128}, {12500, 2, 96}, {1000, 2, 32}, {64000, 2, 256}, {15000, 1, 128}};
  for (const auto& c : cases) {
    MediaType chosen;
    ASSERT_TRUE(EncodeStage::SelectOutputType(kOpusRate, 16, c.bytesPerSecond, c.channels, Subtype::Opus, chosen));
    EXPECT_EQ(chosen.Value(Attribute::NumChannels), c.channels) << c.bytesPerSecond;
    EXPECT_EQ(chosen.Value(Attribute::AvgBytesPerSecond) * 8 / 1000, c.chosenKbps) << c.bytesPerSecond;
  }
}

}  // namespace
