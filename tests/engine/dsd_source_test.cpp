// A DSD source converted: to a lossless target as PCM at 88.2 kHz, 24-bit,
// to a lossy one at the encoder's rate, each exactly the DSD source's
// length and the sine it carries kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/settings.h"
#include "engine/run_conversion.h"
#include "probe/file_detection.h"
#include "support/dsd_fixture.h"
#include "support/media_fixture.h"
#include "support/recording_events.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

TEST(DsdSource, ConvertsAtARateTheTargetTakesOfTheSourceLength) {
  struct Case {
    fixture::DsdContainer container;
    AudioFormat target;
    uint32_t rate;
    uint32_t bits;
  };
  for (const Case& c : {Case{fixture::DsdContainer::Dsf, AudioFormat::Flac, 88200, 24},
                        Case{fixture::DsdContainer::Dff, AudioFormat::Flac, 88200, 24},
                        Case{fixture::DsdContainer::Dsf, AudioFormat::Mp3, 44100, 16}}) {
    const bool dsf = c.container == fixture::DsdContainer::Dsf;
    const std::string output = "Song." + std::string(OutputExtension(c.target));
    SCOPED_TRACE((dsf ? "dsf to " : "dff to ") + output);
    const auto container = c.container;
    fixture::TempDir dir;
    fs::create_directory(dir / "out");
    // 0.3 s and a little: a length that fills neither the last DSF block nor whole PCM frames.
    const uint64_t dsdSamples = fixture::kDsd64Rate * 3 / 10 + 1000;
    const fs::path source = dir / (dsf ? "Song.dsf" : "Song.dff");
    ASSERT_TRUE(fixture::WriteDsd(source, container, dsdSamples));
    std::shared_ptr<FileEntry> row = AddFile(source);
    ASSERT_TRUE(row);

    Settings settings = DefaultSettings((dir / "out").string());
    settings.exportFormat = ToInt(c.target);
    RecordingEvents view;
    std::atomic<RunState> state{RunState::Idle};
    RunConversion(MakeRunRequest(settings, {row}, dir.path()), &view, state);
    ASSERT_EQ(row->state, EntryState::Done) << (view.Errors().empty() ? "" : view.Errors().front());

    const auto out = fixture::DecodeWithMediaLayer(dir / "out" / output);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pcm.sampleRate, c.rate);
    EXPECT_EQ(out->pcm.bits, c.bits);
    EXPECT_EQ(out->pcm.channels, 2u);
    const double expectedFrames = static_cast<double>(dsdSamples) * c.rate / fixture::kDsd64Rate;
    EXPECT_NEAR(static_cast<double>(out->frames()), expectedFrames, 2.0);
    // The half-scale sine, its DSD noise filtered away: peak and RMS of a sine.
    double peak = 0, squares = 0;
    for (const int32_t sample : out->samples) {
      const double x = std::ldexp(sample, 1 - static_cast<int>(c.bits));
      peak = std::max(peak, std::abs(x));
      squares += x * x;
    }
    EXPECT_NEAR(peak, 0.5, 0.05);
    EXPECT_NEAR(std::sqrt(squares / static_cast<double>(out->samples.size())), 0.5 / std::sqrt(2.0), 0.02);
  }
}
