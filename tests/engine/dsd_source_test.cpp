// A DSD source converted: PCM at 88.2 kHz, 24-bit, exactly the DSD
// source's length, the sine it carries kept.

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

TEST(DsdSource, ConvertsToFlacAt88kHz24BitOfTheSourceLength) {
  for (const auto container : {fixture::DsdContainer::Dsf, fixture::DsdContainer::Dff}) {
    const bool dsf = container == fixture::DsdContainer::Dsf;
    SCOPED_TRACE(dsf ? "dsf" : "dff");
    fixture::TempDir dir;
    fs::create_directory(dir / "out");
    // 0.3 s and a little: a length that fills neither the last DSF block nor whole PCM frames.
    const uint64_t dsdSamples = fixture::kDsd64Rate * 3 / 10 + 1000;
    const fs::path source = dir / (dsf ? "Song.dsf" : "Song.dff");
    ASSERT_TRUE(fixture::WriteDsd(source, container, dsdSamples));
    std::shared_ptr<FileEntry> row = AddFile(source);
    ASSERT_TRUE(row);

    Settings settings = DefaultSettings((dir / "out").string());
    settings.exportFormat = ToInt(AudioFormat::Flac);
    RecordingEvents view;
    std::atomic<RunState> state{RunState::Idle};
    RunConversion(MakeRunRequest(settings, {row}, dir.path()), &view, state);
    ASSERT_EQ(row->state, EntryState::Done) << (view.Errors().empty() ? "" : view.Errors().front());

    const auto out = fixture::DecodeWithMediaLayer(dir / "out" / "Song.flac");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pcm.sampleRate, 88200u);
    EXPECT_EQ(out->pcm.bits, 24u);
    EXPECT_EQ(out->pcm.channels, 2u);
    const double expectedFrames = static_cast<double>(dsdSamples) * 88200 / fixture::kDsd64Rate;
    EXPECT_NEAR(static_cast<double>(out->frames()), expectedFrames, 2.0);
    // The half-scale sine, its DSD noise filtered away: peak and RMS of a sine.
    double peak = 0, squares = 0;
    for (const int32_t sample : out->samples) {
      const double x = sample / 8388608.0;
      peak = std::max(peak, std::abs(x));
      squares += x * x;
    }
    EXPECT_NEAR(peak, 0.5, 0.05);
    EXPECT_NEAR(std::sqrt(squares / static_cast<double>(out->samples.size())), 0.5 / std::sqrt(2.0), 0.02);
  }
}
