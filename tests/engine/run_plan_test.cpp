// A run's plan: every output name and action decided before the first
// stage, and then exactly what the run does, however many lanes run it and
// however their timing falls.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "engine/run_plan.h"
#include "support/media_fixture.h"
#include "support/run_fixture.h"

namespace fs = std::filesystem;

namespace {

// The recorder, keeping the plan and each row's end besides.
class PlanRecorder : public RecordingEvents {
 public:
  void OnPlanned(const RunPlan& plan) override {
    std::lock_guard lock(mutex_);
    plan_ = plan;
  }
  void OnRowFinished(const RowFinished& finished) override {
    RecordingEvents::OnRowFinished(finished);
    std::lock_guard lock(mutex_);
    ended_[finished.entry.get()] = finished;
  }

  RunPlan plan() const {
    std::lock_guard lock(mutex_);
    return plan_;
  }
  RowFinished EndOf(const FileEntry* entry) const {
    std::lock_guard lock(mutex_);
    const auto found = ended_.find(entry);
    return found == ended_.end() ? RowFinished{} : found->second;
  }

 private:
  mutable std::mutex mutex_;
  RunPlan plan_;
  std::map<const FileEntry*, RowFinished> ended_;
};

class RunPlanTest : public fixture::RunFixture {
 protected:
  RunRequest Request(const EntryList& rows) {
    for (const auto& row : rows) row->state = EntryState::Pending;
    return MakeRunRequest(settings_, rows, intermediateFolder());
  }

  void RunRequestWith(const RunRequest& request, RunEvents& events) {
    std::atomic<RunState> state{RunState::Idle};
    RunConversion(request, &events, state);
  }

  // An existing output whose time of last change lies `age` from now.
  void ExistingOutput(const std::string& name, std::chrono::seconds age) {
    fixture::WriteText(outDir() / name, "7 bytes");
    fs::last_write_time(outDir() / name, fs::file_time_type::clock::now() + age);
  }

  // Each row's output as the run ended it: "name=output" for converted ones.
  static std::map<std::string, std::string> Outputs(const EntryList& rows, const PlanRecorder& view) {
    std::map<std::string, std::string> outputs;
    for (const auto& row : rows) outputs[row->path.string()] = view.EndOf(row.get()).output.string();
    return outputs;
  }
};

// Collisions, a source that would be its own output, an up-to-date and a
// stale output and one in the way, under each overwrite policy: what the
// plan says is what the run then does and writes.
TEST_F(RunPlanTest, PlanOfAMixedListIsWhatTheRunDoes) {
  using A = PlannedAction;
  struct Case {
    const char* name;
    OverwriteChoice policy;
    bool update;
    std::vector<PlannedAction> actions;  // rows 3 (newer output) and 4 (older output)
    const char* fresh = "Fresh.wav";     // their outputs' names
    const char* stale = "Stale.wav";
  };
  const Case cases[] = {
      {"ask", OverwriteChoice::Ask, false, {A::Ask, A::Ask}},
      {"keep", OverwriteChoice::SkipAll, false, {A::SkipExists, A::SkipExists}},
      {"replace", OverwriteChoice::OverwriteAll, false, {A::Overwrite, A::Overwrite}},
      {"update, ask", OverwriteChoice::Ask, true, {A::SkipUpToDate, A::Overwrite}},
      // Keeping what exists wins over replacing a stale output.
      {"update, keep", OverwriteChoice::SkipAll, true, {A::SkipUpToDate, A::SkipExists}},
      // Keeping both: past every numbered name already taken on disk.
      {"keep both", OverwriteChoice::KeepBoth, false, {A::Convert, A::Convert}, "Fresh (3).wav", "Stale (2).wav"},
      // A library kept in step still replaces its stale output.
      {"update, keep both", OverwriteChoice::KeepBoth, true, {A::SkipUpToDate, A::Overwrite}},
  };
  const fixture::PcmFormat pcm{44100, 2, 16};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(outDir());
    fs::create_directories(outDir());
    EntryList rows = {WavSourceAt(dir_ / "d1" / "Song.wav", pcm, 0.3), WavSourceAt(dir_ / "d2" / "Song.wav", pcm, 0.3),
                      WavSourceAt(outDir() / "Self.wav", pcm, 0.3), WavSourceAt(dir_ / "Fresh.wav", pcm, 0.3),
                      WavSourceAt(dir_ / "Stale.wav", pcm, 0.3)};
    ExistingOutput("Fresh.wav", std::chrono::seconds(100));
    ExistingOutput("Stale.wav", -std::chrono::seconds(100));
    ExistingOutput("Fresh (2).wav", std::chrono::seconds(100));
    settings_.exportFormat = ToInt(AudioFormat::Wav);
    settings_.skipUpToDate = c.update;
    RunRequest request = Request(rows);
    request.overwrite = c.policy;

    const RunPlan plan = MakeRunPlan(request);
    ASSERT_EQ(plan.jobs.size(), rows.size());
    const std::vector<std::pair<PlannedAction, std::string>> expected = {
        {A::Convert, "Song.wav"}, {A::Convert, "Song (2).wav"}, {A::Convert, "Self (2).wav"},
        {c.actions[0], c.fresh}, {c.actions[1], c.stale}};
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(plan.jobs[i].action, expected[i].first) << i;
      EXPECT_EQ(plan.jobs[i].output, outDir() / expected[i].second) << i;
    }

