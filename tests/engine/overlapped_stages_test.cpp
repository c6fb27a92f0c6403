// Both stages of a row at once: every first stage into every target gives
// the same output as the stages one after the other, and a row that ends
// early, from either stage or a cancel, leaves nothing behind and names the
// stage that failed.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "app/settings.h"
#include "codecs/ogg_codec_job.h"
#include "codecs/ogg_vorbis_encoder.h"
#include "engine/overlapped_row.h"
#include "engine/run_conversion.h"
#include "probe/file_detection.h"
#include "probe/file_entry.h"
#include "support/cd_disc_fixture.h"
#include "support/media_fixture.h"
#include "support/midi_writer.h"
#include "support/recording_events.h"
#include "support/run_fixture.h"
#include "support/soundfont_fixture.h"
#include "support/stage_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

const AudioFormat kLossless[] = {AudioFormat::Alac, AudioFormat::Flac, AudioFormat::WavPack,
                                 AudioFormat::Aiff, AudioFormat::Wav};
const AudioFormat kLossy[] = {AudioFormat::Aac, AudioFormat::Mp3, AudioFormat::Opus, AudioFormat::Ogg};

class OverlappedStages : public fixture::RunFixture {
 protected:
  // One run of `row` to the settings' target; the row's state afterwards.
  EntryState Run(const std::shared_ptr<FileEntry>& row, bool overlap, RecordingEvents& view) {
    row->state = EntryState::Pending;
    RunRequest request = MakeRunRequest(settings_, {row}, intermediateFolder());
    request.overlapStages = overlap;
    RunConversion(request, &view, runState_);
    return row->state;
  }

  // Converts `row` to `target` both ways and compares the outputs.
  void ExpectSameBothWays(const std::shared_ptr<FileEntry>& row, AudioFormat target) {
    const std::string extension(OutputExtension(target));
    SCOPED_TRACE(row->name + " to " + extension);
    settings_.exportFormat = ToInt(target);
    const fs::path output = outDir() / (row->name + "." + extension);
    fs::path kept[2];
    for (const bool overlap : {false, true}) {
      RecordingEvents view;
      ASSERT_EQ(Run(row, overlap, view), EntryState::Done) << view.Last("reason");
      kept[overlap] = dir_ / (std::string(overlap ? "on." : "off.") + extension);
      fs::rename(output, kept[overlap]);
    }
    if (std::find(std::begin(kLossless), std::end(kLossless), target) != std::end(kLossless)) {
      EXPECT_TRUE(fixture::ReadBytes(kept[0]) == fixture::ReadBytes(kept[1]));
    } else {
      const auto off = fixture::DecodeWithMediaLayer(kept[0]);
      const auto on = fixture::DecodeWithMediaLayer(kept[1]);
      ASSERT_TRUE(off && on);
      EXPECT_FALSE(off->samples.empty());
      EXPECT_TRUE(off->samples == on->samples);
    }
    EXPECT_FALSE(IntermediatesLeft());
  }

  void ExpectEveryTargetTheSame(const std::shared_ptr<FileEntry>& row) {
    for (const AudioFormat target : kLossless) ExpectSameBothWays(row, target);
    for (const AudioFormat target : kLossy) ExpectSameBothWays(row, target);
  }

  // Nothing in the output folder, no intermediate file.
  void ExpectNothingLeft() {
    EXPECT_TRUE(fs::is_empty(outDir()));
    EXPECT_FALSE(IntermediatesLeft());
  }
};

TEST_F(OverlappedStages, MediaLayerSourcesGiveTheSameOutputs) {
  // 16-bit stereo, and 24 bits of an odd rate with an odd frame count.
  ExpectEveryTargetTheSame(WavSourceAt(dir_ / "src" / "Stereo.wav", {44100, 2, 16}, 1.5));
  ExpectEveryTargetTheSame(WavSourceAt(dir_ / "src" / "Wide.wav", {22050, 1, 24}, 1.0 + 7.0 / 22050));
}

TEST_F(OverlappedStages, VorbisSourceGivesTheSameOutputs) {
  const fixture::PcmFormat pcm{44100, 2, 16};
  const fs::path wav = dir_ / "song.wav";
  ASSERT_TRUE(fixture::WriteWav(wav, pcm, fixture::MakeSine(pcm, 1.5)));
  const fs::path ogg = dir_ / "Song.ogg";
  OggCodecJob job;
  ASSERT_TRUE(EncodeWavToOgg(job, wav, ogg, 2, 0.4f, "", nullptr)) << job.message;
  std::shared_ptr<FileEntry> row = AddFile(ogg);
  ASSERT_TRUE(row);
  ASSERT_EQ(row->decoder, SourceDecoder::Vorbis);
  ExpectEveryTargetTheSame(row);
}

