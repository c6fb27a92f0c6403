// The loudness meter on the first stage's PCM, against signals of known
// loudness (EBU Tech 3341's sines) and against independent readers: FFmpeg's
// ebur128 filter and loudgain, on the same files.

#include "codecs/loudness_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "codecs/decode_stage.h"
#include "probe/adding_job.h"
#include "support/media_fixture.h"
#include "support/stage_fixture.h"
#include "support/tag_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

// A source made by ffmpeg from a lavfi graph, in the given codec.
fs::path MakeSource(const fs::path& path, const std::string& graph, const std::string& codec) {
  const auto made = fixture::tags::RunTool(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", graph, "-c:a", codec, path.string()});
  EXPECT_TRUE(made.has_value()) << graph;
  return path;
}

// The first stage of `path` with a meter on it.
std::optional<LoudnessFigures> MeasureThroughDecode(const fs::path& path, const fs::path& scratch,
                                                    bool truePeak = true) {
  NotAdded problem;
  const std::unique_ptr<FileEntry> entry = AddPath({path, {}}, problem);
  if (!entry) {
    ADD_FAILURE() << path << ": " << problem.reason;
    return std::nullopt;
  }
  fixture::StageSetup setup;
  setup.intermediatePath = scratch / "intermediate.wav";
  StageJob job = fixture::JobFor(setup, *entry);
  LoudnessMeter meter(truePeak);
  job.loudness = &meter;
  DecodeStage stage(job);
  std::string reason;
  EXPECT_TRUE(stage.DecodeToWav(reason)) << reason;
  return meter.Figures();
}

// FFmpeg's ebur128 filter's summary: integrated loudness, range, true peak.
struct FilterFigures {
  double integrated = NAN, range = NAN, peak = NAN;
};
FilterFigures FfmpegFigures(const fs::path& path) {
  const std::string out = fixture::ShellOutput("ffmpeg -nostats -i '" + path.string() +
                                               "' -af ebur128=peak=true -f null - 2>&1");
  FilterFigures figures;
  std::smatch m;
  // The summary comes last: take the last match of each.
  for (auto [key, field] : {std::pair{"I:", &figures.integrated}, {"LRA:", &figures.range}, {"Peak:", &figures.peak}}) {
    const std::regex pattern(std::string("\\s") + key + "\\s+(-?[0-9.]+|-inf)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), pattern); it != std::sregex_iterator(); ++it)
      *field = std::stod((*it)[1].str());
  }
  return figures;
}

std::string Sine(double amplitude, int rate, const char* layout) {
  const std::string wave = std::to_string(amplitude) + "*sin(2*PI*1000*t)";
  return "aevalsrc=" + wave + (std::string(layout) == "stereo" ? "|" + wave : "") + ":s=" + std::to_string(rate) +
         ":d=5";
}

}  // namespace

// EBU Tech 3341 cases 1 and 2 (a 1 kHz sine at -23 and -33 dBFS on both
// channels reads -23 and -33 LUFS), in every sample format the first stage
// may write, and mono (one channel, as BS.1770 counts it).
TEST(LoudnessMeter, KnownSinesReadTheirLoudnessInEveryFormat) {
  fixture::TempDir dir;
  struct Case {
    const char* name;
    double dbfs;
    int rate;
    const char* layout;
    const char* codec;
    double lufs;
  };
  const Case cases[] = {
      {"s16.wav", -23, 48000, "stereo", "pcm_s16le", -23.0}, {"s33.wav", -33, 48000, "stereo", "pcm_s16le", -33.0},
      {"s24.flac", -23, 44100, "stereo", "flac", -23.0},     {"s32.wav", -23, 96000, "stereo", "pcm_s32le", -23.0},
      {"f32.wav", -23, 48000, "stereo", "pcm_f32le", -23.0}, {"u8.wav", -23, 44100, "stereo", "pcm_u8", -23.0},
      {"mono.wav", -20, 48000, "mono", "pcm_s16le", -23.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = MakeSource(dir / c.name, Sine(std::pow(10.0, c.dbfs / 20), c.rate, c.layout), c.codec);
    const auto figures = MeasureThroughDecode(source, dir.path());
    ASSERT_TRUE(figures.has_value());
    EXPECT_NEAR(figures->integratedLufs, c.lufs, 0.1);
    EXPECT_NEAR(figures->PeakDbfs(), c.dbfs, c.codec == std::string("pcm_u8") ? 0.3 : 0.1);
    EXPECT_LT(figures->rangeLu, 0.5);
  }
}

// Pink noise, a louder burst in the middle and a quiet tail: the meter,
// FFmpeg's filter and loudgain agree within 0.1 dB on loudness, range and
// true peak (sample peak: within the true peak).
TEST(LoudnessMeter, AgreesWithFfmpegAndLoudgain) {
  fixture::TempDir dir;
  const fs::path source = MakeSource(
      dir / "noise.flac",
      "anoisesrc=color=pink:amplitude=0.2:duration=20:sample_rate=44100:seed=7,"
      "volume='if(between(t,6,10),4,if(gt(t,15),0.2,1))':eval=frame,aformat=channel_layouts=stereo",
      "flac");
  const auto ours = MeasureThroughDecode(source, dir.path());
  ASSERT_TRUE(ours.has_value());
  const FilterFigures ffmpeg = FfmpegFigures(source);
  // The filter prints one decimal. Its range is left out: it counts the
  // short-term windows of a signal that steps this hard a dB apart from
  // libebur128, which loudgain checks below.
  EXPECT_NEAR(ours->integratedLufs, ffmpeg.integrated, 0.1);
  EXPECT_NEAR(ours->PeakDbfs(), ffmpeg.peak, 0.2);
  EXPECT_GT(ours->rangeLu, 3.0);  // the burst and the tail make a range

  const auto loudgain = fixture::tags::RunTool({"loudgain", "-s", "e", "-q", source.string()});
  ASSERT_TRUE(loudgain.has_value());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*loudgain, m, std::regex("Loudness:\\s+(-?[0-9.]+) LUFS"))) << *loudgain;
  EXPECT_NEAR(ours->integratedLufs, std::stod(m[1].str()), 0.1);
  ASSERT_TRUE(std::regex_search(*loudgain, m, std::regex("Range:\\s+(-?[0-9.]+) dB"))) << *loudgain;
  EXPECT_NEAR(ours->rangeLu, std::stod(m[1].str()), 0.1);
  ASSERT_TRUE(std::regex_search(*loudgain, m, std::regex("Peak:\\s+([0-9.]+) "))) << *loudgain;
  EXPECT_NEAR(ours->peak, std::stod(m[1].str()), 0.001);

  const auto samplePeak = MeasureThroughDecode(source, dir.path(), /*truePeak=*/false);
  ASSERT_TRUE(samplePeak.has_value());
  EXPECT_FALSE(samplePeak->truePeak);
  EXPECT_LE(samplePeak->peak, ours->peak + 1e-9);
  EXPECT_NEAR(samplePeak->integratedLufs, ours->integratedLufs, 1e-9);
}

