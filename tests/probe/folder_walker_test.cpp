// Adding folders: which files a walk finds, the reasons given for what cannot
// be added, and the adding job that probes off the caller's thread.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "probe/adding_job.h"
#include "probe/folder_walker.h"
#include "support/folder_tree_fixture.h"
#include "support/other_user.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> Relative(const std::vector<fs::path>& paths, const fs::path& root) {
  std::vector<fs::path> relative;
  for (const fs::path& path : paths) relative.push_back(path.lexically_relative(root));
  return relative;
}

TEST(WalkFolder, TakesAudioFilesInOrderSkipsHiddenAndEndsLoops) {
  fixture::TempDir dir;
  const fixture::FolderTree tree = fixture::MakeFolderTree(dir.path());
  const FolderWalk walk = WalkFolder(tree.root);
  // Broken and empty audio files are found (adding them reports why); the
  // picture, the notes, hidden entries, the loop back to the top and the
  // second way into "Album One" are not.
  std::vector<fs::path> expected = tree.listed;
  for (const auto& [path, reason] : tree.refused) expected.push_back(path);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Relative(walk.files, tree.root), expected);
  EXPECT_TRUE(walk.problems.empty());
  EXPECT_FALSE(walk.cancelled);

  // A walk given a path with a trailing slash finds the same files below it.
  EXPECT_EQ(WalkFolder(tree.root.string() + "/").files.size(), expected.size());
}

TEST(WalkFolder, ReportsFoldersItCannotRead) {
  fixture::TempDir dir;
  const FolderWalk missing = WalkFolder(dir / "gone");
  ASSERT_EQ(missing.problems.size(), 1u);
  EXPECT_EQ(missing.problems[0].reason, "no such file");

  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  fs::create_directories(dir / "top/locked");
  fixture::WriteText(dir / "top/a.wav", "x");
  fs::permissions(dir / "top/locked", fs::perms::none);
  const FolderWalk walk = WalkFolder(dir / "top");
  fs::permissions(dir / "top/locked", fs::perms::owner_all);
  EXPECT_EQ(walk.files.size(), 1u);
  ASSERT_EQ(walk.problems.size(), 1u);
  EXPECT_EQ(walk.problems[0].reason, "permission denied");
}

// A chain of `depth` folders named `name` below `root`, made and removed a
// step at a time: its full paths grow past what the system takes.
void MakeChain(const fs::path& root, const std::string& name, int depth) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < depth && fd >= 0; ++level) {
    mkdirat(fd, name.c_str(), 0755);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  if (fd >= 0) close(fd);
}

void RemoveChain(const fs::path& root, const std::string& name, int depth) {
  for (int level = depth; level > 0; --level) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int step = 1; step < level && fd >= 0; ++step) {
      const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = next;
    }
    if (fd >= 0) {
      unlinkat(fd, name.c_str(), AT_REMOVEDIR);
      close(fd);
    }
  }
}

TEST(WalkFolder, NamesEntriesWhoseTypeCannotBeRead) {
  fixture::TempDir dir;
  fs::create_directories(dir / "top");
  fixture::WriteText(dir / "top/a.wav", "x");
  // 60 levels of 100-byte names: the deepest lie past the longest path.
  const std::string name(100, 'd');
  constexpr int kDepth = 60;
  MakeChain(dir / "top", name, kDepth);
  const FolderWalk walk = WalkFolder(dir / "top");
  RemoveChain(dir / "top", name, kDepth);
  EXPECT_EQ(Relative(walk.files, dir / "top"), std::vector<fs::path>{"a.wav"});
  ASSERT_EQ(walk.problems.size(), 1u);
  EXPECT_EQ(walk.problems[0].reason, "file name too long");
  EXPECT_TRUE(walk.problems[0].path.string().ends_with(name));
  EXPECT_GT(walk.problems[0].path.native().size(), 4000u);
}