TEST_F(OverlappedStages, MidiSourceGivesTheSameOutputs) {
  ASSERT_TRUE(fixture::sf2::Write(dir_ / "tiny.sf2"));
  settings_.soundFontPath = (dir_ / "tiny.sf2").string();
  fixture::smf::Song song;
  song.division = 480;
  fixture::smf::Track track;
  track.Tempo(0, 500000);
  track.Note(0, 60, 100, 0, 960);
  track.Note(9, 38, 100, 480, 480);
  track.endTick = 1440;
  song.tracks.push_back(track);
  ASSERT_TRUE(fixture::smf::Write(dir_ / "Tune.mid", song));
  std::shared_ptr<FileEntry> row = AddFile(dir_ / "Tune.mid");
  ASSERT_TRUE(row);
  ASSERT_EQ(row->decoder, SourceDecoder::Midi);
  ExpectEveryTargetTheSame(row);
}

TEST_F(OverlappedStages, CdTrackGivesTheSameOutputs) {
  const fs::path image = dir_ / "disc.bin";
  ASSERT_TRUE(fixture::WriteDiscImage(image, 600));
  SimulatedCdDrive drive(image);
  fixture::ScopedSimulatedDrive scoped(drive);
  const fs::path cda = dir_ / "Track01.cda";
  ASSERT_TRUE(fixture::WriteCdaTrackFile(cda, 1, {0, 4, 0}, {0, 2, 0}));
  std::shared_ptr<FileEntry> row = AddFile(cda);
  ASSERT_TRUE(row);
  ASSERT_EQ(row->decoder, SourceDecoder::CdAudio);
  ExpectEveryTargetTheSame(row);
  EXPECT_EQ(drive.OpenHandles(), 0);
}

// A WAV source whose header claims twice the samples it holds: the first
// stage ends early with its note, the same both ways.
TEST_F(OverlappedStages, CutSourceEndsBothStagesWithTheFirstStagesNote) {
  std::shared_ptr<FileEntry> row = WavSourceAt(dir_ / "src" / "Cut.wav", {44100, 2, 16}, 2.0);
  const auto bytes = fixture::ReadBytes(row->path);
  ASSERT_TRUE(
      fixture::WriteBytes(row->path, {bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)}));
  for (const AudioFormat target : {AudioFormat::Flac, AudioFormat::Ogg, AudioFormat::Wav})
    ExpectSameBothWays(row, target);
  RecordingEvents view;
  settings_.exportFormat = ToInt(AudioFormat::Mp3);
  EXPECT_EQ(Run(row, true, view), EntryState::Done);
  EXPECT_NE(view.Last("notice").find("the file ends at 0.9 s of 2 s"), std::string::npos)
      << view.Last("notice");
}

