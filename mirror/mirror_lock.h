#pragma once
// One run at a time per mirror: an flock on a file in the output folder,
// held as long as the MirrorLock lives. The holder writes its process id and
// host name into the file, so that a second run can say who holds it.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/unique_fd.h"

struct LockHolder {
  long pid = 0;
  std::string host;
};

class MirrorLock {
 public:
  static constexpr const char* kFileName = ".zentavo-mirror.lock";

  // Takes the lock of the mirror in `outputFolder` if it is free. nullopt
  // otherwise: with `holder` set when another run holds it, else with `reason`.
  static std::optional<MirrorLock> TryAcquire(const std::filesystem::path& outputFolder,
                                              std::optional<LockHolder>& holder, std::string& reason);
  // Waits for the lock, trying every `interval`, until it is free or `stop` is
  // set (then with `reason` naming the holder).
  static std::optional<MirrorLock> Acquire(const std::filesystem::path& outputFolder, const std::atomic<bool>& stop,
                                           std::string& reason,
                                           std::chrono::milliseconds interval = std::chrono::milliseconds(200));

 private:
  explicit MirrorLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// "the mirror in OUT is in use by process 123 on host; wait for it to end or stop it".
std::string LockHeldText(const std::filesystem::path& outputFolder, const LockHolder& holder);
