#pragma once
// Both stages of a row at once: the first stage writes the intermediate WAV
// file on a thread of its own while the second, on the row's thread, reads
// it behind the writer. A row never uses more than these two threads.

#include <filesystem>
#include <string>

#include "codecs/stage_job.h"
#include "engine/run_request.h"
#include "engine/stages.h"

// Whether the rows of `request` must have the whole intermediate file before
// their second stage starts: normalising rewrites its samples with a gain
// measured over all of them, and a WAV target of another bit depth is
// rewritten from the whole file. Every such case belongs here.
bool NeedsWholeIntermediate(const RunRequest& request);

// Whether the rows of `request` run their stages overlapped.
bool OverlapsStages(const RunRequest& request);

struct OverlapOutcome {
  bool firstOk = false;
  std::string firstReason;  // the first stage's words, as it returned them
  bool secondOk = false;
  std::string secondReason;
  // The second stage failed on its own and stopped the first: its reason is
  // the row's. Otherwise a failure of the first is the row's.
  bool secondFailedFirst = false;
};

// Runs `first` on a new thread and `second` (writing `target`) on this one,
// then joins. The second stage's position fills the row's whole bar (the
// first stage's shows only until the second reports). When no thread can be
// started the stages run one after the other.
OverlapOutcome RunOverlapped(const StageJob& job, FirstStageFn first, SecondStageFn second,
                             const std::filesystem::path& target);
