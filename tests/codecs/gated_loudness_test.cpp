// The integrated loudness measure on layouts past stereo, where each
// channel's weight shows (the LFE left out, the surrounds counted 1.41 times),
// against FFmpeg's ebur128 filter; an album of measures, and true peak,
// against libebur128's.

#include "codecs/gated_loudness.h"
#include "codecs/true_peak.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>

#include "support/media_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

// Noise of a different level on each channel, as 16-bit WAV.
fs::path MakeNoise(const fs::path& path, const std::vector<double>& amplitudes, const char* layout) {
  std::string graph;
  std::string inputs;
  for (size_t c = 0; c < amplitudes.size(); ++c) {
    graph += "anoisesrc=a=" + std::to_string(amplitudes[c]) + ":d=4:r=48000:seed=" + std::to_string(c + 1) + "[a" +
             std::to_string(c) + "];";
    inputs += "[a" + std::to_string(c) + "]";
  }
  graph += inputs + "amerge=inputs=" + std::to_string(amplitudes.size()) + ",aformat=channel_layouts=" + layout +
           "[out0]";
  const std::string line = "ffmpeg -v error -y -f lavfi -i '" + graph + "' -c:a pcm_s16le '" + path.string() + "'";
  EXPECT_EQ(std::system(line.c_str()), 0) << line;
  return path;
}

double FfmpegIntegrated(const fs::path& path) {
  const std::string out =
      fixture::ShellOutput("ffmpeg -nostats -i '" + path.string() + "' -af ebur128 -f null - 2>&1");
  std::smatch m;
  double value = NAN;
  const std::regex pattern("\\sI:\\s+(-?[0-9.]+) LUFS");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), pattern); it != std::sregex_iterator(); ++it)
    value = std::stod((*it)[1].str());
  return value;
}

// The samples of a 16-bit WAV that ffmpeg wrote (its data chunk comes last).
std::vector<uint8_t> DataChunk(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | uint32_t{bytes[at + 7]} << 24;
    if (std::equal(bytes.begin() + at, bytes.begin() + at + 4, "data"))
      return {bytes.begin() + at + 8, bytes.begin() + at + 8 + std::min<size_t>(size, bytes.size() - at - 8)};
    at += 8 + size + (size & 1);
  }
  ADD_FAILURE() << "no data chunk in " << path;
  return {};
}

}  // namespace