    PlanRecorder view;
    // Asked about Fresh first, then Stale: yes, then no.
    view.QueueAnswer(OverwriteChoice::Overwrite);
    view.QueueAnswer(OverwriteChoice::Skip);
    RunRequestWith(request, view);
    EXPECT_EQ(view.plan().jobs.size(), rows.size());
    size_t asked = 0;
    for (const PlannedJob& job : plan.jobs) {
      SCOPED_TRACE(job.output.string());
      const RowFinished end = view.EndOf(job.source.get());
      const bool written = job.action == A::Convert || job.action == A::Overwrite ||
                           (job.action == A::Ask && asked++ == 0);
      if (written) {
        EXPECT_EQ(end.result, RowResult::Converted);
        EXPECT_EQ(end.output, job.output);
        const auto decoded = fixture::DecodeWithMediaLayer(job.output);
        ASSERT_TRUE(decoded);
        EXPECT_NEAR(decoded->seconds(), 0.3, 0.001);
      } else {
        EXPECT_EQ(end.result, RowResult::Skipped);
        EXPECT_EQ(fixture::ReadBytes(job.output).size(), 7u);  // left as it was
        if (job.action != A::Ask) {
          EXPECT_EQ(end.reason, job.reason);
        }
      }
    }
    const size_t questions = std::count(c.actions.begin(), c.actions.end(), A::Ask);
    EXPECT_EQ(view.Questions().size(), questions);
    if (c.policy == OverwriteChoice::KeepBoth && !c.update) {
      for (const char* kept : {"Fresh.wav", "Fresh (2).wav", "Stale.wav"})
        EXPECT_EQ(fixture::ReadBytes(outDir() / kept).size(), 7u) << kept;
    }
  }
}

