// The one channel stage: every lossy target gets the same levels from the
// same source, measured on per-channel tones in the decoded outputs.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/media_fixture.h"
#include "support/run_fixture.h"

namespace fs = std::filesystem;

namespace {

// The Lo/Ro downmix scaled so a side's weights add up to 1.
constexpr double kFront = 1 / (1 + std::numbers::sqrt2);
constexpr double kSide = kFront / std::numbers::sqrt2;

class ChannelStage : public fixture::RunFixture {
 protected:
  // The amplitude of `frequency` in `channel` of the decoded output, as a
  // share of the source's half-scale tones, over half a second from 0.25 s.
  static double Level(const fixture::DecodedAudio& audio, uint16_t channel, double frequency) {
    const uint32_t rate = audio.pcm.sampleRate;
    const size_t from = rate / 4;
    const size_t count = rate / 2;
    double re = 0;
    double im = 0;
    for (size_t i = 0; i < count; ++i) {
      const double v = audio.samples[(from + i) * audio.pcm.channels + channel] / 32768.0;
      const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
      re += v * std::cos(phase);
      im += v * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(count) / 0.5;
  }
};

// A 5.1 source of one tone per channel (440 Hz front left up to 2640 Hz
// back right, LFE 1760 Hz) and a mono and a stereo one, to each lossy target:
// the outputs' channels hold each tone at the matrix's weight, whichever
// encoder made them.
TEST_F(ChannelStage, EveryLossyTargetMixesWithTheSameMatrix) {
  struct Case {
    AudioFormat target;
    const char* extension;
    bool mono;
    uint16_t sourceChannels;
    std::vector<std::vector<double>> weights;  // per output channel, per source tone
  };
  const std::vector<std::vector<double>> stereo = {{kFront, 0, kSide, 0, kSide, 0}, {0, kFront, kSide, 0, 0, kSide}};
  const std::vector<std::vector<double>> mono = {
      {kFront / 2, kFront / 2, kSide, 0, kSide / 2, kSide / 2}};
  const Case cases[] = {
      {AudioFormat::Mp3, "mp3", false, 6, stereo},   {AudioFormat::Aac, "m4a", false, 6, stereo},
      {AudioFormat::Ogg, "ogg", false, 6, stereo},   {AudioFormat::Opus, "opus", false, 6, stereo},
      {AudioFormat::Mp3, "mp3", true, 6, mono},      {AudioFormat::Aac, "m4a", true, 6, mono},
      {AudioFormat::Aac, "m4a", true, 2, {{0.5, 0.5}}}, {AudioFormat::Mp3, "mp3", true, 2, {{0.5, 0.5}}},
      {AudioFormat::Ogg, "ogg", false, 1, {{1}, {1}}}, {AudioFormat::Aac, "m4a", false, 1, {{1}, {1}}},
      {AudioFormat::Opus, "opus", false, 1, {{1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + (c.mono ? " mono from " : " from ") + std::to_string(c.sourceChannels));
    fs::remove_all(outDir());
    fs::create_directory(outDir());
    settings_.exportFormat = static_cast<uint16_t>(ToInt(c.target));
    settings_.lossyMono = c.mono;
    RunRows({WavSourceAt(dir_ / "tones.wav", {44100, c.sourceChannels, 16}, 1.0)});
    ASSERT_TRUE(view_.Last("status").starts_with("done: 1 converted")) << view_.Last("status");
    std::string error;
    const auto decoded = fixture::DecodeWithMediaLayer(outDir() / (std::string("tones.") + c.extension), &error);
    ASSERT_TRUE(decoded) << error;
    ASSERT_EQ(decoded->pcm.channels, c.weights.size());
    for (uint16_t out = 0; out < decoded->pcm.channels; ++out)
      for (uint16_t in = 0; in < c.sourceChannels; ++in)
        EXPECT_NEAR(Level(*decoded, out, 440.0 * (in + 1)), c.weights[out][in], 0.01) << "channel " << out << " tone " << in;
  }
}

// A channel limit mixes lossless targets down with the same matrix: 5.1 to
// stereo and to mono, and stereo to mono.
TEST_F(ChannelStage, ChannelLimitMixesLosslessTargetsWithTheSameMatrix) {
  struct Case {
    AudioFormat target;
    const char* extension;
    uint16_t maxChannels;
    uint16_t sourceChannels;
    std::vector<std::vector<double>> weights;
  };
  const std::vector<std::vector<double>> stereo = {{kFront, 0, kSide, 0, kSide, 0}, {0, kFront, kSide, 0, 0, kSide}};
  const Case cases[] = {
      {AudioFormat::Flac, "flac", 2, 6, stereo},
      {AudioFormat::Wav, "wav", 2, 6, stereo},
      {AudioFormat::Alac, "m4a", 1, 6, {{kFront / 2, kFront / 2, kSide, 0, kSide / 2, kSide / 2}}},
      {AudioFormat::WavPack, "wv", 1, 2, {{0.5, 0.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + " at most " + std::to_string(c.maxChannels));
    fs::remove_all(outDir());
    fs::create_directory(outDir());
    settings_.exportFormat = static_cast<uint16_t>(ToInt(c.target));
    settings_.maxChannels = c.maxChannels;
    RunRows({WavSourceAt(dir_ / "tones.wav", {44100, c.sourceChannels, 16}, 1.0)});
    ASSERT_TRUE(view_.Last("status").starts_with("done: 1 converted")) << view_.Last("status");
    std::string error;
    const auto decoded = fixture::DecodeWithMediaLayer(outDir() / (std::string("tones.") + c.extension), &error);
    ASSERT_TRUE(decoded) << error;
    ASSERT_EQ(decoded->pcm.channels, c.weights.size());
    for (uint16_t out = 0; out < decoded->pcm.channels; ++out)
      for (uint16_t in = 0; in < c.sourceChannels; ++in)
        EXPECT_NEAR(Level(*decoded, out, 440.0 * (in + 1)), c.weights[out][in], 0.01) << "channel " << out << " tone " << in;
  }
}

}  // namespace