// A failure of either stage while both run: the row fails with the reason of
// the stage that failed, and nothing is left.
TEST_F(OverlappedStages, AFailingStageStopsTheOtherAndNamesItself) {
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  struct Case {
    const char* name;
    fixture::PcmFormat pcm;
    AudioFormat target;
    rlim_t fileLimit;  // 0: none
    const char* reason;
  };
  const Case cases[] = {
      // The intermediate file outgrows the limit long before the output does.
      {"first stage fails midway", {44100, 2, 16}, AudioFormat::Mp3, 150'000, "File too large"},
      {"first stage fails midway into a copy", {44100, 2, 16}, AudioFormat::Wav, 150'000, "File too large"},
      {"the encoder refuses",
       {44100, 10, 16},
       AudioFormat::Flac,
       0,
       "the FLAC encoder cannot store 10 channels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<FileEntry> row = WavSourceAt(dir_ / "src" / "Song.wav", c.pcm, 3.0);
    settings_.exportFormat = ToInt(c.target);
    rlimit limited = saved;
    if (c.fileLimit != 0) limited.rlim_cur = c.fileLimit;
    setrlimit(RLIMIT_FSIZE, &limited);
    RecordingEvents view;
    const EntryState state = Run(row, true, view);
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(state, EntryState::Failed);
    EXPECT_NE(view.Last("reason").find(c.reason), std::string::npos) << view.Last("reason");
    EXPECT_EQ(view.Last("reason").find("stopped"), std::string::npos) << view.Last("reason");
    ExpectNothingLeft();
  }
  std::signal(SIGXFSZ, previous);
}

// Cancels at points spread over both stages: each row ends canceled with
// nothing left, or converted whole when the cancel came too late.
TEST_F(OverlappedStages, CancelAnywhereLeavesNothing) {
  std::shared_ptr<FileEntry> row = WavSourceAt(dir_ / "src" / "Song.wav", {44100, 2, 16}, 3.0);
  for (const AudioFormat target : {AudioFormat::Mp3, AudioFormat::Ogg, AudioFormat::Wav}) {
    settings_.exportFormat = ToInt(target);
    size_t canceled = 0;
    for (const int delayMs : {0, 2, 5, 10, 20, 40, 80}) {
      SCOPED_TRACE(std::string(OutputExtension(target)) + " after " + std::to_string(delayMs) + " ms");
      fs::remove_all(outDir());
      fs::create_directory(outDir());
      runState_ = RunState::Idle;
      RecordingEvents view;
      std::atomic<bool> started{false};
      view.onEvent = [&](const std::string& kind, const std::string&) {
        if (kind != "count") return;
        // No delay: cancelled on the row's own lane as it starts, so at
        // least one run is cancelled however fast the machine.
        if (delayMs == 0) runState_ = RunState::CancelRequested;
        started = true;
      };
      std::thread canceler([&] {
        while (!started) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        runState_ = RunState::CancelRequested;
      });
      const EntryState state = Run(row, true, view);
      canceler.join();
      EXPECT_FALSE(IntermediatesLeft());
      if (state == EntryState::Done) {
        EXPECT_TRUE(fs::exists(outDir() / ("Song." + std::string(OutputExtension(target)))));
        continue;
      }
      ++canceled;
      EXPECT_EQ(state, EntryState::Pending);
      EXPECT_EQ(view.Last("status"), "canceled: 0 converted");
      EXPECT_TRUE(view.Errors().empty());
      ExpectNothingLeft();
    }
    EXPECT_GT(canceled, 0u);
  }
  runState_ = RunState::Idle;
}

// While both stages run the bar follows the output on the whole scale, from
// the start to the end, never back; the copy to a WAV target, which reports
// nothing itself, shows the first stage's way instead.
TEST_F(OverlappedStages, TheBarFollowsTheOutputOnTheWholeScale) {
  std::shared_ptr<FileEntry> row = WavSourceAt(dir_ / "src" / "Song.wav", {44100, 2, 16}, 2.0);
  for (const AudioFormat target : {AudioFormat::Mp3, AudioFormat::Ogg, AudioFormat::Wav}) {
    SCOPED_TRACE(ToInt(target));
    fixture::StageSetup setup;
    setup.intermediatePath = dir_ / "row.wav";
    setup.encoder.target = target;
    fixture::RecordingSink sink;
    const fs::path output = dir_ / ("out." + std::string(OutputExtension(target)));
    fixture::WriteBytes(output, {});
    const OverlapOutcome both =
        RunOverlapped(fixture::JobFor(setup, *row, &sink), FindFirstStage(row->decoder),
                      FindSecondStage(target).run, output);
    EXPECT_TRUE(both.firstOk && both.secondOk) << both.firstReason << both.secondReason;
    const std::vector<uint32_t> shown = sink.positions();
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_LE(shown.back(), kFileScale);
    // The Vorbis encoder speaks twice a second: a short row may end before it does.
    if (target != AudioFormat::Ogg) {
      EXPECT_GE(shown.back(), kFileScale * 9 / 10);
    }
  }
}

TEST(WholeIntermediate, NormalisingAndAnotherWavDepthWaitForTheWholeFile) {
  RunRequest request;
  request.encoder.target = AudioFormat::Mp3;
  EXPECT_TRUE(OverlapsStages(request));
  request.overlapStages = false;
  EXPECT_FALSE(OverlapsStages(request));
  request.overlapStages = true;
  request.loudness.mode = LoudnessMode::Track;
  EXPECT_TRUE(OverlapsStages(request));  // measured in the decode pass: no need to wait
  request.loudness.normalizeLufs = -18.0;
  EXPECT_TRUE(NeedsWholeIntermediate(request));
  request.loudness.normalizeLufs.reset();
  request.encoder.target = AudioFormat::Wav;
  EXPECT_FALSE(NeedsWholeIntermediate(request));
  request.encoder.wavBits = 24;
  EXPECT_TRUE(NeedsWholeIntermediate(request));
}

}  // namespace
