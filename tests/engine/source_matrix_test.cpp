// Every kind of media-layer source to every media-layer target through the
// worker, checked by decoding both ends.

#include <gtest/gtest.h>

#include <cmath>

#include "app/settings.h"
#include "engine/run_conversion.h"
#include "probe/file_detection.h"
#include "probe/file_entry.h"
#include "support/audio_compare.h"
#include "support/media_fixture.h"
#include "support/probe_sources.h"
#include "support/recording_events.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

using fixture::SourceKind;

constexpr double kSeconds = 1.0;
constexpr uint32_t kOpusRate = 48000;
// The SNR leaves out 50 ms at each end and looks for a shift of up to 40
// frames (under half the test sine's period).
constexpr size_t kSnrEdgeFrames = kOpusRate / 20;
constexpr int kSnrMaxLag = 40;
constexpr double kMinOpusSnrDb = 15.0;

struct MatrixCase {
  const char* name;
  SourceKind source;
  AudioFormat target;
};

bool Lossless(SourceKind kind) {
  return kind == SourceKind::Wav || kind == SourceKind::Wav96k24 || kind == SourceKind::Flac ||
         kind == SourceKind::Alac;
}

class SourceMatrix : public testing::TestWithParam<MatrixCase> {};

TEST_P(SourceMatrix, ConvertsAndDecodesToTheSameAudio) {
  const MatrixCase& c = GetParam();
  fixture::TempDir dir;
  RecordingEvents view;
  fs::create_directory(dir / "out");
  Settings settings = DefaultSettings((dir / "out").string());
  settings.exportFormat = ToInt(c.target);

  const fs::path source = dir / ("Song." + fixture::SourceExtension(c.source));
  std::string error;
  ASSERT_TRUE(fixture::MakeSource(c.source, source, kSeconds, &error)) << error;
  std::shared_ptr<FileEntry> row = AddFile(source);
  ASSERT_TRUE(row);
  std::atomic<RunState> state{RunState::Idle};
  RunConversion(MakeRunRequest(settings, {row}, dir.path()), &view, state);
  ASSERT_EQ(row->state, EntryState::Done) << c.name;
  EXPECT_TRUE(view.Errors().empty());

  const auto in = fixture::DecodeWithMediaLayer(source);
  const auto out = fixture::DecodeWithMediaLayer(dir / "out" / ("Song." + std::string(OutputExtension(c.target))));
  ASSERT_TRUE(in && out);
  const double inSeconds = static_cast<double>(in->frames()) / in->pcm.sampleRate;
  const double outSeconds = static_cast<double>(out->frames()) / out->pcm.sampleRate;
  EXPECT_NEAR(outSeconds, inSeconds, 0.001);

  if (c.target == AudioFormat::Aac || c.target == AudioFormat::Mp3) {
    EXPECT_EQ(out->pcm.sampleRate, 44100u);
    EXPECT_EQ(out->pcm.channels, 2u);
  } else if (c.target == AudioFormat::Opus) {
    // Opus's own rate, gapless to the sample, the audio kept (the sources are
    // stereo sines, and lossy ones are already close to them).
    EXPECT_EQ(out->pcm.sampleRate, kOpusRate);
    EXPECT_EQ(out->pcm.channels, in->pcm.channels);
    const double expected = std::round(static_cast<double>(in->frames()) * kOpusRate / in->pcm.sampleRate);
    EXPECT_NEAR(static_cast<double>(out->frames()), expected, 1.0);
    const auto reference = fixture::ResampleLinear(fixture::ToUnit(in->samples, in->pcm.bits), in->pcm.channels,
                                                   in->pcm.sampleRate, kOpusRate);
    const auto snr = fixture::BestSnr(reference, fixture::ToUnit(out->samples, out->pcm.bits), out->pcm.channels,
                                      kSnrEdgeFrames, kSnrMaxLag);
    EXPECT_GT(snr.db, kMinOpusSnrDb);
    EXPECT_LE(std::abs(snr.lag), 1);
  } else {
    // Lossless targets keep the source's format, and a lossless source its samples.
    EXPECT_EQ(out->pcm.sampleRate, in->pcm.sampleRate);
    EXPECT_EQ(out->pcm.channels, in->pcm.channels);
    EXPECT_EQ(out->pcm.bits, in->pcm.bits);
    if (Lossless(c.source)) {
      EXPECT_TRUE(out->samples == in->samples);
    } else {
      EXPECT_LE(fixture::MaxAbsDifference(out->samples, in->samples), 1);
    }
  }
}

std::vector<MatrixCase> AllCases() {
  const std::pair<const char*, SourceKind> sources[] = {
      {"Wav", SourceKind::Wav}, {"Wav96k24", SourceKind::Wav96k24}, {"Flac", SourceKind::Flac},
      {"Mp3", SourceKind::Mp3}, {"Aac", SourceKind::Aac},           {"Alac", SourceKind::Alac},
      {"Opus", SourceKind::Opus}};
  const std::pair<const char*, AudioFormat> targets[] = {{"Aac", AudioFormat::Aac},
                                                         {"Alac", AudioFormat::Alac},
                                                         {"Flac", AudioFormat::Flac},
                                                         {"Mp3", AudioFormat::Mp3},
                                                         {"Opus", AudioFormat::Opus},
                                                         {"Wav", AudioFormat::Wav}};
  static std::vector<std::string> names;
  std::vector<MatrixCase> cases;
  for (const auto& [sourceName, source] : sources)
    for (const auto& [targetName, target] : targets) {
      names.push_back(std::string(sourceName) + "To" + targetName);
      cases.push_back({nullptr, source, target});
    }
  for (size_t i = 0; i < cases.size(); ++i) cases[i].name = names[i].c_str();
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Routes, SourceMatrix, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<MatrixCase>& info) { return std::string(info.param.name); });

}  // namespace
