/*
 * Guards an output folder with an flock on a file in it. TryAcquire makes one attempt and, when
 * refused, reads who holds the lock; Acquire repeats it until it succeeds, fails or is stopped.
 * The file's text only serves messages: the flock alone decides, so text left by an ended run
 * blocks nobody.
 */
#include "mirror/mirror_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

namespace {

std::string HostName() {
  std::array<char, 256> name{};
  // One byte less than the zeroed buffer, so a cut name still ends in a zero.
  if (::gethostname(name.data(), name.size() - 1) != 0) return "an unknown host";
  return name.data();
}

LockHolder ReadHolder(int fd) {
  std::array<char, 512> text{};
  const ssize_t got = ::pread(fd, text.data(), text.size() - 1, 0);
  LockHolder holder;
  // An empty or unreadable file leaves pid at 0, which LockHeldText words as "another run".
  if (got > 0) std::istringstream(std::string(text.data(), static_cast<size_t>(got))) >> holder.pid >> holder.host;
  return holder;
}

bool WriteHolder(int fd, std::string& reason) {
  const std::string text = std::to_string(::getpid()) + " " + HostName() + "\n";
  // Truncating first keeps the tail of a longer earlier text from surviving. Call it only with the
  // lock held.
  if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size())) {
    return true;
  }
  reason = std::string("cannot write the mirror's lock file: ") + std::strerror(errno);
  return false;
}

}  // namespace

std::optional<MirrorLock> MirrorLock::TryAcquire(const std::filesystem::path& outputFolder,
                                                 std::optional<LockHolder>& holder, std::string& reason) {
  holder.reset();
  const auto file = outputFolder / kFileName;
  // An flock belongs to the open file description, so without O_CLOEXEC a program started by this
  // process could keep the lock alive.
  UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) {
    reason = "cannot open " + file.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      holder = ReadHolder(fd.get());
    } else {
      reason = "cannot lock " + file.string() + ": " + std::strerror(errno);
    }
    return std::nullopt;
  }
  if (!WriteHolder(fd.get(), reason)) return std::nullopt;
  return MirrorLock(std::move(fd));
}

std::optional<MirrorLock> MirrorLock::Acquire(const std::filesystem::path& outputFolder, const std::atomic<bool>& stop,
                                              std::string& reason, std::chrono::milliseconds interval) {
  std::optional<LockHolder> holder;
  for (;;) {
    auto lock = TryAcquire(outputFolder, holder, reason);
    // An empty `holder` without a lock is an error, which waiting would not cure.
    if (lock || !holder) return lock;
    if (stop.load()) break;
    std::this_thread::sleep_for(interval);
  }
  reason = LockHeldText(outputFolder, *holder);
  return std::nullopt;
}

std::string LockHeldText(const std::filesystem::path& outputFolder, const LockHolder& holder) {
  const std::string who = holder.pid > 0 ? "process " + std::to_string(holder.pid) + " on " + holder.host
                                         : "another run";
  return "the mirror in " + outputFolder.string() + " is in use by " + who +
         "; wait for it to end, or stop it, and run again";
}