// Silence has no loudness: figures, but not measurable, and no peak.
TEST(LoudnessMeter, SilenceIsNotMeasurable) {
  fixture::TempDir dir;
  const fs::path source = MakeSource(dir / "silence.flac", "anullsrc=r=44100:cl=stereo:d=3", "flac");
  const auto figures = MeasureThroughDecode(source, dir.path());
  ASSERT_TRUE(figures.has_value());
  EXPECT_FALSE(figures->Measurable());
  EXPECT_EQ(figures->peak, 0.0);
}

// Blocks cut anywhere (mid-frame, mid-sample) measure as the whole does;
// formats the meter cannot read are refused and measure nothing.
TEST(LoudnessMeter, FramesCutBetweenCallsAndRefusedFormats) {
  std::vector<uint8_t> bytes;
  for (const uint16_t bits : {16, 24, 32}) {
    SCOPED_TRACE(bits);
    const fixture::PcmFormat pcm{44100, 2, bits};
    bytes = fixture::PackPcm(fixture::MakeSine(pcm, 4.0, 997.0), pcm.bits);
    const std::vector<uint8_t> format = PcmFormatBlock(pcm.channels, pcm.sampleRate, pcm.bits);
    LoudnessMeter whole;
    LoudnessMeter cut;
    ASSERT_TRUE(whole.Start(format));
    ASSERT_TRUE(cut.Start(format));
    whole.Add(bytes.data(), bytes.size());
    for (size_t at = 0, step = 1; at < bytes.size(); at += step, step = step % 1000 + 7)
      cut.Add(bytes.data() + at, std::min(step, bytes.size() - at));
    ASSERT_TRUE(whole.Figures() && cut.Figures());
    EXPECT_DOUBLE_EQ(whole.Figures()->integratedLufs, cut.Figures()->integratedLufs);
    EXPECT_DOUBLE_EQ(whole.Figures()->peak, cut.Figures()->peak);
    EXPECT_NEAR(whole.Figures()->PeakDbfs(), -6.02, 0.1);  // the fixture's sines are at half scale
  }

  for (const std::vector<uint8_t>& refused : {std::vector<uint8_t>{}, PcmFormatBlock(0, 44100, 16),
                                               std::vector<uint8_t>(16, 0xFF)}) {
    LoudnessMeter meter;
    EXPECT_FALSE(meter.Start(refused));
    EXPECT_FALSE(meter.Error().empty());
    meter.Add(bytes.data(), bytes.size());
    EXPECT_FALSE(meter.Figures().has_value());
  }
}
