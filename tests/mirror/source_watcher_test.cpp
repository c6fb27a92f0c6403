// The watcher on real folders: a file written slowly is reported once, after
// it settled; folders made, moved and deleted later are followed. Events are
// awaited with a generous deadline, never timed.

#include "mirror/source_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/diagnostics.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;
using Kind = WatchEvent::Kind;

namespace {

// Runs the watcher on temporary folder trees and checks which events come out when files and
// folders are written, moved or removed, when watches run short, and when it is stopped. Most
// tests start it through Watch, change the tree, and let WaitUntil gather batches from Next until
// a condition holds. Waiting for one event before making the next change keeps the steps in order.
// The deadline only bounds a wait that fails, so its length costs a passing run nothing.
constexpr auto kDeadline = std::chrono::seconds(60);

// A failed start is reported here but still returns null, so callers assert the pointer before
// using it. Only the test on scarce watches passes a limit other than 0.
std::unique_ptr<SourceWatcher> Watch(const fs::path& root, std::chrono::milliseconds settle, size_t limit = 0) {
  std::string reason;
  auto watcher = SourceWatcher::Start(root, {settle, std::chrono::milliseconds(200), limit}, reason);
  EXPECT_TRUE(watcher) << reason;
  return watcher;
}

// Collects events until `done` holds for them; stops the watcher at the
// deadline, which fails the wait.
std::vector<WatchEvent> WaitUntil(SourceWatcher& watcher, const std::function<bool(const std::vector<WatchEvent>&)>& done) {
  std::vector<WatchEvent> events;
  // Guards only the flag below; the events are touched by the calling thread alone.
  std::mutex mutex;
  std::condition_variable finished;
  bool over = false;
  // Next blocks, so the loop cannot watch the clock itself. This thread calls Stop when the time
  // runs out with the flag still unset, and that makes Next return.
  std::thread deadline([&] {
    std::unique_lock lock(mutex);
    if (!finished.wait_for(lock, kDeadline, [&] { return over; })) watcher.Stop();
  });
  while (!done(events)) {
    const auto more = watcher.Next();
    // An empty batch means the watcher was stopped. Without this exit the loop would spin, as Next
    // keeps returning empty batches from then on.
    if (more.empty()) break;
    events.insert(events.end(), more.begin(), more.end());
  }
  {
    // Set under the lock so the wake-up cannot fall between the other thread's check and its
    // sleep; the join would then last until the deadline.
    std::lock_guard lock(mutex);
    over = true;
  }
  finished.notify_one();
  deadline.join();
  EXPECT_TRUE(done(events)) << "the awaited events did not come";
  return events;
}

bool Has(const std::vector<WatchEvent>& events, const WatchEvent& wanted) {
  return std::find(events.begin(), events.end(), wanted) != events.end();
}

// The event is captured by value because the returned lambda outlives the parameter.
auto HasEvent(WatchEvent wanted) {
  return [wanted](const std::vector<WatchEvent>& events) { return Has(events, wanted); };
}

TEST(SourceWatcher, AFileWrittenSlowlyIsReportedOnceAfterItSettled) {
  fixture::TempDir dir;
  fs::create_directories(dir / "Album");
  // The settle time is ten times the 100 ms pause between writes, which leaves room for a writer
  // thread that is scheduled late.
  auto watcher = Watch(dir.path(), std::chrono::milliseconds(1000));
  ASSERT_TRUE(watcher);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    std::ofstream out(dir / "Album/song.flac", std::ios::binary);
    for (int i = 0; i < 10; ++i) {
      // Flushed so that each block reaches the file as a write of its own instead of waiting in
      // the stream's buffer.
      out << std::string(4096, char('a' + i)) << std::flush;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Closed before the flag is set, so a true flag means the file is complete.
    out.close();
    written = true;
  });
  const WatchEvent song{Kind::Changed, "Album/song.flac", ""};
  auto events = WaitUntil(*watcher, HasEvent(song));
  EXPECT_TRUE(written.load()) << "reported while still being written";
  writer.join();
  // A file written after it: once it is reported, a second report of the
  // first would have come already.
  std::ofstream(dir / "marker.flac") << "x";
  const WatchEvent marker{Kind::Changed, "marker.flac", ""};
  const auto more = WaitUntil(*watcher, HasEvent(marker));
  // A repeated report could sit in either batch, so both are counted together.
  events.insert(events.end(), more.begin(), more.end());
  EXPECT_EQ(std::count(events.begin(), events.end(), song), 1);
}

TEST(SourceWatcher, FoldersMadeLaterAreWatchedAndDeletedOnesReported) {
  fixture::TempDir dir;
  fs::create_directories(dir / "Old Album/Disc 1");
  std::ofstream(dir / "Old Album/Disc 1/a.flac") << "a";
  auto watcher = Watch(dir.path(), std::chrono::milliseconds(200));
  ASSERT_TRUE(watcher);

  // The inner folder and the file may exist before the outer folder is watched, so the watcher
  // also has to find what is already inside a new folder.
  fs::create_directories(dir / "New Artist/New Album");
  std::ofstream(dir / "New Artist/New Album/b.flac") << "b";
  WaitUntil(*watcher, HasEvent({Kind::Changed, "New Artist/New Album/b.flac", ""}));
  // Written into the new folder well after it was made: its own watch sees it.
  std::ofstream(dir / "New Artist/New Album/c.flac") << "c";
  WaitUntil(*watcher, HasEvent({Kind::Changed, "New Artist/New Album/c.flac", ""}));

  fs::remove_all(dir / "Old Album");
  WaitUntil(*watcher, HasEvent({Kind::FolderRemoved, "Old Album", ""}));
  // Hidden files (editors' and copiers' temporary names) are not reported.
  std::ofstream(dir / ".song.flac.part") << "x";
  // Written after the hidden file, so its report shows that the watcher has got past that one.
  std::ofstream(dir / "after.flac") << "x";
  const auto events = WaitUntil(*watcher, HasEvent({Kind::Changed, "after.flac", ""}));
  EXPECT_FALSE(Has(events, {Kind::Changed, ".song.flac.part", ""}));
}

