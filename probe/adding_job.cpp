/*
 * Turns given paths into probed list entries, on the caller's thread or in batches on a worker.
 * Add queues into inputs_; Work expands these into sources_, probes them one by one and leaves
 * rows in ready_ for TakeEntries. When nothing is left it publishes the outcome, which TakeOutcome
 * gives out once ready_ is empty. mutex_ guards the shared state but is not held while walking or
 * probing, so callers are not blocked by slow files.
 */
#include "probe/adding_job.h"

#include <exception>
#include <system_error>
#include <utility>

#include "probe/file_detection.h"
#include "probe/image_adding.h"

namespace fs = std::filesystem;

std::vector<SourceToAdd> ExpandPaths(const std::vector<fs::path>& paths, bool walkFolders,
                                     std::vector<NotAdded>& problems, const std::atomic<bool>* cancel) {
  std::vector<SourceToAdd> sources;
  for (const fs::path& path : paths) {
    if (cancel != nullptr && cancel->load()) break;
    std::error_code error;
    // A missing path is no folder either, so it passes as a source and gets its reason when it is
    // probed.
    if (!fs::is_directory(path, error)) {
      sources.push_back({path, {}});
      continue;
    }
    if (!walkFolders) {
      problems.push_back({path, "is a folder"});
      continue;
    }
    try {
      FolderWalk walk = WalkFolder(path, cancel);
      DropImagesOfSheets(walk.files);
      for (fs::path& file : walk.files) sources.push_back({std::move(file), path});
      for (NotAdded& problem : walk.problems) problems.push_back(std::move(problem));
    } catch (const std::exception& e) {
      // One folder that cannot be walked leaves the others to be added.
      problems.push_back({path, ExceptionReason(e)});
    }
  }
  return sources;
}

std::unique_ptr<FileEntry> AddPath(const SourceToAdd& source, NotAdded& problem) {
  if (source.path.empty()) {
    problem = {source.path, "empty file name"};
    return nullptr;
  }
  std::unique_ptr<FileEntry> entry;
  try {
    entry = AddFile(source.path);
  } catch (const std::exception& e) {
    problem = {source.path, ExceptionReason(e)};
    return nullptr;
  }
  if (!entry) {
    problem = {source.path, WhyNotAdded(source.path)};
    return nullptr;
  }
  // Set only here, after success; a failed source reports through `problem` alone.
  entry->addedFrom = source.addedFrom;
  return entry;
}

AddingJob::~AddingJob() {
  // The flag must be set before the join, or the destructor would wait for the whole batch.
  // Destroying a thread that is still joinable would end the program.
  Cancel();
  if (worker_.joinable()) worker_.join();
}

void AddingJob::Add(std::vector<fs::path> paths) {
  if (paths.empty()) return;
  std::lock_guard lock(mutex_);
  for (fs::path& path : paths) inputs_.push_back(std::move(path));
  // Work clears busy_ under this same lock, and only after finding inputs_ empty, so paths pushed
  // while it is set cannot be left behind by a worker about to end.
  if (busy_) return;
  // The last batch's thread has left its loop (it cleared busy_ under this
  // lock and touches nothing after), so joining here cannot wait long.
  if (worker_.joinable()) worker_.join();
  cancel_ = false;
  busy_ = true;
  sources_.clear();
  next_ = 0;
  outcome_ = {};
  // An outcome nobody took is discarded here, while entries still in ready_ stay for TakeEntries.
  finished_.reset();
  worker_ = std::thread([this] { Work(); });
}

// Only raises the flag; the batch stays busy until Work sees it and closes the outcome.
void AddingJob::Cancel() { cancel_ = true; }

void AddingJob::SetCueChoice(const CueChoice& choice) {
  std::lock_guard lock(mutex_);
  cueChoice_ = choice;
}

bool AddingJob::IsBusy() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

AddingJob::Progress AddingJob::progress() const {
  std::lock_guard lock(mutex_);
  return {next_, sources_.size()};
}

std::vector<std::unique_ptr<FileEntry>> AddingJob::TakeEntries() {
  std::lock_guard lock(mutex_);
  return std::exchange(ready_, {});
}

std::optional<AddingJob::Outcome> AddingJob::TakeOutcome() {
  std::lock_guard lock(mutex_);
  // Entries not yet taken hold the outcome back, so a caller that gets it has seen every row.
  if (busy_ || !ready_.empty()) return std::nullopt;
  return std::exchange(finished_, std::nullopt);
}

void AddingJob::WaitUntilIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !busy_; });
}

// Each round takes one step under the lock: expand new inputs, else probe the next source, else
// finish. Inputs go first, so the total grows early: a file and a folder of three files give 0 of
// 4 before any probing.
void AddingJob::Work() {
  for (;;) {
    std::vector<fs::path> inputs;
    SourceToAdd source;
    CueChoice choice;
    {
      std::lock_guard lock(mutex_);
      if (cancel_) {
        outcome_.cancelled = true;
        inputs_.clear();
      }
      if (!inputs_.empty()) {
        inputs.swap(inputs_);
      } else if (!cancel_ && next_ < sources_.size()) {
        source = sources_[next_];
        choice = cueChoice_;
      } else {
        // The outcome and busy_ change under one lock, so whoever sees the job idle also finds its
        // outcome.
        finished_ = std::move(outcome_);
        outcome_ = {};
        busy_ = false;
        idle_.notify_all();
        return;
      }
    }

    if (!inputs.empty()) {
      // Walking first, before any probing, gives the count early.
      std::vector<NotAdded> problems;
      std::vector<SourceToAdd> found;
      try {
        found = ExpandPaths(inputs, true, problems, &cancel_);
      } catch (const std::exception& e) {
        problems.push_back({inputs.front(), ExceptionReason(e)});
      }
      std::lock_guard lock(mutex_);
      for (SourceToAdd& item : found) sources_.push_back(std::move(item));
      for (NotAdded& problem : problems) outcome_.problems.push_back(std::move(problem));
      continue;
    }

    NotAdded problem;
    std::vector<std::unique_ptr<FileEntry>> rows;
    try {
      rows = AddSourceRows(source, choice, problem, &cancel_);
    } catch (const std::exception& e) {
      // Nothing may leave this thread; the file is reported instead.
      problem = {source.path, ExceptionReason(e)};
    }
    std::lock_guard lock(mutex_);
    // Counts sources, whether listed or not, while `added` counts rows: a sheet giving 12 rows
    // adds 1 here and 12 there.
    ++next_;
    if (cancel_) {
      // A cancel while the file was probed: its rows are not wanted either.
      outcome_.cancelled = true;
    } else if (!rows.empty()) {
      outcome_.added += rows.size();
      for (auto& row : rows) ready_.push_back(std::move(row));
    } else {
      outcome_.problems.push_back(std::move(problem));
    }
  }
}
