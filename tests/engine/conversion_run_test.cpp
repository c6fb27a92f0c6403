// Whole runs through the recording view, on files the tests make and with the
// real encoders.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/converter_context.h"
#include "engine/conversion_control.h"
#include "engine/conversion_thread.h"
#include "engine/run_texts.h"
#include "probe/file_entry.h"
#include "support/media_fixture.h"
#include "support/recording_view.h"
#include "support/run_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

class RunTest : public fixture::RunFixture {
 protected:
  // A listed WAV source as adding it would describe it.
  std::shared_ptr<FileEntry> WavSource(const std::string& name, const fixture::PcmFormat& pcm,
                                       double seconds) {
    const fs::path path = dir_ / (name + ".wav");
    EXPECT_TRUE(fixture::WriteWav(path, pcm, fixture::MakeSine(pcm, seconds)));
    auto entry = std::make_shared<FileEntry>();
    entry->path = path;
    entry->name = name;
    entry->duration = seconds;
    entry->sampleRate = pcm.sampleRate;
    entry->channels = pcm.channels;
    entry->bitsPerSample = pcm.bits;
    entry->format = ToInt(AudioFormat::Wav);
    entry->decoder = SourceDecoder::MediaFoundation;
    entry->context = &context_;
    return entry;
  }

  void Run(const EntryList& rows, AudioFormat target) {
    context_.exportFormat = ToInt(target);
    ConversionThread(context_, rows);
  }
};

struct RouteCase {
  const char* name;
  fixture::PcmFormat source;
  AudioFormat target;
};

class RouteTest : public RunTest, public testing::WithParamInterface<RouteCase> {};