TEST(SourceWatcher, AFolderMovedWithinTheTreeIsOneMoveAndStaysWatched) {
  fixture::TempDir dir;
  fs::create_directories(dir / "Artist/Album/CD1");
  fs::create_directories(dir.path().parent_path() / (dir.path().filename().string() + "-outside"));
  // A sibling of the watched folder: outside the tree, yet close enough for rename, which cannot
  // cross file systems. The temporary folder does not contain it, so the test removes it itself at
  // the end.
  const fs::path outside = dir.path().parent_path() / (dir.path().filename().string() + "-outside");
  std::ofstream(dir / "Artist/Album/CD1/a.flac") << "a";
  auto watcher = Watch(dir.path(), std::chrono::milliseconds(200));
  ASSERT_TRUE(watcher);

  fs::rename(dir / "Artist/Album", dir / "Artist/Album (Remaster)");
  WaitUntil(*watcher, HasEvent({Kind::Moved, "Artist/Album (Remaster)", "Artist/Album"}));
  // Written one level below the renamed folder: the expected path shows that the new name must
  // reach subfolders already being watched.
  std::ofstream(dir / "Artist/Album (Remaster)/CD1/b.flac") << "b";
  WaitUntil(*watcher, HasEvent({Kind::Changed, "Artist/Album (Remaster)/CD1/b.flac", ""}));

  // Moved out of the tree: gone. Moved in: its files are new.
  fs::rename(dir / "Artist/Album (Remaster)", outside / "Album");
  WaitUntil(*watcher, HasEvent({Kind::FolderRemoved, "Artist/Album (Remaster)", ""}));
  fs::rename(outside / "Album", dir / "Back");
  // Both files arrive through a single rename with no write to either, so they have to be found by
  // looking through the folder.
  WaitUntil(*watcher, [](const std::vector<WatchEvent>& events) {
    return Has(events, {Kind::Changed, "Back/CD1/a.flac", ""}) && Has(events, {Kind::Changed, "Back/CD1/b.flac", ""});
  });
  fs::remove_all(outside);
}

TEST(SourceWatcher, ShortOfWatchesItSaysSoAndAsksForRescans) {
  fixture::TempDir dir;
  // With the root and C this makes five folders, two more than the limit of 3 passed below.
  for (const char* folder : {"A", "B", "C/D"}) fs::create_directories(dir / folder);
  std::vector<std::string> warnings;
  std::mutex mutex;
  SetDiagnosticsSink([&](DiagnosticLevel level, std::string_view text) {
    std::lock_guard lock(mutex);
    if (level == DiagnosticLevel::Warning) warnings.emplace_back(text);
  });
  auto watcher = Watch(dir.path(), std::chrono::milliseconds(200), 3);
  // The sink refers to local variables, so it is taken out before an assertion can leave the test
  // early.
  SetDiagnosticsSink({});
  ASSERT_TRUE(watcher);
  EXPECT_TRUE(watcher->FellBack());
  EXPECT_EQ(watcher->WatchCount(), 3u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("max_user_watches"), std::string::npos) << warnings[0];
  // One at once, then periodically.
  const auto rescans = [](const std::vector<WatchEvent>& events) {
    return std::count(events.begin(), events.end(), WatchEvent{Kind::Rescan, "", ""}) >= 2;
  };
  WaitUntil(*watcher, rescans);
}

TEST(SourceWatcher, StopEndsAWaitFromAnotherThread) {
  fixture::TempDir dir;
  auto watcher = Watch(dir.path(), std::chrono::milliseconds(200));
  ASSERT_TRUE(watcher);
  std::thread stopper([&] {
    // The pause makes it likely that Next is already waiting. If Stop comes first the test still
    // passes, since a stopped watcher returns an empty batch.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    watcher->Stop();
  });
  EXPECT_TRUE(watcher->Next().empty());
  stopper.join();
  EXPECT_TRUE(watcher->Next().empty());

  std::string reason;
  EXPECT_FALSE(SourceWatcher::Start(dir / "missing", {}, reason));
  EXPECT_NE(reason.find("missing"), std::string::npos) << reason;
}

// The source folder itself removed: a rescan is asked for, not a silent wait.
TEST(SourceWatcher, TheRootGoneAsksForARescan) {
  fixture::TempDir dir;
  fs::create_directories(dir / "Music/Album");
  // Watches a subfolder, so the root can be deleted while the temporary folder around it remains.
  auto watcher = Watch(dir / "Music", std::chrono::milliseconds(200));
  ASSERT_TRUE(watcher);
  fs::remove_all(dir / "Music");
  WaitUntil(*watcher, HasEvent({Kind::Rescan, "", ""}));
}

}  // namespace
