#pragma once
// Adding the paths a user gave: folders become the files in and below them,
// each file is detected and probed, and what cannot be listed is kept with
// its reason. AddPath does one file where the caller waits; AddingJob does a
// whole batch on a thread of its own, so a window stays responsive while
// thousands of files are probed, and hands the entries over in order.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "probe/cue_tracks.h"
#include "probe/file_entry.h"
#include "probe/folder_walker.h"


// One file to probe, and the folder it was found in when a folder was added
// (empty for a file added on its own).
struct SourceToAdd {
  std::filesystem::path path;
  std::filesystem::path addedFrom;
};

// The files the given paths stand for, in order: a file as it is, a folder
// (when `walkFolders`) as the files WalkFolder finds in it, less the images
// that CUE sheets found with them cut. A folder that is
// not walked, and a folder that cannot be read, go to `problems`.
std::vector<SourceToAdd> ExpandPaths(const std::vector<std::filesystem::path>& paths, bool walkFolders,
                                     std::vector<NotAdded>& problems,
                                     const std::atomic<bool>* cancel = nullptr);

// The listed entry of one source, or nullptr with the reason in `problem`.
std::unique_ptr<FileEntry> AddPath(const SourceToAdd& source, NotAdded& problem);

class AddingJob {
 public:
  struct Progress {
    size_t done = 0;   // files probed (listed or not) in this batch
    size_t total = 0;  // files found so far in this batch
  };
  struct Outcome {
    size_t added = 0;
    std::vector<NotAdded> problems;
    bool cancelled = false;
  };

  AddingJob() = default;
  // Cancels what is left and waits for the file being probed.
  ~AddingJob();
  AddingJob(const AddingJob&) = delete;
  AddingJob& operator=(const AddingJob&) = delete;

  // Queues paths (files and folders). While a batch is under way they join
  // it, after what was queued before.
  void Add(std::vector<std::filesystem::path> paths);
  // How sources with a CUE sheet are added, from the next file probed on.
  void SetCueChoice(const CueChoice& choice);
  // Drops what is not probed yet; entries handed over so far stay.
  void Cancel();
  // True from Add until the batch's last file is probed or the cancel is
  // done.
  bool IsBusy() const;
  Progress progress() const;
  // The entries probed since the last call, in order.
  std::vector<std::unique_ptr<FileEntry>> TakeEntries();
  // Once per batch, after it ended (and after its last entries were taken).
  std::optional<Outcome> TakeOutcome();
  // Blocks until the batch ended; for callers without an event loop.
  void WaitUntilIdle();

 private:
  void Work();

  std::atomic<bool> cancel_{false};
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::thread worker_;
  bool busy_ = false;
  std::vector<std::filesystem::path> inputs_;  // given, not yet expanded
  std::vector<SourceToAdd> sources_;           // expanded, probed up to next_
  size_t next_ = 0;
  std::vector<std::unique_ptr<FileEntry>> ready_;
  Outcome outcome_;
  std::optional<Outcome> finished_;
  CueChoice cueChoice_;
};
