// A device's limits on every target: rate, bits and channels above them are
// brought within them (resampled, dithered, mixed down), and a source within
// them is written exactly.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/run_plan.h"
#include "probe/file_detection.h"
#include "support/media_fixture.h"
#include "support/run_fixture.h"

namespace fs = std::filesystem;

namespace {

struct LosslessTarget {
  AudioFormat format;
  const char* extension;
};
const LosslessTarget kLosslessTargets[] = {
    {AudioFormat::Flac, "flac"}, {AudioFormat::Alac, "m4a"}, {AudioFormat::WavPack, "wv"},
    {AudioFormat::Aiff, "aiff"}, {AudioFormat::Wav, "wav"},
};

class DeviceLimits : public fixture::RunFixture {
 protected:
  std::optional<fixture::DecodedAudio> Convert(AudioFormat target, const char* extension,
                                               const std::shared_ptr<FileEntry>& row) {
    fs::remove_all(outDir());
    fs::create_directory(outDir());
    settings_.exportFormat = static_cast<uint16_t>(ToInt(target));
    RunRows({row});
    EXPECT_TRUE(view_.Last("status").starts_with("done: 1 converted")) << view_.Last("status");
    std::string error;
    auto decoded = fixture::DecodeWithMediaLayer(outDir() / (row->name + "." + extension), &error);
    EXPECT_TRUE(decoded) << error;
    return decoded;
  }

  // What is left of `channel` once its tone of `frequency` (amplitude and
  // phase fitted over whole periods from 0.25 s) is taken away: the RMS in
  // steps of the output's width.
  static double ResidualSteps(const fixture::DecodedAudio& audio, uint16_t channel, double frequency) {
    const uint32_t rate = audio.pcm.sampleRate;
    const size_t from = rate / 4;
    const size_t count = rate / 2;
    double re = 0;
    double im = 0;
    const auto at = [&](size_t i) { return static_cast<double>(audio.samples[(from + i) * audio.pcm.channels + channel]); };
    for (size_t i = 0; i < count; ++i) {
      const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
      re += at(i) * std::cos(phase);
      im += at(i) * std::sin(phase);
    }
    re *= 2.0 / count;
    im *= 2.0 / count;
    double power = 0;
    for (size_t i = 0; i < count; ++i) {
      const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
      const double error = at(i) - re * std::cos(phase) - im * std::sin(phase);
      power += error * error;
    }
    return std::sqrt(power / count);
  }
};

// 24 bits at 96 kHz to every lossless target at most 48 kHz and 16 bits:
// each output is 16-bit at 48 kHz, exactly as long as the source, and what
// is left beside each channel's tone is TPDF dither plus rounding (about
// half a step RMS; plain rounding would leave 0.29).
TEST_F(DeviceLimits, HighResolutionSourceIsResampledAndDitheredForEveryLosslessTarget) {
  settings_.maxRate = 48000;
  settings_.maxBits = 16;
  const auto row = WavSourceAt(dir_ / "hires.wav", {96000, 2, 24}, 1.0);
  for (const LosslessTarget& target : kLosslessTargets) {
    SCOPED_TRACE(target.extension);
    const auto decoded = Convert(target.format, target.extension, row);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pcm.sampleRate, 48000u);
    EXPECT_EQ(decoded->pcm.bits, 16);
    EXPECT_EQ(decoded->pcm.channels, 2);
    EXPECT_EQ(decoded->frames(), 48000u);
    for (uint16_t c = 0; c < 2; ++c) {
      const double residual = ResidualSteps(*decoded, c, 440.0 * (c + 1));
      EXPECT_GT(residual, 0.4) << "channel " << c;
      EXPECT_LT(residual, 0.65) << "channel " << c;
    }
  }
  const std::string probed = fixture::ShellOutput("ffprobe -v error -show_entries stream=sample_rate,duration_ts,"
                                                  "bits_per_raw_sample -of csv=p=0 '" +
                                                  (outDir() / "hires.wav").string() + "'");
  EXPECT_NE(probed.find("48000,48000"), std::string::npos) << probed;
}

// The limit narrows with the WAV target's own dither: a 24-bit FLAC at most
// 16 bits holds the very samples of the WAV target at 16 bits.
TEST_F(DeviceLimits, BitLimitDithersAsTheWavTargetDoes) {
  const auto row = WavSourceAt(dir_ / "wide.wav", {48000, 2, 24}, 0.5);
  settings_.wavBits = 16;
  const auto wav = Convert(AudioFormat::Wav, "wav", row);
  settings_.wavBits = 0;
  settings_.maxBits = 16;
  const auto flac = Convert(AudioFormat::Flac, "flac", row);
  ASSERT_TRUE(wav && flac);
  EXPECT_EQ(flac->pcm.bits, 16);
  EXPECT_TRUE(wav->samples == flac->samples);
}

