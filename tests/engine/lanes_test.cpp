// Runs that convert several rows at once: the same outputs as one row at a
// time, names and overwrite questions in list order, failures and cancels
// that leave nothing half-made, and a CD drive that reads one track at a time.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "app/settings.h"
#include "cdaudio/cd_disc.h"
#include "cdaudio/mmc_commands.h"
#include "app/progress_sink.h"
#include "engine/run_conversion.h"
#include "probe/file_detection.h"
#include "probe/file_entry.h"
#include "support/cd_disc_fixture.h"
#include "support/held_rows.h"
#include "support/media_fixture.h"
#include "support/recording_events.h"
#include "support/run_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

class LanesTest : public fixture::RunFixture {
 protected:
  void Run(const EntryList& rows, AudioFormat target, uint16_t lanes) {
    for (const auto& row : rows) row->state = EntryState::Pending;
    settings_.exportFormat = ToInt(target);
    settings_.lanes = lanes;
    RunRows(rows);
  }

  // The most rows that were under way at once, from the order of the rows'
  // repaints: a row is under way from Decoding until it ends.
  size_t MostRowsAtOnce() const {
    std::map<std::string, int> state;
    size_t running = 0, most = 0;
    for (const std::string& value : view_.EventsOf("row")) {
      const size_t at = value.rfind('=');
      const std::string name = value.substr(0, at);
      const int now = std::stoi(value.substr(at + 1));
      const int before = state.count(name) ? state[name] : 0;
      const auto underWay = [](int s) { return s == 1 || s == 2; };
      if (!underWay(before) && underWay(now)) most = std::max(most, ++running);
      if (underWay(before) && !underWay(now)) --running;
      state[name] = now;
    }
    return most;
  }

  // No unfinished output and no run folder anywhere under the test's folder.
  void ExpectNothingLeftBehind() {
    for (const auto& item : fs::recursive_directory_iterator(dir_.path())) {
      const std::string name = item.path().filename().string();
      EXPECT_FALSE(name.find("zentavo-partial") != std::string::npos || name.starts_with("zentavo-run-"))
          << item.path();
    }
  }
};

std::map<std::string, std::vector<uint8_t>> FolderBytes(const fs::path& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& item : fs::directory_iterator(folder)) files[item.path().filename().string()] = fixture::ReadBytes(item.path());
  return files;
}

// Six rows of odd rates, widths and lengths, two of them of one name: three
// lanes make the very files one lane makes, and the numbered name goes to the
// later row as it does one row at a time.
TEST_F(LanesTest, SeveralLanesMakeWhatOneLaneMakes) {
  const EntryList rows = {
      WavSourceAt(dir_ / "a" / "Song.wav", {44100, 2, 16}, 1.3),
      WavSourceAt(dir_ / "Mono.wav", {22050, 1, 16}, 0.7),
      WavSourceAt(dir_ / "b" / "Song.wav", {48000, 2, 24}, 1.9),
      WavSourceAt(dir_ / "Low.wav", {8000, 1, 16}, 1.1),
      WavSourceAt(dir_ / "High.wav", {96000, 2, 24}, 0.9),
      WavSourceAt(dir_ / "Odd.wav", {11025, 2, 16}, 1.7),
  };
  for (const AudioFormat target : {AudioFormat::Flac, AudioFormat::Wav, AudioFormat::Mp3}) {
    SCOPED_TRACE(ToInt(target));
    std::map<uint16_t, std::map<std::string, std::vector<uint8_t>>> made;
    for (const uint16_t lanes : {uint16_t{1}, uint16_t{3}}) {
      const fs::path out = dir_ / ("out-" + std::to_string(ToInt(target)) + "-" + std::to_string(lanes));
      settings_.outputFolder = out.string();
      Run(rows, target, lanes);
      EXPECT_TRUE(view_.Errors().empty());
      for (const auto& row : rows) EXPECT_EQ(row->state, EntryState::Done) << row->path;
      made[lanes] = FolderBytes(out);
      ASSERT_EQ(made[lanes].size(), rows.size());
      const std::string extension = "." + std::string(OutputExtension(target));
      ASSERT_TRUE(made[lanes].count("Song (2)" + extension));
      // The numbered one is the 48 kHz row, the later of the two.
      const auto second = fixture::DecodeWithMediaLayer(out / ("Song (2)" + extension));
      ASSERT_TRUE(second);
      if (target != AudioFormat::Mp3) {
        EXPECT_EQ(second->pcm.sampleRate, 48000u);
      } else if (lanes == 3) {
        // Lossy: the same decoded length, row by row.
        const fs::path alone = dir_ / ("out-" + std::to_string(ToInt(target)) + "-1");
        for (const auto& [name, bytes] : made[lanes]) {
          const auto decoded = fixture::DecodeWithMediaLayer(out / name);
          const auto single = fixture::DecodeWithMediaLayer(alone / name);
          ASSERT_TRUE(decoded && single) << name;
          EXPECT_EQ(decoded->frames(), single->frames()) << name;
        }
      }
    }
    if (target != AudioFormat::Mp3) {
      EXPECT_TRUE(made[1] == made[3]) << "lossless outputs differ between 1 and 3 lanes";
    }
    EXPECT_GE(MostRowsAtOnce(), 2u) << "the rows never overlapped";
    ExpectNothingLeftBehind();
  }
}

