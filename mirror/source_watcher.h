#pragma once
// Watches a source folder and everything below it with inotify, folders
// made later included, and reports a file only once it stopped changing for
// the settle time. A folder moved within the tree is one move. Where inotify
// cannot watch every folder (the user's watch limit), it says so through the
// diagnostics and asks for a full rescan periodically instead.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/unique_fd.h"

struct WatchEvent {
  enum class Kind {
    Changed,        // a file was written (or appeared) and has settled
    Removed,        // a file was deleted or moved out of the tree
    FolderRemoved,  // a folder was deleted or moved out of the tree
    Moved,          // a file or folder moved within the tree: `from` to `path`
    Rescan,         // events were lost, folders are unwatched or the root went: look at everything
  };
  Kind kind = Kind::Changed;
  std::string path;  // relative to the root
  std::string from;  // for Moved
  bool operator==(const WatchEvent&) const = default;
};

struct WatcherOptions {
  std::chrono::milliseconds settle{10'000};
  std::chrono::milliseconds rescanInterval{300'000};  // once the watches fell short
  // Watches to use at most (0: as many as the system allows). Reaching it is
  // handled as the system's limit is.
  size_t watchLimit = 0;
};

class SourceWatcher {
 public:
  // Starts watching `root`. nullptr with `reason` when inotify is not there
  // or `root` cannot be watched at all.
  static std::unique_ptr<SourceWatcher> Start(const std::filesystem::path& root, const WatcherOptions& options,
                                              std::string& reason);
  ~SourceWatcher();

  // Blocks until there is something to report, then returns it all; empty
  // once Stop() was called.
  std::vector<WatchEvent> Next();
  // From any thread or a signal handler: Next() returns empty, now and after.
  void Stop();

  // Whether some folders are not watched (and Rescan events come periodically).
  bool FellBack() const { return fellBack_; }
  size_t WatchCount() const { return folders_.size(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct PendingMove {
    std::string from;
    bool folder = false;
    Clock::time_point seen;
  };

  SourceWatcher(std::filesystem::path root, const WatcherOptions& options, UniqueFd inotify, UniqueFd stop);
  void WatchTree(const std::string& relative, bool reportFiles);
  bool AddWatch(const std::string& relative);
  void FallBack(const std::string& why);
  void ReadEvents();
  void Handle(int wd, uint32_t mask, uint32_t cookie, const std::string& name);
  void DropFolder(const std::string& relative);
  void RenameFolder(const std::string& from, const std::string& to);
  void Touch(const std::string& relative) { pending_[relative] = Clock::now(); }
  void CollectDue(Clock::time_point now);
  int PollTimeoutMs(Clock::time_point now) const;

  std::filesystem::path root_;
  WatcherOptions options_;
  UniqueFd inotify_;
  UniqueFd stop_;
  bool stopped_ = false;
  bool fellBack_ = false;
  Clock::time_point nextRescan_{};
  std::unordered_map<int, std::string> folders_;  // watch descriptor -> relative folder ("" the root)
  std::map<std::string, Clock::time_point> pending_;  // file -> its last change
  std::map<uint32_t, PendingMove> moves_;              // cookie -> the half seen
  std::vector<WatchEvent> ready_;
};
