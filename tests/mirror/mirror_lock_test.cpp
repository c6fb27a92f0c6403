// One run per mirror: a second run is told who holds the lock, and one that
// waits gets it as soon as the first ends.

#include "mirror/mirror_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "support/wav_fixture.h"

namespace {

TEST(MirrorLock, ASecondRunIsToldWhoHoldsItAndGetsItOnceReleased) {
  fixture::TempDir dir;
  std::optional<LockHolder> holder;
  std::string reason;
  auto first = MirrorLock::TryAcquire(dir.path(), holder, reason);
  ASSERT_TRUE(first) << reason;

  // The lock is refused even within one process, which lets two calls here stand for two runs.
  EXPECT_FALSE(MirrorLock::TryAcquire(dir.path(), holder, reason));
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->pid, getpid());
  char host[256] = {};
  // One byte less than the zeroed buffer, so the name stays terminated even when it is cut short.
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(holder->host, host);
  const std::string text = LockHeldText(dir.path(), *holder);
  EXPECT_NE(text.find("process " + std::to_string(getpid())), std::string::npos) << text;

  // The lock lasts as long as its object, so the retry below can succeed only after this reset.
  first.reset();
  EXPECT_TRUE(MirrorLock::TryAcquire(dir.path(), holder, reason)) << reason;
}

TEST(MirrorLock, AWaitingRunGetsItWhenTheFirstEnds) {
  fixture::TempDir dir;
  std::optional<LockHolder> holder;
  std::string reason;
  auto first = MirrorLock::TryAcquire(dir.path(), holder, reason);
  ASSERT_TRUE(first) << reason;
  std::atomic<bool> stop{false};
  std::atomic<bool> acquired{false};
  std::thread second([&] {
    std::string why;
    acquired = MirrorLock::Acquire(dir.path(), stop, why, std::chrono::milliseconds(10)).has_value();
  });
  // A slow thread start cannot fail the next check, since `acquired` stays false while `first` is
  // held.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(acquired.load());
  first.reset();
  // Joining first makes the result final; `stop` is never set here, so the wait can end only by
  // getting the lock.
  second.join();
  EXPECT_TRUE(acquired.load());
}

TEST(MirrorLock, AStoppedWaitAndAMissingFolderSaySo) {
  fixture::TempDir dir;
  std::optional<LockHolder> holder;
  std::string reason;
  auto first = MirrorLock::TryAcquire(dir.path(), holder, reason);
  ASSERT_TRUE(first);
  // Set before the call, so Acquire has to give up although `first` is held to the end.
  const std::atomic<bool> stop{true};
  EXPECT_FALSE(MirrorLock::Acquire(dir.path(), stop, reason));
  EXPECT_NE(reason.find("in use by process"), std::string::npos) << reason;

  EXPECT_FALSE(MirrorLock::TryAcquire(dir / "missing", holder, reason));
  // An empty holder tells a folder that cannot be opened from a lock someone holds.
  EXPECT_FALSE(holder);
  EXPECT_NE(reason.find("cannot open"), std::string::npos) << reason;
}

}  // namespace