// A folder that can be listed but not searched: its entries have no type.
// Root searches every folder, so as root the walk runs as another user.
TEST(WalkFolder, NamesEntriesOfAFolderItCannotSearch) {
  fixture::TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(dir / "top/listed/inner");
  fixture::WriteText(dir / "top/listed/b.wav", "x");
  fs::permissions(dir / "top/listed", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto walkNamesBoth = [&] {
    const FolderWalk walk = WalkFolder(dir / "top");
    return walk.problems.size() == 2 && walk.problems[0].reason == "permission denied" &&
           walk.problems[1].reason == "permission denied" && walk.files.empty();
  };
  bool named = false;
  if (geteuid() != 0) {
    named = walkNamesBoth();
  } else {
    const std::string why = fixture::WhyUserCannot(fixture::kNobody, dir / "top", R_OK | X_OK);
    if (!why.empty()) {
      fs::permissions(dir / "top/listed", fs::perms::owner_all);
      GTEST_SKIP() << why;
    }
    const pid_t child = fork();
    if (child == 0) _exit(setgid(fixture::kNobody) == 0 && setuid(fixture::kNobody) == 0 && walkNamesBoth() ? 0 : 1);
    int status = 1;
    waitpid(child, &status, 0);
    named = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  fs::permissions(dir / "top/listed", fs::perms::owner_all);
  EXPECT_TRUE(named);
}

TEST(HasReadableExtension, AnyCaseOfAKnownExtension) {
  for (const char* yes : {"a.wav", "b.FLAC", "c.Mp3", "d.mid", "e.midi", "f.m4a", "g.ogg", "h.cda", "x.y.wma"})
    EXPECT_TRUE(HasReadableExtension(yes)) << yes;
  for (const char* no : {"cover.jpg", "notes.txt", "wav", ".wav", "a.wav.part", "noext", "a."})
    EXPECT_FALSE(HasReadableExtension(no)) << no;
}

TEST(WhyNotAdded, SaysWhatTheFileSystemSaid) {
  fixture::TempDir dir;
  fixture::WriteText(dir / "empty.wav", "");
  fixture::WriteText(dir / "notes.txt", "hello");
  fs::create_directory(dir / "folder.wav");
  fs::create_symlink(dir / "nowhere.wav", dir / "dangling.wav");
  ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  const std::string longName(300, 'n');       // longer than a name may be
  const std::string longPath(5000, 'p');      // longer than a path may be
  // More channels than any decoder takes: the header says so, and the reason does.
  fixture::WriteWav(dir / "wide.wav", {8000, 720, 16}, std::vector<int32_t>(720 * 4, 0));
  struct Case {
    fs::path path;
    const char* reason;
  };
  const Case cases[] = {
      {dir / "missing.wav", "no such file"},
      {dir / (longName + ".wav"), "file name too long"},
      {dir / longPath, "file name too long"},
      {dir / "folder.wav", "is a folder"},
      {dir / "empty.wav", "empty file"},
      {dir / "notes.txt", "not an audio file this program reads"},
      {dir / "dangling.wav", "broken link"},
      {dir / "pipe.wav", "not a regular file"},
      {"", "empty file name"},
      {dir / "wide.wav", "720 channels; at most 512 are supported"},
  };
  for (const Case& c : cases) {
    const std::string shown = c.path.string().substr(0, 80);
    EXPECT_EQ(WhyNotAdded(c.path), c.reason) << shown;
    // Adding gives the same reason, and never lists the file.
    NotAdded problem;
    EXPECT_EQ(AddPath({c.path, {}}, problem), nullptr) << shown;
    EXPECT_EQ(problem.reason, c.reason) << shown;
  }
}

TEST(NotAddedMessage, CountsAndNamesEveryFile) {
  EXPECT_EQ(NotAddedMessage({}), "");
  EXPECT_EQ(NotAddedMessage({{"/m/a.txt", "empty file"}}), "1 file could not be added: /m/a.txt (empty file)");
  EXPECT_EQ(NotAddedMessage({{"a", "r1"}, {"b c", "r2"}}), "2 files could not be added: a (r1), b c (r2)");
  EXPECT_EQ(GroupedNumber(0), "0");
  EXPECT_EQ(GroupedNumber(999), "999");
  EXPECT_EQ(GroupedNumber(1234), "1,234");
  EXPECT_EQ(GroupedNumber(1234567), "1,234,567");
}

TEST(AddingJob, ListsAFolderAndLoneFilesInOrderAndReportsTheRest) {
  fixture::TempDir dir;
  const fixture::FolderTree tree = fixture::MakeFolderTree(dir.path());
  const fs::path lone = tree.root / "Album One/02 Song.flac";

  AddingJob job;
  job.Add({lone, tree.root, dir / "missing.mp3"});
  job.WaitUntilIdle();
  const auto entries = job.TakeEntries();
  const auto outcome = job.TakeOutcome();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(job.TakeOutcome().has_value());  // once per batch

  ASSERT_EQ(entries.size(), tree.listed.size() + 1);
  EXPECT_EQ(entries[0]->path, lone);
  EXPECT_TRUE(entries[0]->addedFrom.empty());  // added on its own
  for (size_t i = 0; i < tree.listed.size(); ++i) {
    EXPECT_EQ(entries[i + 1]->path, tree.root / tree.listed[i]);
    EXPECT_EQ(entries[i + 1]->addedFrom, tree.root);
  }
  EXPECT_EQ(entries[1]->name, "01 Intro");
  EXPECT_EQ(entries[2]->Format(), AudioFormat::Flac);
  EXPECT_EQ(entries[4]->Format(), AudioFormat::Mp3);
  EXPECT_GT(entries[4]->duration, 0.2);

  EXPECT_EQ(outcome->added, entries.size());
  EXPECT_FALSE(outcome->cancelled);
  std::vector<std::pair<fs::path, std::string>> refused;
  for (const NotAdded& problem : outcome->problems) refused.emplace_back(problem.path, problem.reason);
  std::vector<std::pair<fs::path, std::string>> expected;
  for (const auto& [path, reason] : tree.refused) expected.emplace_back(tree.root / path, reason);
  expected.emplace_back(dir / "missing.mp3", "no such file");
  EXPECT_EQ(refused, expected);
  const AddingJob::Progress progress = job.progress();
  EXPECT_EQ(progress.done, progress.total);
  EXPECT_EQ(progress.total, tree.listed.size() + tree.refused.size() + 2);
}

TEST(AddingJob, CancelKeepsWhatWasListedAndStopsTheRest) {
  fixture::TempDir dir;
  const size_t audio = fixture::MakeBigTree(dir / "big", 300);
  AddingJob job;
  job.Add({dir / "big"});
  std::vector<std::unique_ptr<FileEntry>> entries;
  // Taken while the job goes on, as the dialog does.
  while (entries.size() < 10) {
    for (auto& entry : job.TakeEntries()) entries.push_back(std::move(entry));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  job.Cancel();
  job.WaitUntilIdle();
  for (auto& entry : job.TakeEntries()) entries.push_back(std::move(entry));
  const auto outcome = job.TakeOutcome();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->cancelled);
  EXPECT_EQ(outcome->added, entries.size());
  EXPECT_LT(entries.size(), audio);
  EXPECT_LT(job.progress().done, job.progress().total);
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                             [](const auto& a, const auto& b) { return a->path < b->path; }));

  // The job takes a new batch after a cancel.
  job.Add({dir / "big/Artist 0/Album 0/Track 0.wav"});
  job.WaitUntilIdle();
  EXPECT_EQ(job.TakeEntries().size(), 1u);
  EXPECT_FALSE(job.TakeOutcome()->cancelled);
}

TEST(AddingJob, PathsAddedDuringABatchJoinIt) {
  fixture::TempDir dir;
  fixture::MakeBigTree(dir / "big", 60);
  const fs::path late = dir / "late.txt";
  fixture::WriteText(late, "x");
  AddingJob job;
  job.Add({dir / "big"});
  job.Add({late});
  job.WaitUntilIdle();
  const auto entries = job.TakeEntries();
  const auto outcome = job.TakeOutcome();
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->problems.empty());
  EXPECT_EQ(outcome->problems.back().path, late);  // after every file of the folder
  EXPECT_EQ(outcome->added, entries.size());
}

}  // namespace