// A row that fails while others run: without keep-going the rows under way
// finish whole and no new row starts; with it every other row is converted.
TEST_F(LanesTest, AFailureStopsTakingRowsAndTheRunningOnesFinish) {
  const fs::path broken = dir_ / "Broken.wav";
  fixture::WriteText(broken, "no audio here");
  for (const bool keepGoing : {false, true}) {
    SCOPED_TRACE(keepGoing);
    RecordingEvents view;
    events_ = &view;
    const fs::path out = dir_ / (keepGoing ? "going" : "stopping");
    settings_.outputFolder = out.string();
    settings_.keepGoing = keepGoing;
    EntryList rows;
    rows.push_back(WavSourceAt(dir_ / "First.wav", {44100, 2, 16}, 3.0));
    auto bad = std::make_shared<FileEntry>();
    bad->path = broken;
    bad->name = "Broken";
    bad->duration = 1.0;
    bad->decoder = SourceDecoder::MediaLayer;
    rows.push_back(bad);
    for (const char* name : {"Third", "Fourth", "Fifth", "Sixth"})
      rows.push_back(WavSourceAt(dir_ / (std::string(name) + ".wav"), {44100, 2, 16}, 3.0));
    Run(rows, AudioFormat::Flac, 3);

    EXPECT_EQ(bad->state, EntryState::Failed);
    ASSERT_EQ(view.Errors().size(), 1u);
    EXPECT_NE(view.Errors()[0].find(broken.string()), std::string::npos) << view.Errors()[0];
    size_t done = 0;
    for (const auto& row : rows) {
      if (row == bad) continue;
      SCOPED_TRACE(row->name);
      const fs::path output = out / (row->name + ".flac");
      if (row->state == EntryState::Done) {
        ++done;
        const auto decoded = fixture::DecodeWithMediaLayer(output);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->frames(), 3u * 44100u);
      } else {
        EXPECT_FALSE(keepGoing);
        EXPECT_EQ(row->state, EntryState::Pending);
        EXPECT_FALSE(fs::exists(output));
      }
    }
    if (keepGoing) {
      EXPECT_EQ(done, 5u);
      EXPECT_EQ(view.Last("status"), "done: 5 converted, 1 failed");
    } else {
      // The first row was under way when the second failed; the last rows
      // can only start once a lane is free, and none starts after it.
      EXPECT_EQ(rows[0]->state, EntryState::Done);
      EXPECT_LE(done, 2u);
      EXPECT_EQ(rows.back()->state, EntryState::Pending);
      EXPECT_EQ(view.Last("status"), "stopped: " + std::to_string(done) + " converted, 1 failed, " +
                                         std::to_string(rows.size() - 1 - done) + " not started");
    }
    ExpectNothingLeftBehind();
  }
}

