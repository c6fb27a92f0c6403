#include "engine/overlapped_row.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>

#include "codecs/growing_file.h"

namespace {

// The first stage's reports: the bar follows the second stage alone.
class Unshown : public ProgressSink {
 public:
  void Report(uint32_t) override {}
};

// The second stage reports on the second half of the per-file scale; while
// it follows the first, its position is the row's whole way.
class WholeScale : public ProgressSink {
 public:
  explicit WholeScale(ProgressSink* row) : row_(row) {}
  void Report(uint32_t position) override {
    if (row_ == nullptr) return;
    const uint32_t from = std::max(position, kFirstStageEnd) - kFirstStageEnd;
    row_->Report(std::min(kFileScale, from * kFileScale / (kFileScale - kFirstStageEnd)));
  }

 private:
  ProgressSink* row_;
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

bool OverlapsStages(const RunRequest& request) { return request.overlapStages && !NeedsWholeIntermediate(request); }

OverlapOutcome RunOverlapped(const StageJob& job, FirstStageFn first, SecondStageFn second,
                             const std::filesystem::path& target) {
  OverlapOutcome outcome;
  GrowingFile growing;
  Unshown unshown;
  WholeScale wholeScale(job.progress);
  StageJob firstJob = job;
  firstJob.growing = &growing;
  firstJob.progress = &unshown;
  StageJob secondJob = job;
  secondJob.growing = &growing;
  secondJob.progress = &wholeScale;

  std::thread writer;
  try {
    writer = std::thread([&] {
      RunGuarded([&](std::string& reason) { return first(firstJob, reason); }, outcome.firstOk, outcome.firstReason);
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
