#include "engine/overlapped_row.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>

#include "codecs/growing_file.h"

namespace {

// The row's bar while both stages run: the second stage's position on the
// whole scale (it reports on the second half), which is how far the output
// has come. Until the second stage has said anything (the copy to a WAV
// target never does) the first stage's position stands in, stretched to the
// whole scale. The bar never goes back.
class OverlapProgress {
 public:
  explicit OverlapProgress(ProgressSink* row) : row_(row), first_(*this, true), second_(*this, false) {}
  ProgressSink* first() { return &first_; }
  ProgressSink* second() { return &second_; }

 private:
  class Stage : public ProgressSink {
   public:
    Stage(OverlapProgress& owner, bool first) : owner_(owner), first_(first) {}
    void Report(uint32_t position) override { owner_.Take(first_, position); }

   private:
    OverlapProgress& owner_;
    bool first_;
  };

  void Take(bool first, uint32_t position) {
    if (row_ == nullptr) return;
    if (first && secondSpoke_.load()) return;
    uint32_t whole = 0;
    if (first) {
      whole = std::min(kFirstStageEnd, position) * kFileScale / kFirstStageEnd;
    } else {
      if (position <= kFirstStageEnd) return;  // its start says nothing yet
      secondSpoke_.store(true);
      whole = (std::min(kFileScale, position) - kFirstStageEnd) * kFileScale / (kFileScale - kFirstStageEnd);
    }
    uint32_t shown = shown_.load();
    while (whole > shown && !shown_.compare_exchange_weak(shown, whole)) {
    }
    if (whole > shown) row_->Report(whole);
  }

  ProgressSink* row_;
  std::atomic<bool> secondSpoke_{false};
  std::atomic<uint32_t> shown_{0};
  Stage first_;
  Stage second_;
};

void RunGuarded(const std::function<bool(std::string&)>& stage, bool& ok, std::string& reason) {
  try {
    ok = stage(reason);
  } catch (const std::exception& e) {
    ok = false;
    reason = e.what();
  } catch (...) {
    ok = false;
    reason = "unexpected failure";
  }
}

}  // namespace

bool NeedsWholeIntermediate(const RunRequest& request) {
  if (request.loudness.normalizeLufs.has_value()) return true;
  if (request.encoder.target == AudioFormat::Wav && request.encoder.wavBits != 0) return true;
  return false;
}

bool OverlapsStages(const RunRequest& request) {
  return request.overlapStages && !NeedsWholeIntermediate(request);
}

OverlapOutcome RunOverlapped(const StageJob& job, FirstStageFn first, SecondStageFn second,
                             const std::filesystem::path& target) {
  OverlapOutcome outcome;
  GrowingFile growing;
  OverlapProgress progress(job.progress);
  StageJob firstJob = job;
  firstJob.growing = &growing;
  firstJob.progress = progress.first();
  StageJob secondJob = job;
  secondJob.growing = &growing;
  secondJob.progress = progress.second();

  std::thread writer;
  try {
    writer = std::thread([&] {
      RunGuarded([&](std::string& reason) { return first(firstJob, reason); }, outcome.firstOk,
                 outcome.firstReason);
      growing.WriterEnded();
    });
  } catch (const std::system_error&) {
    // No thread to spare: one stage after the other, as without the overlap.
    RunGuarded([&](std::string& reason) { return first(job, reason); }, outcome.firstOk, outcome.firstReason);
    if (!outcome.firstOk || job.Canceled()) return outcome;
    RunGuarded([&](std::string& reason) { return second(job, target, reason); }, outcome.secondOk,
               outcome.secondReason);
    return outcome;
  }
  RunGuarded([&](std::string& reason) { return second(secondJob, target, reason); }, outcome.secondOk,
             outcome.secondReason);
  if (!outcome.secondOk && !job.Canceled() && !growing.WriterFailed()) {
    // The writer stops at its next block.
    outcome.secondFailedFirst = true;
    growing.Abandon();
  }
  writer.join();
  return outcome;
}