// Cancel while three rows are under way: no output of them, no unfinished
// file, no intermediate file; the rows are back to Pending, saying why.
TEST_F(LanesTest, CancelWithThreeRowsUnderWayLeavesNothingBehind) {
  EntryList rows;
  for (int i = 0; i < 6; ++i)
    rows.push_back(WavSourceAt(dir_ / ("Long" + std::to_string(i) + ".wav"), {44100, 2, 16}, 20.0));
  // The first three rows are held at their first stage: all three are under
  // way when the cancel comes, however fast the machine.
  fixture::HeldRows held;
  std::thread cancel([&] {
    EXPECT_TRUE(held.WaitUntilWaiting(3));
    runState_ = RunState::CancelRequested;
  });
  Run(rows, AudioFormat::Flac, 3);
  cancel.join();

  EXPECT_TRUE(view_.Errors().empty());
  EXPECT_TRUE(view_.Last("status").starts_with("canceled: ")) << view_.Last("status");
  for (const auto& row : rows) {
    SCOPED_TRACE(row->name);
    EXPECT_EQ(row->state, EntryState::Pending);
    EXPECT_FALSE(fs::exists(outDir() / (row->name + ".flac")));
  }
  EXPECT_EQ(view_.EventsOf("reason").size(), 3u);
  EXPECT_TRUE(fs::is_empty(outDir()));
  ExpectNothingLeftBehind();
  EXPECT_FALSE(IntermediatesLeft());
}

// Five existing outputs, three lanes: the questions come one at a time in
// list order, and the "all" answer to the third settles the rest of the run.
TEST_F(LanesTest, OverwriteQuestionsComeInListOrder) {
  EntryList rows;
  std::vector<fs::path> outputs;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "Row" + std::to_string(i);
    rows.push_back(WavSourceAt(dir_ / (name + ".wav"), {44100, 2, 16}, 0.5 + 0.3 * (4 - i)));
    outputs.push_back(outDir() / (name + ".flac"));
    fixture::WriteText(outputs.back(), "old");
  }
  view_.QueueAnswer(OverwriteChoice::Overwrite);
  view_.QueueAnswer(OverwriteChoice::Skip);
  view_.QueueAnswer(OverwriteChoice::OverwriteAll);
  Run(rows, AudioFormat::Flac, 3);

  EXPECT_EQ(view_.Questions(), (std::vector<fs::path>{outputs[0], outputs[1], outputs[2]}));
  EXPECT_EQ(rows[1]->state, EntryState::Skipped);
  EXPECT_EQ(fixture::ReadBytes(outputs[1]).size(), 3u);
  for (const int i : {0, 2, 3, 4}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i]->state, EntryState::Done);
    EXPECT_TRUE(fixture::DecodeWithMediaLayer(outputs[i]));
  }
  EXPECT_EQ(view_.Last("status"), "done: 4 converted, 1 skipped");
}

// CD tracks among other rows on three lanes: the drive never gets two
// commands at once, and it is spun up once for the run.
TEST_F(LanesTest, ACdDriveReadsOneTrackAtATime) {
  const fs::path image = dir_ / "disc.bin";
  ASSERT_TRUE(fixture::WriteDiscImage(image, 1500));
  SimulatedDisc layout{{{1, 0, false}, {2, 300, false}, {3, 700, false}}, 1451, "Album", {"One", "Two", "Three"}};
  SimulatedCdDrive drive(image, layout);
  drive.SetCommandDelay(std::chrono::milliseconds(1));
  fixture::ScopedSimulatedDrive scoped(drive);
  std::string reason;
  const auto disc = FindAudioCd("", reason);
  ASSERT_TRUE(disc) << reason;
  auto tracks = MakeCdTrackEntries(*disc);
  ASSERT_EQ(tracks.size(), 3u);

  EntryList rows;
  rows.push_back(std::move(tracks[0]));
  rows.push_back(WavSourceAt(dir_ / "Between.wav", {44100, 2, 16}, 1.0));
  rows.push_back(std::move(tracks[1]));
  rows.push_back(std::move(tracks[2]));
  rows.push_back(WavSourceAt(dir_ / "After.wav", {44100, 2, 16}, 1.0));
  Run(rows, AudioFormat::Flac, 3);

  EXPECT_TRUE(view_.Errors().empty());
  for (const auto& row : rows) EXPECT_EQ(row->state, EntryState::Done) << row->name;
  EXPECT_EQ(drive.MostCommandsAtOnce(), 1);
  const auto commands = drive.Commands();
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                          [](const RecordedCommand& c) { return c.cdb[0] == kOpReadCapacity; }),
            1);
  EXPECT_EQ(drive.OpenHandles(), 0);
}

