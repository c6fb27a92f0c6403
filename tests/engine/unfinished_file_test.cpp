// Files written under names of their own until complete: exclusive creation
// that never follows a planted link, the commit to the real name, and the
// removal of what killed runs left behind.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>

#include "engine/unfinished_file.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

// Hands out the given tokens in order, so a test knows every name tried.
NameToken Tokens(std::deque<std::string> tokens) {
  return [tokens = std::move(tokens)]() mutable {
    std::string next = tokens.front();
    tokens.pop_front();
    return next;
  };
}

TEST(UnfinishedFile, NamesSayUnfinishedAndKeepTheExtensionLast) {
  EXPECT_EQ(UnfinishedName("/o/a (2).mp3", "Ab12Cd"), fs::path("/o/a (2).zentavo-partial-Ab12Cd.mp3"));
  const std::string token = RandomToken();
  EXPECT_EQ(token.size(), 6u);
  EXPECT_TRUE(IsUnfinishedName(UnfinishedName("/o/Song.flac", token).filename().string()));

  struct Case {
    const char* name;
    bool unfinished;
  };
  const Case cases[] = {
      {"Song.zentavo-partial-Ab12Cd.mp3", true}, {"Song.zentavo-partial.mp3", true},
      {"Song.mp3", false},                       {"Song.zentavo-partial-Ab12.mp3", false},
      {".zentavo-partial-Ab12Cd.mp3", false},    {"Song.zentavo-partial-Ab12Cd.mp3.txt", false},
      {"Song.zentavo-partial-Ab_2Cd.mp3", false}, {"Song.zentavo-partial-Ab12Cd", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUnfinishedName(c.name), c.unfinished) << c.name;
}

TEST(UnfinishedFile, PlantedLinksAreNeverFollowed) {
  fixture::TempDir dir;
  const fs::path final = dir / "Song.mp3";
  const fs::path victim = dir / "victim";
  fixture::WriteText(victim, "precious");
  // A link to a file and a dangling one, at the first two names tried.
  fs::create_symlink(victim, UnfinishedName(final, "AAAAAA"));
  fs::create_symlink(dir / "nowhere", UnfinishedName(final, "BBBBBB"));

  std::string reason;
  auto file = UnfinishedFile::Create(final, reason, Tokens({"AAAAAA", "BBBBBB", "CCCCCC"}));
  ASSERT_TRUE(file) << reason;
  EXPECT_EQ(file->path(), UnfinishedName(final, "CCCCCC"));
  fixture::WriteText(file->path(), "new audio");
  ASSERT_TRUE(file->Commit(false, reason)) << reason;
  EXPECT_EQ(fixture::ReadBytes(final).size(), 9u);
  EXPECT_EQ(fixture::ReadBytes(victim).size(), 8u);
  EXPECT_FALSE(fs::exists(dir / "nowhere"));

  // Every name taken: a clear failure, nothing written.
  fs::create_symlink(victim, UnfinishedName(dir / "Other.mp3", "AAAAAA"));
  auto none = UnfinishedFile::Create(dir / "Other.mp3", reason, [] { return std::string("AAAAAA"); });
  EXPECT_FALSE(none);
  EXPECT_NE(reason.find("every name tried exists"), std::string::npos) << reason;
}

TEST(UnfinishedFile, CommitAndDiscard) {
  fixture::TempDir dir;
  const fs::path final = dir / "Song.flac";
  std::string reason;

  // Discarded (or dropped): gone, the real name untouched.
  {
    auto file = UnfinishedFile::Create(final, reason);
    ASSERT_TRUE(file);
    fixture::WriteText(file->path(), "half");
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // A file that appeared under the real name meanwhile is kept.
  auto late = UnfinishedFile::Create(final, reason);
  ASSERT_TRUE(late);
  fixture::WriteText(final, "another run's");
  EXPECT_FALSE(late->Commit(false, reason));
  EXPECT_NE(reason.find("appeared during the conversion"), std::string::npos) << reason;
  EXPECT_EQ(fixture::ReadBytes(final).size(), 13u);
  late.reset();

  // Replacing a read-only file keeps its permission bits.
  chmod(final.c_str(), 0440);
  auto replacing = UnfinishedFile::Create(final, reason);
  ASSERT_TRUE(replacing);
  fixture::WriteText(replacing->path(), "complete");
  ASSERT_TRUE(replacing->Commit(true, reason)) << reason;
  struct stat info {};
  ASSERT_EQ(stat(final.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0440u);
  EXPECT_EQ(fixture::ReadBytes(final).size(), 8u);

  // Something put in the file's place is neither committed nor removed.
  auto swapped = UnfinishedFile::Create(dir / "Other.flac", reason);
  ASSERT_TRUE(swapped);
  const fs::path path = swapped->path();
  fs::remove(path);
  fixture::WriteText(path, "not ours");
  EXPECT_FALSE(swapped->Commit(false, reason));
  swapped.reset();
  EXPECT_TRUE(fs::exists(path));
  EXPECT_FALSE(fs::exists(dir / "Other.flac"));
}

TEST(UnfinishedFile, SweepRemovesOnlyAbandonedLeftovers) {
  fixture::TempDir dir;
  std::string reason;
  // Left by a killed run: the naming, and no process holds it.
  const fs::path abandoned = UnfinishedName(dir / "Old.mp3", "Zz99Yy");
  fixture::WriteText(abandoned, "half an old output");
  fs::create_directory(dir / "zentavo-run-Ab12Cd");
  fixture::WriteText(dir / "zentavo-run-Ab12Cd" / "intermediate.wav", "old pcm");
  // Work of a run still going.
  auto live = UnfinishedFile::Create(dir / "Live.mp3", reason);
  ASSERT_TRUE(live);
  auto liveFolder = PrivateFolder::Create(dir.path(), reason);
  ASSERT_TRUE(liveFolder);
  // Not ours to remove: other names, and a link named like a leftover.
  fixture::WriteText(dir / "Song.mp3", "a real output");
  fixture::WriteText(dir / "zentavo-run-notes.txt", "a user's file");
  fixture::WriteText(dir / "target", "linked");
  const fs::path link = UnfinishedName(dir / "Link.mp3", "LLLLLL");
  fs::create_symlink(dir / "target", link);

  SweepLeftovers(dir.path());
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_FALSE(fs::exists(dir / "zentavo-run-Ab12Cd"));
  EXPECT_TRUE(fs::exists(live->path()));
  EXPECT_TRUE(fs::is_directory(liveFolder->path()));
  EXPECT_TRUE(fs::exists(dir / "Song.mp3"));
  EXPECT_TRUE(fs::exists(dir / "zentavo-run-notes.txt"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(dir / "target"));

  // The run's own folder: private, and gone with everything in it.
  const fs::path folder = liveFolder->path();
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  fixture::WriteText(folder / "intermediate.wav", "pcm");
  liveFolder.reset();
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