TEST(GatedLoudness, ChannelWeightsAgreeWithFfmpeg) {
  fixture::TempDir dir;
  struct Case {
    const char* layout;
    std::vector<double> amplitudes;  // a loud LFE or surround moves the result a lot
  };
  const Case cases[] = {
      {"5.1", {0.05, 0.1, 0.2, 0.9, 0.3, 0.02}},
      {"quad", {0.05, 0.1, 0.4, 0.02}},
      {"mono", {0.3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    const fs::path path = MakeNoise(dir / (std::string(c.layout) + ".wav"), c.amplitudes, c.layout);
    const std::vector<uint8_t> data = DataChunk(path);
    const auto channels = static_cast<unsigned>(c.amplitudes.size());
    GatedLoudness measure(PcmSampleKind::Int16, channels, 48000);
    measure.Add(data.data(), data.size() / (2 * channels));
    const GatedLoudness* one = &measure;
    EXPECT_NEAR(GatedLoudness::Integrated({&one, 1}), FfmpegIntegrated(path), 0.1);
  }
}

// Two halves of different loudness as an album read as libebur128 reads
// them (the quiet half falls under the relative gate of both: averaging the
// two loudness figures instead would miss by dBs); a measure of less than
// one block has no loudness.
TEST(GatedLoudness, AlbumOfMeasuresReadsAsLibebur128) {
  const fixture::PcmFormat pcm{44100, 2, 16};
  std::vector<int32_t> loud = fixture::MakeSine(pcm, 2.0, 440.0);
  std::vector<int32_t> quiet = fixture::MakeSine(pcm, 2.5, 3000.0);
  for (int32_t& sample : quiet) sample /= 8;
  GatedLoudness ours[2] = {{PcmSampleKind::Int16, 2, 44100}, {PcmSampleKind::Int16, 2, 44100}};
  ebur128_state* theirs[2] = {ebur128_init(2, 44100, EBUR128_MODE_I), ebur128_init(2, 44100, EBUR128_MODE_I)};
  for (int half = 0; half < 2; ++half) {
    const std::vector<uint8_t> bytes = fixture::PackPcm(half == 0 ? loud : quiet, 16);
    ours[half].Add(bytes.data(), bytes.size() / 4);
    ebur128_add_frames_short(theirs[half], reinterpret_cast<const short*>(bytes.data()), bytes.size() / 4);
  }
  double expected = 0;
  ASSERT_EQ(ebur128_loudness_global_multiple(theirs, 2, &expected), EBUR128_SUCCESS);
  const GatedLoudness* album[] = {&ours[0], &ours[1]};
  EXPECT_NEAR(GatedLoudness::Integrated(album), expected, 0.001);
  EXPECT_NEAR(std::max(ours[0].SamplePeak(), ours[1].SamplePeak()), 0.5, 0.001);  // sines at half scale
  for (ebur128_state* state : theirs) ebur128_destroy(&state);

  const std::vector<uint8_t> bytes = fixture::PackPcm(loud, 16);
  GatedLoudness tooShort(PcmSampleKind::Int16, 2, 44100);
  tooShort.Add(bytes.data(), 44100 * 3 / 10);
  const GatedLoudness* shortOne = &tooShort;
  EXPECT_EQ(GatedLoudness::Integrated({&shortOne, 1}), -HUGE_VAL);
}

// The filter's two loops (fused multiply-adds where the processor has
// them, and the plain one) each read as libebur128 on noise, whose every
// sample goes through the filters' feedback, and find its largest sample
// exactly: stereo pairs and single channels, 16 and 24 bits, measures fed
// in uneven pieces.
TEST(GatedLoudness, BothFilterLoopsReadAsLibebur128) {
  struct Case {
    uint16_t channels, bits;
  };
  for (const Case c : {Case{2, 16}, Case{2, 24}, Case{1, 24}, Case{3, 16}}) {
    std::mt19937 random(c.channels * 100 + c.bits);
    std::normal_distribution<double> noise(0.0, 0.1 * std::ldexp(1.0, c.bits - 1));
    std::vector<int32_t> samples(size_t{48000} * 3 * c.channels);
    const double full = std::ldexp(1.0, c.bits - 1) - 1;
    for (int32_t& sample : samples) sample = static_cast<int32_t>(std::clamp(noise(random), -full, full));
    const std::vector<uint8_t> bytes = fixture::PackPcm(samples, c.bits);
    double peak = 0;
    for (const int32_t sample : samples) peak = std::max(peak, std::ldexp(std::abs(sample), 1 - c.bits));
    std::vector<float> floats(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
      floats[i] = static_cast<float>(std::ldexp(samples[i], 1 - c.bits));
    ebur128_state* theirs = ebur128_init(c.channels, 48000, EBUR128_MODE_I);
    ebur128_add_frames_float(theirs, floats.data(), samples.size() / c.channels);
    double expected = 0;
    ASSERT_EQ(ebur128_loudness_global(theirs, &expected), EBUR128_SUCCESS);
    ebur128_destroy(&theirs);
    const PcmSampleKind kind = c.bits == 16 ? PcmSampleKind::Int16 : PcmSampleKind::Int24;
    const size_t frameBytes = size_t{c.channels} * c.bits / 8;
    for (const bool fused : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits, fused " << fused);
      GatedLoudness ours(kind, c.channels, 48000, fused);
      for (size_t frame = 0, piece = 1; frame < samples.size() / c.channels; frame += piece, piece = piece * 7 % 4099) {
        piece = std::min(piece, samples.size() / c.channels - frame);
        ours.Add(bytes.data() + frame * frameBytes, piece);
      }
      const GatedLoudness* one = &ours;
      EXPECT_NEAR(GatedLoudness::Integrated({&one, 1}), expected, 0.001);
      EXPECT_EQ(ours.SamplePeak(), peak);
    }
  }
}

// True peak as libebur128 measures it, at each of its upsampling factors
// (4 below 96 kHz, 2 below 192 kHz, none above), stereo and mono, on a
// sine whose peaks fall between the samples and on noise.
TEST(TruePeak, MatchesLibebur128) {
  struct Case {
    unsigned rate;
    unsigned channels;
  };
  for (const Case c : {Case{44100, 2}, Case{48000, 1}, Case{96000, 2}, Case{192000, 2}, Case{44100, 3}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    for (const bool noise : {false, true}) {
      std::vector<int16_t> samples;
      uint32_t seed = 1;
      for (unsigned i = 0; i < c.rate / 2; ++i)
        for (unsigned ch = 0; ch < c.channels; ++ch) {
          seed = seed * 1664525u + 1013904223u;
          const double x = noise ? static_cast<int32_t>(seed) / 2147483648.0 * 0.7
                                 : 0.9 * std::sin(2 * M_PI * (c.rate / 4.0) * i / c.rate + M_PI / 4 + ch);
          samples.push_back(static_cast<int16_t>(std::lround(x * 32767)));
        }
      TruePeak ours(PcmSampleKind::Int16, c.channels, c.rate);
      const size_t frames = samples.size() / c.channels;
      ours.Add(reinterpret_cast<const uint8_t*>(samples.data()), frames / 3);  // cut anywhere
      ours.Add(reinterpret_cast<const uint8_t*>(samples.data() + frames / 3 * c.channels), frames - frames / 3);
      ebur128_state* theirs = ebur128_init(c.channels, c.rate, EBUR128_MODE_TRUE_PEAK);
      ebur128_add_frames_short(theirs, samples.data(), frames);
      double expected = 0;
      for (unsigned ch = 0; ch < c.channels; ++ch) {
        double value = 0;
        ebur128_true_peak(theirs, ch, &value);
        expected = std::max(expected, value);
      }
      ebur128_destroy(&theirs);
      EXPECT_NEAR(ours.Peak(), expected, 1e-6 * expected) << (noise ? "noise" : "sine");
      // A quarter-rate sine sampled 45 degrees off its peaks: samples at 0.64,
      // true peak 0.9 (the interpolator overshoots a little at this frequency).
      if (!noise && c.rate < 192000) {
        EXPECT_GT(ours.Peak(), 0.85);
      }
    }
  }
}
