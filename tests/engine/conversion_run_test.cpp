// Whole runs through the recording view, on files the tests make and with the
// real encoders.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "app/settings.h"
#include "engine/conversion_control.h"
#include "engine/run_conversion.h"
#include "engine/run_texts.h"
#include "probe/file_entry.h"
#include "support/media_fixture.h"
#include "support/recording_events.h"
#include "support/run_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

class RunTest : public fixture::RunFixture {
 protected:
  // A listed WAV source as adding it would describe it.
  std::shared_ptr<FileEntry> WavSource(const std::string& name, const fixture::PcmFormat& pcm,
                                       double seconds) {
    return WavSourceAt(dir_ / (name + ".wav"), pcm, seconds);
  }

  void Run(const EntryList& rows, AudioFormat target) {
    settings_.exportFormat = ToInt(target);
    RunRows(rows);
  }

  // After any run: no unfinished output in the output folder and no private
  // folder (with its intermediate file) in the intermediate folder.
  void ExpectNothingUnfinished() {
    for (const fs::path& folder : {dir_.path(), outDir()}) {
      for (const auto& item : fs::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        EXPECT_FALSE(name.find("zentavo-partial") != std::string::npos || name.starts_with("zentavo-run-") ||
                     name == "output.wav")
            << item.path();
      }
    }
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
  EXPECT_TRUE(view_.Last("status").starts_with("done: ")) << view_.Last("status");
  EXPECT_TRUE(view_.runFinished());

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
  ExpectNothingUnfinished();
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

TEST_F(RunTest, FailedRowInTheMiddleWithAndWithoutKeepGoing) {
  for (const bool keepGoing : {false, true}) {
    SCOPED_TRACE(keepGoing ? "keep going" : "stop");
    RecordingEvents view;
    events_ = &view;
    settings_.keepGoing = keepGoing;
    fs::remove_all(outDir());
    auto first = WavSource("First", {}, 1.0);
    auto middle = WavSource("Middle", {}, 1.0);
    auto last = WavSource("Last", {}, 1.0);
    fs::remove(middle->path);  // unreadable since it was added
    Run({first, middle, last}, AudioFormat::Flac);

    EXPECT_EQ(first->state, EntryState::Done);
    EXPECT_EQ(middle->state, EntryState::Failed);
    EXPECT_EQ(last->state, keepGoing ? EntryState::Done : EntryState::Pending);
    EXPECT_EQ(fs::exists(outDir() / "Last.flac"), keepGoing);
    EXPECT_FALSE(fs::exists(outDir() / "Middle.flac"));
    // The reason reaches the row and the one error box, with the file's name.
    const std::string reason = view.Last("reason");
    EXPECT_TRUE(reason.starts_with("Middle: ")) << reason;
    EXPECT_NE(reason.find("No such file"), std::string::npos) << reason;
    EXPECT_EQ(view.Errors(), std::vector<std::string>{"error: unable to encode file\n" + middle->path.string() + ": " +
                                                     reason.substr(std::string("Middle: ").size())});
    EXPECT_EQ(view.Last("status"), keepGoing ? "done: 2 converted, 1 failed" : "stopped: 1 converted, 1 failed, 1 not started");
    // The total stays where the work stopped; the failed row's second left
    // the total, so a run that went on ends full with nothing remaining.
    EXPECT_EQ(view.Last("total"), keepGoing ? "2" : "1");
    EXPECT_EQ(view.Last("totalSeconds"), "2");
    if (keepGoing) {
      EXPECT_EQ(view.Last("endRemaining"), "0:00");
    }
    EXPECT_EQ(runState_, RunState::Idle);
    EXPECT_TRUE(view.runFinished());
    ExpectNothingUnfinished();
  }
}

TEST(RunTexts, EndOfRunSaysWhatHappened) {
  struct Case {
    RunTally tally;
    const char* text;
  };
  const Case cases[] = {
      {{3, 0, 0, false, false, 3}, "done: 3 converted"},
      {{1, 0, 0, true, false, 1}, "canceled: 1 converted"},
      {{1, 1, 0, true, false, 6}, "canceled: 1 converted, 1 skipped"},
      {{2, 0, 1, false, true, 3}, "stopped: 2 converted, 1 failed"},
      {{0, 0, 1, false, true, 1}, "stopped: 0 converted, 1 failed"},
      {{1, 1, 1, false, true, 5}, "stopped: 1 converted, 1 skipped, 1 failed, 2 not started"},
      {{3, 1, 1, false, false, 5}, "done: 3 converted, 1 skipped, 1 failed"},
      {{0, 2, 0, false, false, 2}, "done: 0 converted, 2 skipped"},
  };
  for (const Case& c : cases) EXPECT_EQ(EndOfRunText(c.tally), c.text);
}

TEST_F(RunTest, SkippedConflictLeavesRowAndCountsOn) {
  auto a = WavSource("A", {}, 0.3);
  auto b = WavSource("B", {}, 0.3);
  auto c = WavSource("C", {}, 0.3);
  fixture::WriteText(outDir() / "B.wav", "keep me");
  view_.QueueAnswer(OverwriteChoice::Skip);
  Run({a, b, c}, AudioFormat::Wav);

  EXPECT_EQ(a->state, EntryState::Done);
  EXPECT_EQ(b->state, EntryState::Skipped);
  EXPECT_EQ(c->state, EntryState::Done);
  EXPECT_EQ(view_.EventsOf("count"), (std::vector<std::string>{"1 / 3", "3 / 3"}));
  EXPECT_TRUE(view_.Errors().empty());
  EXPECT_EQ(view_.Last("reason"), "B: " + (outDir() / "B.wav").string() + " exists and was kept");
  EXPECT_EQ(view_.Last("status"), "done: 2 converted, 1 skipped");
  EXPECT_EQ(fixture::ReadBytes(outDir() / "B.wav").size(), 7u);
}

// Outputs never land on a source of the run or on an earlier row's output:
// such rows get numbered names, the sources stay byte for byte, and the
// view says why.
TEST_F(RunTest, CollisionsGetNumberedNames) {
  struct Case {
    const char* name;
    std::vector<std::string> sources;  // relative to the temporary folder
    AudioFormat target;
    std::vector<std::string> outputs;  // per row, in the output folder
  };
  const Case cases[] = {
      {"source in the output folder", {"out/Song.wav"}, AudioFormat::Wav, {"Song (2).wav"}},
      {"same base name in two folders", {"d1/Song.wav", "d2/Song.wav"}, AudioFormat::Flac,
       {"Song.flac", "Song (2).flac"}},
      {"each row's output is the other's source", {"out/A.wav", "out/A.flac"}, AudioFormat::Flac,
       {"A (2).flac", "A (3).flac"}},
  };
  const fixture::PcmFormat pcm{44100, 2, 16};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingEvents view;
    events_ = &view;
    fs::remove_all(outDir());
    EntryList rows;
    std::vector<std::vector<uint8_t>> before;
    for (const std::string& relative : c.sources) {
      rows.push_back(WavSourceAt(dir_ / relative, pcm, 0.4));
      before.push_back(fixture::ReadBytes(rows.back()->path));
    }
    Run(rows, c.target);

    EXPECT_TRUE(view.Questions().empty());  // nothing of the run is asked about
    EXPECT_TRUE(view.Last("status").starts_with("done: ")) << view.Last("status");
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(fixture::ReadBytes(rows[i]->path), before[i]) << rows[i]->path;
      const auto decoded = fixture::DecodeWithMediaLayer(outDir() / c.outputs[i]);
      ASSERT_TRUE(decoded) << c.outputs[i];
      EXPECT_NEAR(decoded->seconds(), 0.4, 0.001);
    }
    EXPECT_FALSE(view.EventsOf("notice").empty());
    ExpectNothingUnfinished();
  }
}