// However many lanes take the rows and whenever their stages end, each row
// gets the name the plan gave it.
TEST_F(RunPlanTest, NamesDoNotDependOnLanesOrTiming) {
  const fixture::PcmFormat pcm{22050, 1, 16};
  EntryList rows;
  for (int folder = 0; folder < 4; ++folder)
    for (const char* name : {"A", "B", "A"})
      rows.push_back(WavSourceAt(dir_ / std::to_string(folder) / (std::string(name) + (rows.size() % 2 ? ".wav" : ".WAV")),
                                 pcm, 0.2));
  settings_.exportFormat = ToInt(AudioFormat::Flac);

  std::map<std::string, std::string> first;
  for (const size_t lanes : {1, 8}) {
    SCOPED_TRACE(lanes);
    fs::remove_all(outDir());
    fs::create_directories(outDir());
    settings_.lanes = static_cast<uint16_t>(lanes);
    RunRequest request = Request(rows);
    std::mutex randomMutex;
    std::mt19937 random(static_cast<unsigned>(lanes));
    if (lanes > 1) {
      // Later rows often finish first.
      request.beforeStage = [&](size_t) {
        std::uniform_int_distribution<int> delay(0, 40);
        int ms = 0;
        {
          std::lock_guard lock(randomMutex);
          ms = delay(random);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      };
    }
    PlanRecorder view;
    RunRequestWith(request, view);
    const RunPlan plan = view.plan();
    ASSERT_EQ(plan.jobs.size(), rows.size());
    std::set<fs::path> names;
    for (const PlannedJob& job : plan.jobs) {
      EXPECT_EQ(view.EndOf(job.source.get()).output, job.output);
      names.insert(job.output);
    }
    EXPECT_EQ(names.size(), rows.size());
    EXPECT_EQ(plan.jobs[2].output, outDir() / "A (2).flac");
    const auto outputs = Outputs(rows, view);
    if (first.empty()) first = outputs;
    else EXPECT_EQ(outputs, first);
  }
}

// Outputs beside their sources: each in its own source's folder (a source
// of the target's own format numbered past itself, a name pattern's folders
// below the source's), an audio CD track, which has no folder, in the
// output folder.
TEST_F(RunPlanTest, OutputsBesideTheirSources) {
  const fixture::PcmFormat pcm{22050, 2, 16};
  for (const bool patterned : {false, true}) {
    SCOPED_TRACE(patterned ? "pattern" : "source's name");
    fs::remove_all(dir_ / "music");
    EntryList rows = {WavSourceAt(dir_ / "music" / "a b" / "Song.wav", pcm, 0.2),
                      WavSourceAt(dir_ / "music" / "c" / "Song.wav", pcm, 0.2),
                      WavSourceAt(dir_ / "music" / "c" / "Tune.wav", pcm, 0.2)};
    auto cdTrack = WavSourceAt(dir_ / "music" / "cd" / "Track 01.wav", pcm, 0.2);
    cdTrack->decoder = SourceDecoder::CdAudio;
    cdTrack->cdDevice = "/dev/sr9";
    settings_.exportFormat = ToInt(AudioFormat::Wav);
    settings_.besideSources = true;
    settings_.namePattern = patterned ? "{foldername}/{filename}" : "";
    auto plannedRows = rows;
    if (!patterned) plannedRows.push_back(cdTrack);  // a pattern would read the drive's tags
    const RunPlan plan = MakeRunPlan(Request(plannedRows));
    const fs::path music = dir_ / "music";
    const std::vector<fs::path> expected =
        patterned ? std::vector<fs::path>{music / "a b" / "a b" / "Song.wav", music / "c" / "c" / "Song.wav",
                                          music / "c" / "c" / "Tune.wav"}
                  : std::vector<fs::path>{music / "a b" / "Song (2).wav", music / "c" / "Song (2).wav",
                                          music / "c" / "Tune (2).wav", outDir() / "Track 01.wav"};
    ASSERT_EQ(plan.jobs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(plan.jobs[i].output, expected[i]) << i;
      EXPECT_EQ(plan.jobs[i].action, PlannedAction::Convert) << i << " " << plan.jobs[i].reason;
    }

    // The run writes them there (the CD track left out: there is no drive).
    PlanRecorder view;
    RunRequestWith(Request(rows), view);
    for (size_t i = 0; i < rows.size(); ++i) {
      const RowFinished end = view.EndOf(rows[i].get());
      EXPECT_EQ(end.result, RowResult::Converted) << i << " " << end.reason;
      EXPECT_EQ(end.output, plan.jobs[i].output) << i;
      const auto decoded = fixture::DecodeWithMediaLayer(end.output);
      ASSERT_TRUE(decoded) << end.output;
      EXPECT_NEAR(decoded->seconds(), 0.2, 0.001);
    }
    EXPECT_TRUE(fs::is_empty(outDir()));
  }
}

// Many rows of one name number on from the last one given, the run's own
// sources and outputs left out, and the sizes add up per file system.
TEST_F(RunPlanTest, ManyRowsOfOneNameAndTheTotals) {
  constexpr size_t kRows = 2000;
  EntryList rows;
  for (size_t i = 0; i < kRows; ++i) {
    auto entry = std::make_shared<FileEntry>();
    entry->path = dir_ / "src" / std::to_string(i) / "x.wav";  // no file: planning only stats
    entry->name = "x";
    entry->duration = 10;
    rows.push_back(entry);
  }
  // A source in the output folder already holds the second number.
  rows.push_back(WavSourceAt(outDir() / "x (2).mp3", {44100, 2, 16}, 0.1));
  settings_.exportFormat = ToInt(AudioFormat::Mp3);
  settings_.mp3Vbr = false;
  settings_.mp3BitRate = 128;
  const RunPlan plan = MakeRunPlan(Request(rows));
  ASSERT_EQ(plan.jobs.size(), kRows + 1);
  EXPECT_EQ(plan.jobs[0].output, outDir() / "x.mp3");
  EXPECT_EQ(plan.jobs[1].output, outDir() / "x (3).mp3");
  EXPECT_EQ(plan.jobs[kRows - 1].output, outDir() / ("x (" + std::to_string(kRows + 1) + ").mp3"));
  std::set<fs::path> names;
  for (const PlannedJob& job : plan.jobs) names.insert(job.output);
  EXPECT_EQ(names.size(), plan.jobs.size());

  // 10 s at 128 kbps is 160,000 bytes of audio, and a little for the container.
  EXPECT_GE(plan.jobs[0].estimatedBytes, 160000u);
  EXPECT_LE(plan.jobs[0].estimatedBytes, 170000u);
  ASSERT_EQ(plan.totals.spaces.size(), 1u);
  EXPECT_EQ(plan.totals.spaces[0].bytes, plan.totals.bytes);
  EXPECT_EQ(plan.totals.toWrite, kRows + 1);
  EXPECT_TRUE(plan.totals.spaces[0].available.has_value());

  // The intermediate files at the worst moment: one per lane, the largest
  // first (the WAV's 0.1 s of 16-bit stereo, then rows of no known audio).
  constexpr uint64_t kHeaderRoom = 4096;
  const uint64_t wav = 4410 * 4 + kHeaderRoom;
  EXPECT_EQ(plan.totals.intermediateBytes, wav);
  EXPECT_EQ(plan.totals.spaces[0].intermediateBytes, wav);  // the intermediate folder is on the same file system
  settings_.lanes = 4;
  EXPECT_EQ(MakeRunPlan(Request(rows)).totals.intermediateBytes, wav + 3 * kHeaderRoom);
}

}  // namespace

