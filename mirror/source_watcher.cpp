/*
 * Keeps one inotify watch per folder and turns raw events into reports with paths relative to the
 * root. Next() drives it all: CollectDue moves what is due into ready_, poll sleeps until the
 * earliest deadline or a readable descriptor, and ReadEvents passes each record to Handle. Handle
 * reports at once or parks the path in pending_ (file still changing) or moves_ (half a rename).
 * folders_ maps watch descriptors to paths, so it must follow renames and removals or later events
 * get wrong paths. No lock guards this state; Stop() touches only the eventfd.
 */
#include "mirror/source_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "app/diagnostics.h"

namespace {

// An inotify watch covers one folder, not its subfolders, hence a watch for each. IN_MODIFY keeps
// restarting the settle time during a long write. IN_ONLYDIR and IN_DONT_FOLLOW make the call fail
// if the folder was swapped for a file or link since it was listed.
constexpr uint32_t kFolderMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM |
                                 IN_MOVED_TO | IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;
// A move's second half comes in the same read as a rule; a half alone after
// this long left or entered the tree.
constexpr auto kMovePairing = std::chrono::milliseconds(500);

// The root is "", so its children must get no leading slash: root_ / "/x" would drop root_
// altogether.
std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// The slash check keeps siblings apart: "a/bc" starts with "a/b", but its character at index 3 is
// 'c', so it is not below it.
bool Below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

std::unique_ptr<SourceWatcher> SourceWatcher::Start(const std::filesystem::path& root, const WatcherOptions& options,
                                                    std::string& reason) {
  struct stat info;
  if (::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    reason = root.string() + " is not a folder that can be watched";
    return nullptr;
  }
  UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  UniqueFd stop(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!inotify || !stop) {
    reason = std::string("cannot watch folders: ") + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<SourceWatcher> watcher(new SourceWatcher(root, options, std::move(inotify), std::move(stop)));
  // Only a root that cannot be watched fails the start; a subfolder that cannot leads to FallBack
  // inside WatchTree.
  if (!watcher->AddWatch("")) {
    reason = "cannot watch " + root.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  watcher->WatchTree("", false);
  return watcher;
}

SourceWatcher::SourceWatcher(std::filesystem::path root, const WatcherOptions& options, UniqueFd inotify, UniqueFd stop)
    : root_(std::move(root)), options_(options), inotify_(std::move(inotify)), stop_(std::move(stop)) {}

SourceWatcher::~SourceWatcher() = default;

// Nothing reads the eventfd, so it stays readable and even a Next() called later wakes from its
// poll at once.
void SourceWatcher::Stop() {
  const uint64_t one = 1;
  // Only write(): safe in a signal handler.
  [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
}

bool SourceWatcher::AddWatch(const std::string& relative) {
  if (options_.watchLimit != 0 && folders_.size() >= options_.watchLimit) {
    // Callers choose their message by errno, so the configured limit poses as the system's.
    errno = ENOSPC;
    return false;
  }
  const int wd = ::inotify_add_watch(inotify_.get(), (root_ / relative).c_str(), kFolderMask);
  if (wd < 0) return false;
  folders_[wd] = relative;
  return true;
}

// Watches the folders below `relative` (itself already watched). A folder
// that appeared with files in it had them before its watch: when
// `reportFiles`, they are taken as changed.
void SourceWatcher::WatchTree(const std::string& relative, bool reportFiles) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root_ / relative, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".")) continue;
    const std::string path = Join(relative, name);
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      // The watch comes before the listing of the same folder. The other way round, a file made
      // between the two would be missed; this way it may be seen twice, which pending_, keyed by
      // path, absorbs.
      if (!AddWatch(path)) {
        FallBack(errno == ENOSPC ? "the limit of inotify watches is reached (fs.inotify.max_user_watches)"
                                 : std::string(std::strerror(errno)));
        continue;
      }
      WatchTree(path, reportFiles);
    } else if (reportFiles && entry.is_regular_file(error)) {
      Touch(path);
    }
  }
}

void SourceWatcher::FallBack(const std::string& why) {
  if (fellBack_) return;
  fellBack_ = true;
  // Due immediately, so the first Rescan comes with the next CollectDue and not a whole interval
  // later.
  nextRescan_ = Clock::now();
  Diagnose(DiagnosticLevel::Warning, "not every folder of " + root_.string() + " can be watched (" + why +
                                         "); looking at all of it every " +
                                         std::to_string(options_.rescanInterval.count() / 1000) + " s instead");
}