// However fast the stages report, the run shows its progress at most once
// per period, and no progress record speaks of a row after its end.
TEST_F(LanesTest, ProgressIsThrottledAndNeverOutlivesItsRow) {
  EntryList rows;
  for (int i = 0; i < 6; ++i) rows.push_back(WavSourceAt(dir_ / ("Row" + std::to_string(i) + ".wav"), {44100, 2, 16}, 20.0));
  // Each row, once under way, holds its lane a little more than a period,
  // so that even on a fast machine rows are under way at some tick.
  settings_.lanes = 3;
  settings_.exportFormat = static_cast<uint16_t>(ToInt(AudioFormat::Mp3));
  RunRequest request = MakeRunRequest(settings_, rows, intermediateFolder());
  request.beforeStage = [](size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(kClockPeriodMs + 50)); };
  const auto start = std::chrono::steady_clock::now();
  std::atomic<RunState> state{RunState::Idle};
  RunConversion(request, &view_, state);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(view_.Errors().empty());
  EXPECT_GE(view_.progressRecords(), 1u) << "a run of " << wall << " s showed no progress";
  EXPECT_LE(view_.progressRecords(), static_cast<size_t>(wall * 1000 / kClockPeriodMs) + 1) << wall << " s";

  std::set<std::string> ended;
  std::map<std::string, uint32_t> last;
  for (const std::string& line : view_.Events()) {
    const auto value = [&](const char* kind) { return line.substr(std::string(kind).size()); };
    if (line.starts_with("output: ")) ended.insert(value("output: ").substr(0, value("output: ").find('=')));
    if (!line.starts_with("rowProgress: ")) continue;
    const std::string progress = value("rowProgress: ");
    const std::string name = progress.substr(0, progress.find('='));
    EXPECT_FALSE(ended.count(name)) << name << " shown after its end";
    const uint32_t position = static_cast<uint32_t>(std::stoul(progress.substr(progress.find('=') + 1)));
    EXPECT_LE(position, kFileScale);
    EXPECT_GE(position, last[name]) << name << " went back";
    last[name] = position;
  }
  EXPECT_EQ(ended.size(), rows.size());
}

// The run's clock stands still while a question holds a row: the time the
// user takes to answer is not the run's.
TEST_F(LanesTest, TheClockStandsStillWhileTheQuestionWaits) {
  const auto row = WavSourceAt(dir_ / "Song.wav", {44100, 2, 16}, 0.5);
  fixture::WriteText(outDir() / "Song.wav", "old");
  view_.QueueAnswer(OverwriteChoice::Overwrite);
  constexpr auto kAnswerTakes = std::chrono::milliseconds(1500);
  view_.onEvent = [&](const std::string& kind, const std::string&) {
    if (kind == "question") std::this_thread::sleep_for(kAnswerTakes);
  };
  const auto start = std::chrono::steady_clock::now();
  Run({row}, AudioFormat::Wav, 1);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(row->state, EntryState::Done);
  ASSERT_EQ(view_.Questions().size(), 1u);
  EXPECT_LT(view_.runElapsed(), wall - 1.0) << "the answer's time was counted";
}

}  // namespace