// Every way a row can end early leaves nothing under the output's name and
// no intermediate file; an existing output stays as it was.
TEST_F(RunTest, RowsEndingEarlyLeaveNothingUnfinished) {
  // A size limit turns into "file too large" errors once the signal is ignored.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);

  enum class Way { EncoderRefuses, DiskFullInEncoder, DiskFullInDecoder, CancelFirst, CancelSecond, OutputIsAFolder };
  struct Case {
    const char* name;
    Way way;
    bool existingOutput;
  };
  const Case cases[] = {
      {"encoder refuses ten channels", Way::EncoderRefuses, false},
      {"disk full while encoding", Way::DiskFullInEncoder, false},
      {"disk full while encoding over an existing file", Way::DiskFullInEncoder, true},
      {"disk full while decoding", Way::DiskFullInDecoder, false},
      {"cancel in the first stage", Way::CancelFirst, false},
      {"cancel in the second stage", Way::CancelSecond, false},
      {"cancel in the second stage over an existing file", Way::CancelSecond, true},
      {"a folder in the output's place", Way::OutputIsAFolder, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingEvents view;
    events_ = &view;
    fs::remove_all(outDir());
    fs::create_directory(outDir());
    settings_.mp3BitRate = 320;
    settings_.mp3Vbr = false;  // a constant 320 kbps outgrows the intermediate file

    std::shared_ptr<FileEntry> row;
    AudioFormat target = AudioFormat::Mp3;
    if (c.way == Way::EncoderRefuses) {
      row = WavSource("Song", {44100, 10, 16}, 0.5);  // FLAC stops at eight channels
      target = AudioFormat::Flac;
    } else if (c.way == Way::DiskFullInEncoder) {
      // 8 kHz mono is 128 kbit/s in the intermediate file, the MP3 at 320 is larger.
      row = WavSource("Song", {8000, 1, 16}, 3.0);
    } else {
      row = WavSource("Song", {44100, 2, 16}, 3.0);
    }
    const fs::path output = outDir() / ("Song." + std::string(OutputExtension(target)));
    if (c.way == Way::OutputIsAFolder) fs::create_directory(output);
    else if (c.existingOutput) fixture::WriteText(output, "previous output");
    if (c.existingOutput) view.QueueAnswer(OverwriteChoice::Overwrite);

    if (c.way == Way::CancelFirst || c.way == Way::CancelSecond) {
      const std::string trigger =
          "Song=" + std::to_string(static_cast<int>(c.way == Way::CancelFirst ? EntryState::Decoding : EntryState::Encoding));
      // The trigger is copied: the view outlives this block.
      view.onEvent = [this, trigger](const std::string& kind, const std::string& value) {
        if (kind == "row" && value == trigger) runState_ = RunState::CancelRequested;
      };
    }
    rlimit limited = saved;
    limited.rlim_cur = c.way == Way::DiskFullInEncoder ? 80'000 : c.way == Way::DiskFullInDecoder ? 100'000 : saved.rlim_cur;
    setrlimit(RLIMIT_FSIZE, &limited);
    Run({row}, target);
    setrlimit(RLIMIT_FSIZE, &saved);

    const bool canceled = c.way == Way::CancelFirst || c.way == Way::CancelSecond;
    EXPECT_EQ(row->state, canceled ? EntryState::Pending : EntryState::Failed);
    EXPECT_EQ(view.Last("status"), canceled ? "canceled: 0 converted" : "stopped: 0 converted, 1 failed");
    EXPECT_EQ(view.Errors().empty(), canceled);
    if (!canceled) {
      EXPECT_FALSE(view.Last("reason").empty());
    }
    if (c.way == Way::DiskFullInEncoder || c.way == Way::DiskFullInDecoder) {
      EXPECT_NE(view.Last("reason").find("File too large"), std::string::npos) << view.Last("reason");
    }
    if (c.way == Way::OutputIsAFolder) {
      EXPECT_TRUE(fs::is_directory(output));
    } else if (c.existingOutput) {
      EXPECT_EQ(fixture::ReadBytes(output).size(), 15u);  // untouched
    } else {
      EXPECT_FALSE(fs::exists(output));
    }
    ExpectNothingUnfinished();
  }
  std::signal(SIGXFSZ, previous);
}

// Nothing can be created under /proc/self, even by root.
TEST_F(RunTest, UnwritableOutputFailsTheRowWithTheReason) {
  for (AudioFormat target : {AudioFormat::Mp3, AudioFormat::Flac, AudioFormat::Wav}) {
    SCOPED_TRACE(ToInt(target));
    RecordingEvents view;
    events_ = &view;
    settings_.outputFolder = "/proc/self";
    auto row = WavSource("Song", {}, 0.3);
    Run({row}, target);
    EXPECT_EQ(row->state, EntryState::Failed);
    EXPECT_TRUE(view.Last("reason").starts_with("Song: cannot create /proc/self/Song.zentavo-partial-"))
        << view.Last("reason");
    ASSERT_EQ(view.Errors().size(), 1u);
    EXPECT_TRUE(view.Errors()[0].starts_with("error: unable to encode file\n" + row->path.string() + ": "));
  }
}

// The intermediate file is private to the run: a folder of mode 0700 made
// for it, the file itself 0600, and a link planted where an older version
// kept its intermediate file is never written through.
TEST_F(RunTest, IntermediateFileIsPrivate) {
  const fs::path victim = dir_ / "victim";
  fixture::WriteText(victim, "precious");
  fs::create_symlink(victim, dir_ / "output.wav");
  auto row = WavSource("Song", {}, 0.5);
  fs::perms folderPerms{}, filePerms{};
  fs::path seen;
  view_.onEvent = [&](const std::string& kind, const std::string& value) {
    if (kind == "row" && value == "Song=" + std::to_string(static_cast<int>(EntryState::Encoding))) {
      // The row's own file in the run's folder.
      for (const auto& item : fs::directory_iterator(dir_.path())) {
        if (!item.path().filename().string().starts_with("zentavo-run-")) continue;
        for (const auto& file : fs::directory_iterator(item.path()))
          if (file.path().filename() != ".zentavo-run") seen = file.path();  // beside the run's marker
      }
      EXPECT_EQ(seen.filename(), "intermediate-1.wav");
      folderPerms = fs::status(seen.parent_path()).permissions();
      filePerms = fs::status(seen).permissions();
    }
  };
  Run({row}, AudioFormat::Flac);
  EXPECT_EQ(row->state, EntryState::Done);
  EXPECT_EQ(seen.parent_path().parent_path(), dir_.path());
  EXPECT_TRUE(seen.parent_path().filename().string().starts_with("zentavo-run-"));
  EXPECT_EQ(folderPerms, fs::perms::owner_all);
  EXPECT_EQ(filePerms, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fixture::ReadBytes(victim).size(), 8u);
  EXPECT_TRUE(fs::is_symlink(dir_ / "output.wav"));
  EXPECT_FALSE(fs::exists(seen.parent_path()));
}

// A new output gets the mode any new file of the user gets (the umask's, not
// the intermediate file's private one), and a read-only file replaced with
// "Yes" stays read-only; the WAV target, a copy of the intermediate file, too.
TEST_F(RunTest, OutputPermissions) {
  const mode_t mask = umask(0);
  umask(mask);
  const auto newFileMode = static_cast<fs::perms>(0666 & ~mask);
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read;
  for (const AudioFormat target : {AudioFormat::Flac, AudioFormat::Wav}) {
    SCOPED_TRACE(OutputExtension(target));
    const fs::path output = outDir() / ("Song." + std::string(OutputExtension(target)));
    auto row = WavSource("Song", {}, 0.3);
    Run({row}, target);
    EXPECT_EQ(row->state, EntryState::Done);
    EXPECT_EQ(fs::status(output).permissions(), newFileMode);

    fs::permissions(output, readOnly);
    view_.QueueAnswer(OverwriteChoice::Overwrite);
    Run({row}, target);
    EXPECT_EQ(row->state, EntryState::Done);
    EXPECT_EQ(fs::status(output).permissions(), readOnly);
    EXPECT_TRUE(fixture::DecodeWithMediaLayer(output));
  }
}

// The worker makes the output folder with its parents when a row needs it
// (the user may type a new one during the run); one that cannot be made
// fails the row with the system's reason.
TEST_F(RunTest, OutputFolderIsMadeWhenARowNeedsIt) {
  auto row = WavSource("Song", {}, 0.3);
  settings_.outputFolder = (dir_ / "new" / "nested" / "deeper").string();
  Run({row}, AudioFormat::Wav);
  EXPECT_EQ(row->state, EntryState::Done);
  EXPECT_TRUE(fs::exists(dir_ / "new" / "nested" / "deeper" / "Song.wav"));

  fixture::WriteText(dir_ / "blocker", "a file where a folder should be");
  settings_.outputFolder = (dir_ / "blocker" / "out").string();
  Run({row}, AudioFormat::Wav);
  EXPECT_EQ(row->state, EntryState::Failed);
  EXPECT_TRUE(view_.Last("reason").starts_with("Song: cannot create output folder " + (dir_ / "blocker" / "out").string() + ": "))
      << view_.Last("reason");
}

TEST_F(RunTest, StartChecksAndCancelThroughTheControl) {
  ConversionControl control;
  const auto request = [&](EntryList rows) { return MakeRunRequest(settings_, std::move(rows), intermediateFolder()); };
  EXPECT_EQ(control.Start(request({}), &view_), StartOutcome::NoFiles);
  fixture::WriteText(dir_ / "blocker", "a file where a folder should be");
  settings_.outputFolder = (dir_ / "blocker" / "deeper").string();
  auto row = WavSource("Song", {}, 2.0);
  EXPECT_EQ(control.Start(request({row}), &view_), StartOutcome::NoOutputFolder);
  EXPECT_TRUE(control.refusal().starts_with("cannot create output folder")) << control.refusal();
  EXPECT_EQ(control.State(), RunState::Idle);
  EXPECT_TRUE(view_.Events().empty());  // no run, nothing to tell

  // Missing parents are made, as mkdir -p would.
  settings_.outputFolder = (dir_ / "new" / "deeper").string();
  settings_.exportFormat = ToInt(AudioFormat::Flac);
  view_.onEvent = [&](const std::string& kind, const std::string&) {
    if (kind == "count") {  // the row is under way: a second start is refused, a cancel taken
      EXPECT_EQ(control.Start(request({row}), &view_), StartOutcome::Busy);
      control.Cancel();
    }
  };
  EXPECT_EQ(control.Start(request({row}), &view_), StartOutcome::Started);
  EXPECT_TRUE(fs::is_directory(dir_ / "new" / "deeper"));
  for (int i = 0; i < 500 && control.IsRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(control.IsRunning());
  control.Join();

  EXPECT_TRUE(view_.Last("status").starts_with("canceled: ")) << view_.Last("status");
  EXPECT_TRUE(view_.runFinished());
  EXPECT_EQ(row->state, EntryState::Pending);
  EXPECT_TRUE(view_.Errors().empty());
}

}  // namespace
