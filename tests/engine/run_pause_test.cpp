// Pausing a run between rows: the rows under way finish, no new row starts
// until Resume, the clock leaves the pause out, and a run that ends while
// paused (a cancel, a failure that stops it) does not wait for Resume.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/run_pause.h"
#include "support/media_fixture.h"
#include "support/run_fixture.h"

namespace fs = std::filesystem;

namespace {

class RunPauseTest : public fixture::RunFixture {
 protected:
  // Four rows; two lanes.
  EntryList Rows() {
    const fixture::PcmFormat pcm{22050, 1, 16};
    EntryList rows;
    for (const char* name : {"One", "Two", "Three", "Four"})
      rows.push_back(WavSourceAt(dir_ / (std::string(name) + ".wav"), pcm, 0.3));
    return rows;
  }

  // A request that pauses itself when the second row's first stage is due:
  // both lanes have a row then, and the third is not taken yet.
  RunRequest PausingRequest(const EntryList& rows) {
    settings_.lanes = 2;
    settings_.exportFormat = ToInt(AudioFormat::Flac);
    RunRequest request = MakeRunRequest(settings_, rows, intermediateFolder());
    request.pause = pause_;
    request.beforeStage = [this](size_t row) {
      if (row != 1 || pausedOnce_.exchange(true)) return;
      pause_->Pause();
      // The second row goes on (to fail, when a test makes it) only once
      // the other lane waits at the pause.
      if (failSecond_)
        while (!pause_->AnyWaiting()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    return request;
  }

  void StartRun(const RunRequest& request) {
    runner_ = std::thread([this, request] { RunConversion(request, watched_, runState_); });
  }

  // Until nothing is under way any more; the run's own pace does not matter.
  void WaitUntilHolding() {
    while (!pause_->Holding() && !watched_->runFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_FALSE(watched_->runFinished()) << "the run ended instead of pausing";
  }

  ~RunPauseTest() override {
    if (runner_.joinable()) {
      runState_ = RunState::CancelRequested;
      pause_->Resume();
      runner_.join();
    }
  }

  RecordingEvents* watched_ = &view_;
  std::shared_ptr<RunPause> pause_ = std::make_shared<RunPause>();
  std::atomic<bool> pausedOnce_{false};
  bool failSecond_ = false;
  std::thread runner_;
};

TEST_F(RunPauseTest, NoRowStartsUntilResumedAndTheClockLeavesThePauseOut) {
  const EntryList rows = Rows();
  const auto start = std::chrono::steady_clock::now();
  StartRun(PausingRequest(rows));
  WaitUntilHolding();
  // The rows under way finished; the later ones were not touched.
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]->name);
    EXPECT_EQ(rows[i]->state, i < 2 ? EntryState::Done : EntryState::Pending);
    EXPECT_EQ(fs::exists(outDir() / (rows[i]->name + ".flac")), i < 2);
  }
  const auto held = std::chrono::milliseconds(400);
  std::this_thread::sleep_for(held);
  EXPECT_TRUE(pause_->Holding());
  EXPECT_EQ(rows[2]->state, EntryState::Pending);

  pause_->Resume();
  runner_.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const auto& row : rows) {
    SCOPED_TRACE(row->name);
    EXPECT_EQ(row->state, EntryState::Done);
    const auto decoded = fixture::DecodeWithMediaLayer(outDir() / (row->name + ".flac"));
    ASSERT_TRUE(decoded);
    EXPECT_NEAR(decoded->seconds(), 0.3, 0.001);
  }
  // At least the held stretch is not the run's.
  EXPECT_LE(view_.runElapsed(), wall - std::chrono::duration<double>(held).count());
  EXPECT_FALSE(pause_->Holding());
}

// A paused run that is cancelled, or stopped by a failure of a row under
// way while the other lane waits, ends without a Resume; the rows it never
// started stay unstarted.
TEST_F(RunPauseTest, ARunThatEndsWhilePausedNeedsNoResume) {
  for (const bool failure : {false, true}) {
    SCOPED_TRACE(failure ? "failure" : "cancel");
    fs::remove_all(outDir());
    fs::create_directories(outDir());
    RecordingEvents view;
    watched_ = &view;
    pausedOnce_ = false;
    runState_ = RunState::Idle;
    pause_ = std::make_shared<RunPause>();
    failSecond_ = failure;
    const EntryList rows = Rows();
    RunRequest request = PausingRequest(rows);
    if (failure) {
      // A folder where the second output goes: its rename fails after its stages.
      fs::create_directories(outDir() / "Two.flac" / "inside");
      request.overwrite = OverwriteChoice::OverwriteAll;
    }
    StartRun(request);
    if (!failure) {
      WaitUntilHolding();
      runState_ = RunState::CancelRequested;
      pause_->Wake();
    }
    runner_.join();
    EXPECT_TRUE(view.runFinished());
    EXPECT_TRUE(pause_->IsPaused());  // nobody resumed it
    EXPECT_EQ(rows[1]->state, failure ? EntryState::Failed : EntryState::Done);
    for (size_t i = 2; i < rows.size(); ++i) {
      EXPECT_NE(rows[i]->state, EntryState::Done) << rows[i]->name;
      EXPECT_FALSE(fs::exists(outDir() / (rows[i]->name + ".flac"))) << rows[i]->name;
    }
    EXPECT_FALSE(IntermediatesLeft());
  }
}

}  // namespace