// Sources within the limits, or that lose nothing by them, are written
// sample for sample: the limits equal to the source's own format, wider
// limits, and 16-bit audio stored in 24 bits under a 16-bit limit.
TEST_F(DeviceLimits, SourceWithinTheLimitsIsExact) {
  struct Case {
    const char* name;
    fixture::PcmFormat pcm;
    uint32_t maxRate;
    uint16_t maxBits;
    uint16_t maxChannels;
    bool stored16In24;
  };
  const Case cases[] = {
      {"equal", {48000, 2, 24}, 48000, 24, 2, false},
      {"wider", {44100, 6, 16}, 96000, 24, 8, false},
      {"padded", {44100, 2, 24}, 48000, 16, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.maxRate = c.maxRate;
    settings_.maxBits = c.maxBits;
    settings_.maxChannels = c.maxChannels;
    const fs::path path = dir_ / (std::string(c.name) + ".wav");
    std::vector<int32_t> samples = fixture::MakeSine(c.stored16In24 ? fixture::PcmFormat{c.pcm.sampleRate, 2, 16} : c.pcm, 0.5);
    if (c.stored16In24)
      for (int32_t& s : samples) s *= 256;
    ASSERT_TRUE(fixture::WriteWav(path, c.pcm, samples));
    auto row = WavSourceAt(dir_ / "unused.wav", c.pcm, 0.5);
    row->path = path;
    row->name = c.name;
    const auto decoded = Convert(AudioFormat::Flac, "flac", row);
    ASSERT_TRUE(decoded);
    if (c.stored16In24) {
      EXPECT_EQ(decoded->pcm.bits, 16);
      for (int32_t& s : samples) s /= 256;
    } else {
      EXPECT_EQ(decoded->pcm.bits, c.pcm.bits);
    }
    EXPECT_EQ(decoded->pcm.sampleRate, c.pcm.sampleRate);
    EXPECT_TRUE(decoded->samples == samples);
  }
}

// The MD5 of a file's audio packets as FFmpeg reads them, tags aside.
std::string AudioPacketsMd5(const fs::path& file) {
  return fixture::ShellOutput("ffmpeg -v error -i '" + file.string() + "' -map 0:a -c copy -f md5 -");
}

// A source already in the target's format within the limits is copied, its
// audio packets untouched and its tags written again; the plan says so, and
// says nothing for a source that is converted.
TEST_F(DeviceLimits, SameFormatSourceIsCopied) {
  const fs::path wav = dir_ / "plain.wav";
  const fs::path flac = dir_ / "plain.flac";
  ASSERT_TRUE(fixture::WriteWav(wav, {44100, 2, 16}, fixture::MakeSine({44100, 2, 16}, 0.5)));
  fixture::ShellOutput("ffmpeg -v error -i '" + wav.string() + "' -compression_level 0 -metadata title=Kept '" +
                       flac.string() + "'");
  const std::shared_ptr<FileEntry> row = AddFile(flac);
  ASSERT_TRUE(row);
  settings_.exportFormat = static_cast<uint16_t>(ToInt(AudioFormat::Flac));

  struct Case {
    const char* name;
    bool copy;
    uint32_t maxRate;
    uint16_t loudness;
    AudioFormat target;
    bool copied;
  };
  const Case cases[] = {
      {"within the limits", true, 48000, 0, AudioFormat::Flac, true},
      {"choice off", false, 0, 0, AudioFormat::Flac, false},
      {"above the rate limit", true, 32000, 0, AudioFormat::Flac, false},
      {"loudness measured", true, 0, 1, AudioFormat::Flac, false},
      {"another format", true, 0, 0, AudioFormat::Alac, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings = settings_;
    settings.copySameFormat = c.copy;
    settings.maxRate = c.maxRate;
    settings.loudnessMode = c.loudness;
    settings.exportFormat = static_cast<uint16_t>(ToInt(c.target));
    const RunPlan plan = MakeRunPlan(MakeRunRequest(settings, {row}, intermediateFolder()));
    ASSERT_EQ(plan.jobs.size(), 1u);
    EXPECT_EQ(plan.jobs[0].copyReason.empty(), !c.copied) << plan.jobs[0].copyReason;
  }

  settings_.copySameFormat = true;
  RunRows({row});
  ASSERT_TRUE(view_.Last("status").starts_with("done: 1 converted")) << view_.Last("status");
  const fs::path output = outDir() / "plain.flac";
  EXPECT_EQ(AudioPacketsMd5(output), AudioPacketsMd5(flac));
  EXPECT_NE(fixture::ShellOutput("ffprobe -v error -show_entries format_tags=title -of csv=p=0 '" + output.string() + "'")
                .find("Kept"),
            std::string::npos);
}

// A lossy source to a lossy target: converted always, only to a lower bit
// rate, or never; a copy keeps its own format and its name's extension.
TEST_F(DeviceLimits, LossySourceToLossyTargetFollowsTheChoice) {
  const fs::path mp3 = dir_ / "lossy.mp3";
  fixture::ShellOutput("ffmpeg -v error -f lavfi -i sine=d=1 -ac 2 -c:a libmp3lame -b:a 128k '" + mp3.string() + "'");
  const std::shared_ptr<FileEntry> row = AddFile(mp3);
  ASSERT_TRUE(row);
  struct Case {
    uint16_t choice;  // a LossyToLossy
    uint16_t opusKbps;
    const char* extension;
    bool copied;
  };
  const Case cases[] = {
      {0, 192, ".opus", false}, {1, 192, ".mp3", true}, {1, 96, ".opus", false}, {2, 64, ".mp3", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.choice) + " at " + std::to_string(c.opusKbps));
    Settings settings = settings_;
    settings.exportFormat = static_cast<uint16_t>(ToInt(AudioFormat::Opus));
    settings.opusBitRate = c.opusKbps;
    settings.lossyToLossy = c.choice;
    const RunPlan plan = MakeRunPlan(MakeRunRequest(settings, {row}, intermediateFolder()));
    ASSERT_EQ(plan.jobs.size(), 1u);
    EXPECT_EQ(plan.jobs[0].output.extension(), c.extension);
    EXPECT_EQ(plan.jobs[0].copyReason.empty(), !c.copied);
  }
}

}  // namespace