// Also needed for folders moved out of the tree: their watches stay alive and would go on
// reporting under the old path.
void SourceWatcher::DropFolder(const std::string& relative) {
  for (auto it = folders_.begin(); it != folders_.end();) {
    if (it->second == relative || Below(it->second, relative)) {
      ::inotify_rm_watch(inotify_.get(), it->first);
      it = folders_.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(pending_, [&](const auto& entry) { return Below(entry.first, relative); });
}

// Watches follow the folder itself, not its name, so only the stored paths change. With "a" moved
// to "b", "a/x" becomes "b" + "/x". Map keys cannot be edited in place, so pending_ is rebuilt;
// the times are kept and files go on settling from their last change.
void SourceWatcher::RenameFolder(const std::string& from, const std::string& to) {
  for (auto& [wd, folder] : folders_) {
    if (folder == from || Below(folder, from)) folder = to + folder.substr(from.size());
  }
  std::map<std::string, Clock::time_point> renamed;
  for (const auto& [path, time] : pending_) renamed[Below(path, from) ? to + path.substr(from.size()) : path] = time;
  pending_ = std::move(renamed);
}

void SourceWatcher::Handle(int wd, uint32_t mask, uint32_t cookie, const std::string& name) {
  // An overflow record carries no valid watch descriptor, so it must be handled before the lookup.
  if (mask & IN_Q_OVERFLOW) {
    ready_.push_back({WatchEvent::Kind::Rescan, "", ""});
    return;
  }
  const auto folder = folders_.find(wd);
  // Records still queued for a watch that DropFolder removed end here, its IN_IGNORED among them.
  if (folder == folders_.end()) return;
  if (mask & IN_IGNORED) {
    // The source folder itself went (deleted, or its disk unmounted): only a
    // look at it can say what to do now.
    if (folder->second.empty()) ready_.push_back({WatchEvent::Kind::Rescan, "", ""});
    folders_.erase(folder);
    return;
  }
  // An empty name means the watched folder itself. Hidden names return before moves_ is touched,
  // so ".x.tmp" renamed to "x.flac" has no first half and counts as a file that appeared.
  if (name.empty() || name.starts_with(".")) return;
  const std::string path = Join(folder->second, name);
  const bool isFolder = mask & IN_ISDIR;
  if (mask & IN_MOVED_FROM) {
    pending_.erase(path);
    // Nothing is reported yet: IN_MOVED_TO with the same cookie makes it a move, and CollectDue
    // makes it a removal if none comes in time.
    moves_[cookie] = {path, isFolder, Clock::now()};
  } else if (mask & IN_MOVED_TO) {
    const auto half = moves_.find(cookie);
    if (half != moves_.end()) {
      if (isFolder) RenameFolder(half->second.from, path);
      ready_.push_back({WatchEvent::Kind::Moved, path, half->second.from});
      moves_.erase(half);
    } else if (isFolder) {
      if (AddWatch(path)) WatchTree(path, true);
      else FallBack(std::strerror(errno));
    } else {
      Touch(path);
    }
  } else if (mask & IN_DELETE) {
    if (isFolder) {
      DropFolder(path);
      ready_.push_back({WatchEvent::Kind::FolderRemoved, path, ""});
    } else {
      pending_.erase(path);
      ready_.push_back({WatchEvent::Kind::Removed, path, ""});
    }
  } else if (isFolder && (mask & IN_CREATE)) {
    if (AddWatch(path)) WatchTree(path, true);
    else FallBack(errno == ENOSPC ? "the limit of inotify watches is reached (fs.inotify.max_user_watches)"
                                  : std::string(std::strerror(errno)));
  } else if (!isFolder) {
    // Create, write, close and attribute events all land here and restart the settle time.
    Touch(path);
  }
}

// Reads until the non-blocking descriptor is empty. Records vary in length: a 16-byte header plus
// `len` bytes of name, padded with NULs, so a `len` of 16 advances 32 bytes.
void SourceWatcher::ReadEvents() {
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      Handle(event->wd, event->mask, event->cookie, event->len ? std::string(event->name) : std::string());
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

void SourceWatcher::CollectDue(Clock::time_point now) {
  for (auto it = moves_.begin(); it != moves_.end();) {
    if (now - it->second.seen < kMovePairing) {
      ++it;
      continue;
    }
    // Moved out of the tree.
    if (it->second.folder) DropFolder(it->second.from);
    ready_.push_back({it->second.folder ? WatchEvent::Kind::FolderRemoved : WatchEvent::Kind::Removed, it->second.from, ""});
    it = moves_.erase(it);
  }
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (now - it->second < options_.settle) {
      ++it;
      continue;
    }
    std::error_code error;
    // A file that vanished while settling is dropped silently.
    if (std::filesystem::is_regular_file(root_ / it->first, error)) {
      ready_.push_back({WatchEvent::Kind::Changed, it->first, ""});
    }
    it = pending_.erase(it);
  }
  if (fellBack_ && now >= nextRescan_) {
    ready_.push_back({WatchEvent::Kind::Rescan, "", ""});
    nextRescan_ = now + options_.rescanInterval;
  }
}

int SourceWatcher::PollTimeoutMs(Clock::time_point now) const {
  std::optional<Clock::time_point> wake;
  const auto earliest = [&](Clock::time_point at) { wake = wake ? std::min(*wake, at) : at; };
  for (const auto& [path, time] : pending_) earliest(time + options_.settle);
  for (const auto& [cookie, move] : moves_) earliest(move.seen + kMovePairing);
  if (fellBack_) earliest(nextRescan_);
  if (!wake) return -1;
  // Rounded up, since rounding down would wake just before the deadline and spin with a timeout of
  // 0. With a settle of 10000 ms and a change 3200 ms ago, the wait is 6800 ms. Waits are cut at
  // 60 s; waking early just makes Next() go round again.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

std::vector<WatchEvent> SourceWatcher::Next() {
  while (!stopped_) {
    CollectDue(Clock::now());
    if (!ready_.empty()) return std::exchange(ready_, {});
    pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    const int polled = ::poll(fds, 2, PollTimeoutMs(Clock::now()));
    // After a signal the loop goes round with revents still zero; other poll errors end the
    // watching for good.
    if (polled < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) stopped_ = true;
    if (fds[0].revents & POLLIN) ReadEvents();
  }
  stopped_ = true;
  return {};
}