namespace {

// Rows of an album wait for their album's tags under partial names; they
// are read back whole before that, as every other row is before its commit.
TEST_F(RunPlanTest, AlbumRowsAreReadBackLikeEveryRow) {
  const fixture::PcmFormat pcm{44100, 2, 16};
  EntryList rows = {WavSourceAt(dir_ / "album" / "one.wav", pcm, 1.0), WavSourceAt(dir_ / "album" / "two.wav", pcm, 1.0)};
  settings_.exportFormat = ToInt(AudioFormat::Flac);
  settings_.loudnessMode = static_cast<uint16_t>(LoudnessMode::Album);
  settings_.albumByFolder = true;
  PlanRecorder view;
  RunRequestWith(Request(rows), view);
  EXPECT_EQ(view.plan().jobs[0].albumGroup, view.plan().jobs[1].albumGroup);
  for (const auto& row : rows) {
    const RowFinished end = view.EndOf(row.get());
    EXPECT_EQ(end.result, RowResult::Converted) << end.reason;
    EXPECT_TRUE(end.readBack) << row->path;
    ASSERT_TRUE(end.decodedSeconds);
    EXPECT_DOUBLE_EQ(*end.decodedSeconds, 1.0);
    EXPECT_TRUE(end.loudness.has_value());
  }
}

}  // namespace