TEST_P(RouteTest, WavSourceToTarget) {
  const RouteCase& c = GetParam();
  const double seconds = 1.25;
  auto row = WavSource("Song", c.source, seconds);
  Run({row}, c.target);

  EXPECT_TRUE(view_.Errors().empty());
  EXPECT_EQ(row->state, EntryState::Done);
  EXPECT_EQ(view_.Last("status"), "done");
  EXPECT_EQ(view_.Last("button"), "Convert");

  const fs::path output = outDir() / ("Song." + std::string(OutputExtension(c.target)));
  const auto decoded = fixture::DecodeWithMediaLayer(output);
  ASSERT_TRUE(decoded) << output;
  EXPECT_NEAR(decoded->seconds(), seconds, 0.001);

  const bool lossless = c.target != AudioFormat::Aac && c.target != AudioFormat::Mp3;
  if (lossless) {
    // Same rate, channels and width, and the very same samples.
    EXPECT_EQ(decoded->pcm.sampleRate, c.source.sampleRate);
    EXPECT_EQ(decoded->pcm.channels, c.source.channels);
    EXPECT_EQ(decoded->pcm.bits, c.source.bits);
    EXPECT_TRUE(decoded->samples == fixture::MakeSine(c.source, seconds));
  } else {
    EXPECT_EQ(decoded->pcm.sampleRate, 44100u);
    EXPECT_EQ(decoded->pcm.channels, 2u);
  }
  // The media-layer encoders delete the intermediate file; the WAV copy keeps it.
  EXPECT_EQ(fs::exists(context_.tempWavPath), c.target == AudioFormat::Wav);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, RouteTest,
    testing::Values(RouteCase{"Wav16ToAac", {44100, 2, 16}, AudioFormat::Aac},
                    RouteCase{"Wav16ToMp3", {44100, 2, 16}, AudioFormat::Mp3},
                    RouteCase{"Wav48kMonoToMp3", {48000, 1, 16}, AudioFormat::Mp3},
                    RouteCase{"Wav24ToAac", {44100, 2, 24}, AudioFormat::Aac},
                    RouteCase{"Wav16ToFlac", {44100, 2, 16}, AudioFormat::Flac},
                    RouteCase{"Wav24At96kToFlac", {96000, 2, 24}, AudioFormat::Flac},
                    RouteCase{"Wav16MonoToAlac", {48000, 1, 16}, AudioFormat::Alac},
                    RouteCase{"Wav24ToAlac", {44100, 2, 24}, AudioFormat::Alac},
                    RouteCase{"Wav24ToWav", {44100, 2, 24}, AudioFormat::Wav},
                    RouteCase{"Wav16MonoToWav", {32000, 1, 16}, AudioFormat::Wav}),
    [](const testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

TEST_F(RunTest, FirstRowFailureStopsTheRun) {
  auto first = WavSource("Gone", {}, 0.5);
  auto second = WavSource("Kept", {}, 0.5);
  fs::remove(first->path);  // unreadable since it was added
  Run({first, second}, AudioFormat::Flac);

  EXPECT_EQ(view_.Errors(), std::vector<std::string>{"error: unable to encode file"});
  EXPECT_EQ(first->state, EntryState::Decoding);
  EXPECT_EQ(second->state, EntryState::Pending);
  EXPECT_EQ(view_.Last("status"), "done");
  EXPECT_EQ(view_.Last("totalPercent"), "100%");
  EXPECT_EQ(context_.runState, RunState::Idle);
  EXPECT_FALSE(view_.clockRunning());
}

TEST_F(RunTest, SkippedConflictLeavesRowAndCountsOn) {
  auto a = WavSource("A", {}, 0.3);
  auto b = WavSource("B", {}, 0.3);
  auto c = WavSource("C", {}, 0.3);
  fixture::WriteText(outDir() / "B.wav", "keep me");
  view_.QueueAnswer(OverwriteChoice::Skip);
  Run({a, b, c}, AudioFormat::Wav);

  EXPECT_EQ(a->state, EntryState::Done);
  EXPECT_EQ(b->state, EntryState::Decoding);
  EXPECT_EQ(c->state, EntryState::Done);
  EXPECT_EQ(view_.EventsOf("count"), (std::vector<std::string>{"1 / 3", "3 / 3"}));
  EXPECT_TRUE(view_.Errors().empty());
  EXPECT_EQ(fixture::ReadBytes(outDir() / "B.wav").size(), 7u);
}

TEST_F(RunTest, OverwritingTheSourceItselfDecodesItFirst) {
  const fixture::PcmFormat pcm{44100, 2, 16};
  auto row = WavSource("Self", pcm, 0.5);
  context_.outputFolder.Set(dir_.path().string());  // the source's own folder
  const auto before = fixture::ReadWav(row->path);
  view_.QueueAnswer(OverwriteChoice::Overwrite);
  Run({row}, AudioFormat::Wav);

  EXPECT_EQ(view_.Questions().size(), 1u);
  EXPECT_EQ(row->state, EntryState::Done);
  const auto after = fixture::ReadWav(row->path);
  ASSERT_TRUE(after && before);
  EXPECT_EQ(after->samples, before->samples);
  EXPECT_FALSE(fs::exists(dir_ / "Self.zentavo-partial.wav"));
}

TEST_F(RunTest, FolderNamedLikeTheOutputFailsTheRow) {
  auto row = WavSource("Song", {}, 0.3);
  fs::create_directory(outDir() / "Song.mp3");
  view_.QueueAnswer(OverwriteChoice::Overwrite);
  Run({row}, AudioFormat::Mp3);
  EXPECT_EQ(row->state, EntryState::Encoding);
  EXPECT_EQ(view_.Errors().size(), 1u);
  EXPECT_TRUE(fs::is_directory(outDir() / "Song.mp3"));
  EXPECT_FALSE(fs::exists(outDir() / "Song.zentavo-partial.mp3"));
}

// Nothing can be created under /proc/self, even by root: the encoder and the
// copy both fail, and the run must say so instead of marking the row done.
TEST_F(RunTest, UnwritableOutputFailsTheRow) {
  for (AudioFormat target : {AudioFormat::Mp3, AudioFormat::Flac, AudioFormat::Wav}) {
    SCOPED_TRACE(ToInt(target));
    RecordingView view;
    context_.view = &view;
    context_.outputFolder.Set("/proc/self");
    auto row = WavSource("Song", {}, 0.3);
    Run({row}, target);
    EXPECT_EQ(row->state, EntryState::Encoding);
    EXPECT_EQ(view.Errors(), std::vector<std::string>{"error: unable to encode file"});
  }
}

TEST_F(RunTest, CancelInEachStage) {
  struct Case {
    const char* name;
    EntryState cancelAt;
    bool existingOutput;
  };
  const Case cases[] = {{"first stage", EntryState::Decoding, false},
                        {"second stage", EntryState::Encoding, false},
                        {"second stage over an existing file", EntryState::Encoding, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingView view;
    context_.view = &view;
    fs::remove_all(outDir());
    fs::create_directory(outDir());
    fs::remove(context_.tempWavPath);
    auto row = WavSource("Long", {}, 3.0);
    auto next = WavSource("Next", {}, 0.2);
    const fs::path output = outDir() / "Long.mp3";
    if (c.existingOutput) {
      fixture::WriteText(output, "previous output");
      view.QueueAnswer(OverwriteChoice::Overwrite);
    }
    const std::string trigger = "Long=" + std::to_string(static_cast<int>(c.cancelAt));
    view.onEvent = [&](const std::string& kind, const std::string& value) {
      if (kind == "row" && value == trigger) context_.runState = RunState::CancelRequested;
    };
    Run({row, next}, AudioFormat::Mp3);

    EXPECT_EQ(row->state, c.cancelAt);
    EXPECT_EQ(next->state, EntryState::Pending);
    EXPECT_TRUE(view.Errors().empty());
    EXPECT_EQ(view.Last("status"), "done");
    EXPECT_EQ(context_.runState, RunState::Idle);
    if (c.cancelAt == EntryState::Decoding) {
      EXPECT_FALSE(fs::exists(output));
      EXPECT_TRUE(fs::exists(context_.tempWavPath));
    } else if (c.existingOutput) {
      EXPECT_EQ(fixture::ReadBytes(output).size(), 15u);  // untouched
      EXPECT_FALSE(fs::exists(outDir() / "Long.zentavo-partial.mp3"));
      EXPECT_FALSE(fs::exists(context_.tempWavPath));
    } else {
      // The shortened output stays, finalised and readable.
      const auto decoded = fixture::DecodeWithMediaLayer(output);
      ASSERT_TRUE(decoded);
      EXPECT_LT(decoded->seconds(), 3.0);
      EXPECT_FALSE(fs::exists(context_.tempWavPath));
    }
  }
}

TEST_F(RunTest, ConvertChecksAndCancelThroughTheControl) {
  ConversionControl control(context_);
  EXPECT_EQ(control.OnConvert({}), ConvertOutcome::NoFiles);
  context_.outputFolder.Set((dir_ / "missing" / "deeper").string());
  auto row = WavSource("Song", {}, 2.0);
  EXPECT_EQ(control.OnConvert({row}), ConvertOutcome::NoOutputFolder);
  EXPECT_EQ(context_.runState, RunState::Idle);
  EXPECT_FALSE(view_.clockRunning());

  // One missing level is created.
  context_.outputFolder.Set((dir_ / "new").string());
  context_.exportFormat = ToInt(AudioFormat::Flac);
  view_.onEvent = [&](const std::string& kind, const std::string&) {
    if (kind == "count") {  // the row is under way; the dialog's button is pressed
      EXPECT_EQ(control.OnConvert({row}), ConvertOutcome::CancelRequested);
    }
  };
  EXPECT_EQ(control.OnConvert({row}), ConvertOutcome::Started);
  EXPECT_TRUE(fs::is_directory(dir_ / "new"));
  for (int i = 0; i < 500 && control.IsRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(control.IsRunning());
  control.Join();

  const auto statuses = view_.EventsOf("status");
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses[statuses.size() - 2], "canceled");
  EXPECT_EQ(statuses.back(), "done");
  const auto buttons = view_.EventsOf("button");
  EXPECT_EQ(buttons, (std::vector<std::string>{"Cancel", "Convert (disabled)", "Convert"}));
  EXPECT_TRUE(view_.Errors().empty());
}

}  // namespace
