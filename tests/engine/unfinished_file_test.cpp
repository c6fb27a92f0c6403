// Files written under names of their own until complete: exclusive creation
// that never follows a planted link, the commit to the real name, and the
// removal of what killed runs left behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>

#include "engine/unfinished_file.h"
#include "support/media_fixture.h"
#include "support/run_fixture.h"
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
      {"Song.zentavo-partial-Ab12Cd.mp3", true}, {"Song.zentavo-partial.mp3", false},
      {"Song.mp3", false},                       {"Song.zentavo-partial-Ab12.mp3", false},
      {".zentavo-partial-Ab12Cd.mp3", false},    {"Song.zentavo-partial-Ab12Cd.mp3.txt", false},
      {"Song.zentavo-partial-Ab_2Cd.mp3", false}, {"Song.zentavo-partial-Ab12Cd", false},
      {"Song.zentavo-partial-Ab12Cd7.mp3", false}, {"Song.zentavo-partial-Ab12Cd.", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUnfinishedName(c.name), c.unfinished) << c.name;
}

// The longest names a file system takes still get an unfinished name that
// fits: the stem is cut at a character's start, and the token keeps two
// outputs that share the cut stem apart.
TEST(UnfinishedFile, LongNamesGetAShorterStem) {
  fixture::TempDir dir;
  std::string stem(200, 'x');
  for (int i = 0; i < 23; ++i) stem += "\u00fc";  // 246 bytes
  const fs::path first = dir / (stem + ".flac");
  const fs::path second = dir / (stem.substr(0, 244) + "\u00e9.flac");
  ASSERT_EQ(first.filename().string().size(), 251u);

  const std::string name = UnfinishedName(first, "Ab12Cd").filename().string();
  EXPECT_EQ(name, stem.substr(0, 226) + ".zentavo-partial-Ab12Cd.flac");  // 226: no half "\u00fc"
  EXPECT_TRUE(IsUnfinishedName(name));
  EXPECT_EQ(UnfinishedName(dir / "Short.flac", "Ab12Cd").filename(), "Short.zentavo-partial-Ab12Cd.flac");

  std::string reason;
  auto one = UnfinishedFile::Create(first, reason, Tokens({"Ab12Cd"}));
  ASSERT_TRUE(one) << reason;
  auto other = UnfinishedFile::Create(second, reason, Tokens({"Ab12Cd", "Ef34Gh"}));
  ASSERT_TRUE(other) << reason;
  EXPECT_NE(one->path(), other->path());
  ASSERT_TRUE(one->Commit(false, reason)) << reason;
  ASSERT_TRUE(other->Commit(false, reason)) << reason;
  EXPECT_TRUE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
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

// A file closed while it waits for its album holds no descriptor, is no
// sweep's leftover while its run's folder is locked (and is once that run is
// gone), and commits or goes as an open one does; one put in its place is
// neither committed nor removed.
TEST(UnfinishedFile, ClosedWhileItWaits) {
  fixture::TempDir dir;
  std::string reason;
  fs::create_directory(dir / "tmp");
  std::optional<PrivateFolder> run = PrivateFolder::Create(dir / "tmp", reason);
  ASSERT_TRUE(run) << reason;
  auto waiting = UnfinishedFile::Create(dir / "Song.flac", reason);
  ASSERT_TRUE(waiting);
  fixture::WriteText(waiting->path(), "complete");
  const size_t open = std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  waiting->Close(run->path());
  EXPECT_EQ(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()), open - 1);
  SweepLeftovers(dir.path());
  ASSERT_TRUE(fs::exists(waiting->path()));

  // Its run killed (its folder left unlocked, or gone): the sweep takes it.
  {
    auto orphan = UnfinishedFile::Create(dir / "Orphan.flac", reason);
    ASSERT_TRUE(orphan);
    std::optional<PrivateFolder> dead = PrivateFolder::Create(dir / "tmp", reason);
    ASSERT_TRUE(dead) << reason;
    orphan->Close(dead->path());
    const fs::path path = orphan->path();
    dead.reset();
    SweepLeftovers(dir.path());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(orphan->Commit(false, reason));
  }
  EXPECT_FALSE(fs::exists(dir / "Orphan.flac"));
  // Tags go in through its name meanwhile.
  fixture::WriteText(waiting->path(), "complete, tagged");
  UnfinishedFile moved = std::move(*waiting);
  waiting.reset();  // the moved-from object gives up nothing
  ASSERT_TRUE(moved.Commit(false, reason)) << reason;
  EXPECT_EQ(fixture::ReadBytes(dir / "Song.flac").size(), 16u);

  auto dropped = UnfinishedFile::Create(dir / "Dropped.flac", reason);
  ASSERT_TRUE(dropped);
  dropped->Close({});
  const fs::path droppedPath = dropped->path();
  dropped.reset();
  EXPECT_FALSE(fs::exists(droppedPath));

  auto swapped = UnfinishedFile::Create(dir / "Other.flac", reason);
  ASSERT_TRUE(swapped);
  swapped->Close({});
  const fs::path path = swapped->path();
  fs::remove(path);
  fixture::WriteText(path, "not ours");
  EXPECT_FALSE(swapped->Commit(false, reason));
  EXPECT_NE(reason.find("was replaced by something else"), std::string::npos) << reason;
  swapped.reset();
  EXPECT_TRUE(fs::exists(path));
  EXPECT_FALSE(fs::exists(dir / "Other.flac"));
}

// What a run killed in the middle of a row leaves: the program's own
// creation code makes the unfinished output, the run folder and two
// intermediate files, and the process dies before any cleanup.
struct KilledRun {
  fs::path output;
  fs::path folder;
};

KilledRun LeaveKilledRun(const fs::path& outputFolder, const fs::path& base, const std::string& stem) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    std::string reason;
    auto output = UnfinishedFile::Create(outputFolder / (stem + ".mp3"), reason);
    auto folder = PrivateFolder::Create(base, reason);
    UniqueFd fd;
    std::string paths;
    if (output && folder && CreateExclusive(folder->IntermediatePath(0), 0600, fd, reason) &&
        CreateExclusive(folder->IntermediatePath(1), 0600, fd, reason)) {
      fixture::WriteText(output->path(), "half an output");
      paths = output->path().string() + "\n" + folder->path().string();
    }
    if (write(pipeFds[1], paths.data(), paths.size()) < 0) _exit(1);
    raise(SIGKILL);
  }
  close(pipeFds[1]);
  std::string paths;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    paths.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const size_t newline = paths.find('\n');
  if (newline == std::string::npos) return {};
  return {paths.substr(0, newline), paths.substr(newline + 1)};
}

TEST(UnfinishedFile, SweepRemovesWhatAKilledRunLeftAndNothingElse) {
  fixture::TempDir dir;
  std::string reason;
  const KilledRun killed = LeaveKilledRun(dir.path(), dir.path(), "Old");
  ASSERT_FALSE(killed.output.empty());
  ASSERT_TRUE(fs::exists(killed.folder / "intermediate-2.wav"));
  std::vector<fs::path> kept;

  // A killed run's run folder in which the user then put a file: kept whole.
  const KilledRun visited = LeaveKilledRun(dir.path(), dir.path(), "Visited");
  ASSERT_FALSE(visited.output.empty());
  fixture::WriteText(visited.folder / "mine.txt", "a user's file");
  kept.insert(kept.end(), {visited.folder / "mine.txt", visited.folder / "intermediate-1.wav"});
  // A leftover reached through a link named like one, from elsewhere.
  fs::create_directory(dir / "elsewhere");
  const KilledRun linked = LeaveKilledRun(dir / "elsewhere", dir / "elsewhere", "Linked");
  ASSERT_FALSE(linked.output.empty());
  const fs::path link = UnfinishedName(dir / "Link.mp3", "LLLLLL");
  fs::create_symlink(linked.output, link);
  kept.insert(kept.end(), {link, linked.output});
  // Another user's leftover (only root can hand one over).
  if (geteuid() == 0) {
    const KilledRun foreign = LeaveKilledRun(dir.path(), dir / "elsewhere", "Foreign");
    ASSERT_EQ(chown(foreign.output.c_str(), 4242, 4242), 0);
    kept.push_back(foreign.output);
  }

  // Users' files that merely look like leftovers.
  for (const char* name : {"My Song.zentavo-partial.mp3", "notes.zentavo-partial.txt",
                           "Track.zentavo-partial-Remix1.flac", "keep.zentavo-partial-ABCDEF.wav", "Song.mp3",
                           "zentavo-run-notes.txt"}) {
    fixture::WriteText(dir / name, "a user's file");
    kept.push_back(dir / name);
  }
  // Marked, but with another name's token (a copy that kept the attribute).
  const fs::path copied = dir / "Copy.zentavo-partial-Ab12Cd.mp3";
  fixture::WriteText(copied, "a copy");
  if (setxattr(copied.c_str(), "user.zentavo.partial", "Zz99Yy", 6, 0) != 0)
    ADD_FAILURE() << "no user attributes here: " << std::strerror(errno);
  kept.push_back(copied);
  const fs::path fifo = dir / "Pipe.zentavo-partial-Pp11Qq.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  kept.push_back(fifo);
  // Run-folder names holding a user's data, one even of the run folders' mode
  // and with an intermediate file's name in it, but no marker.
  fs::create_directory(dir / "zentavo-run-MyData");
  fs::create_directory(dir / "zentavo-run-Ab12Cd");
  fs::permissions(dir / "zentavo-run-Ab12Cd", fs::perms::owner_all);
  for (const char* name : {"zentavo-run-MyData/user.txt", "zentavo-run-Ab12Cd/intermediate-1.wav"}) {
    fixture::WriteText(dir / name, "a user's file");
    kept.push_back(dir / name);
  }
  // The work of a run still going.
  auto live = UnfinishedFile::Create(dir / "Live.mp3", reason);
  ASSERT_TRUE(live);
  auto liveFolder = PrivateFolder::Create(dir.path(), reason);
  ASSERT_TRUE(liveFolder);
  kept.insert(kept.end(), {live->path(), liveFolder->path() / ".zentavo-run"});

  SweepLeftovers(dir.path());
  EXPECT_FALSE(fs::exists(fs::symlink_status(killed.output)));
  EXPECT_FALSE(fs::exists(killed.folder));
  for (const fs::path& path : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
  EXPECT_EQ(fixture::ReadBytes(dir / "zentavo-run-MyData" / "user.txt").size(), 13u);

  // The run's own folder: private, and gone with everything in it.
  const fs::path folder = liveFolder->path();
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  fixture::WriteText(folder / "intermediate.wav", "pcm");
  liveFolder.reset();
  EXPECT_FALSE(fs::exists(folder));
}

// The mark that lets a sweep remove an unfinished output is there while it is
// unfinished, and gone once it has its real name.
TEST(UnfinishedFile, OnlyUnfinishedOutputsCarryTheMark) {
  fixture::TempDir dir;
  std::string reason;
  auto file = UnfinishedFile::Create(dir / "Song.mp3", reason, Tokens({"Ab12Cd"}));
  ASSERT_TRUE(file) << reason;
  char value[16] = {};
  ASSERT_EQ(getxattr(file->path().c_str(), "user.zentavo.partial", value, sizeof value), 6)
      << std::strerror(errno);
  EXPECT_EQ(std::string(value), "Ab12Cd");
  ASSERT_TRUE(file->Commit(false, reason)) << reason;
  EXPECT_EQ(getxattr((dir / "Song.mp3").c_str(), "user.zentavo.partial", value, sizeof value), -1);
  EXPECT_EQ(errno, ENODATA);
}

// Replacing a file passes on its permission bits only when this user owns it,
// and never set-id or sticky bits; another user's file gives the umask's mode.
struct ModeCase {
  const char* name;
  mode_t old;
  bool othersFile;
  mode_t expected;
};

constexpr mode_t kTestUmask = 022;
const ModeCase kModeCases[] = {
    {"own, set-id", 06777, false, 0777},
    {"own, sticky and read-only", 01440, false, 0440},
    {"own, plain", 0640, false, 0640},
    {"another user's, set-id", 06777, true, 0666 & ~kTestUmask},
    {"another user's, private", 0600, true, 0666 & ~kTestUmask},
};

// `path` as a file of `mode`, owned by another user when asked (root only:
// false when that cannot be done).
bool PlantOldFile(const fs::path& path, const ModeCase& c) {
  fixture::WriteText(path, "the old file");
  if (c.othersFile && (geteuid() != 0 || chown(path.c_str(), 4242, 4242) != 0)) return false;
  return chmod(path.c_str(), c.old) == 0;  // after chown, which clears set-id bits
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

TEST(UnfinishedFile, ReplacingPassesOnPermissionBitsOnly) {
  const ScopedUmask mask(kTestUmask);
  fixture::TempDir dir;
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(c.name);
    const fs::path final = dir / "Song.flac";
    fs::remove(final);
    if (!PlantOldFile(final, c)) continue;
    std::string reason;
    auto file = UnfinishedFile::Create(final, reason);
    ASSERT_TRUE(file) << reason;
    ASSERT_TRUE(file->Commit(true, reason)) << reason;
    struct stat info {};
    ASSERT_EQ(stat(final.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected);
    EXPECT_EQ(info.st_uid, geteuid());
  }
}

// The same through whole runs, for an encoder's output and for the WAV
// target (a copy of the intermediate file), and a name of the file system's
// longest kind converting.
class ReplacingRun : public fixture::RunFixture {};

TEST_F(ReplacingRun, OutputsTakePermissionBitsOnly) {
  const ScopedUmask mask(kTestUmask);
  auto row = WavSourceAt(dir_ / "Song.wav", {}, 0.2);
  for (const AudioFormat target : {AudioFormat::Flac, AudioFormat::Wav}) {
    settings_.exportFormat = ToInt(target);
    const fs::path output = outDir() / ("Song." + std::string(OutputExtension(target)));
    for (const ModeCase& c : kModeCases) {
      SCOPED_TRACE(std::string(OutputExtension(target)) + ": " + c.name);
      fs::remove(output);
      if (!PlantOldFile(output, c)) continue;
      view_.QueueAnswer(OverwriteChoice::Overwrite);
      RunRows({row});
      ASSERT_EQ(row->state, EntryState::Done) << view_.Last("reason");
      struct stat info {};
      ASSERT_EQ(stat(output.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, c.expected);
      EXPECT_EQ(info.st_uid, geteuid());
      fs::permissions(output, fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_TRUE(fixture::DecodeWithMediaLayer(output));
    }
  }
}

TEST_F(ReplacingRun, TheLongestNamesConvert) {
  std::string stem(200, 'x');
  for (int i = 0; i < 23; ++i) stem += "\u00fc";  // 246 bytes: "<stem>.flac" has 251
  auto row = WavSourceAt(dir_ / (stem + ".wav"), {}, 0.2);
  for (const AudioFormat target : {AudioFormat::Flac, AudioFormat::Wav, AudioFormat::Mp3}) {
    SCOPED_TRACE(OutputExtension(target));
    settings_.exportFormat = ToInt(target);
    RunRows({row});
    EXPECT_EQ(row->state, EntryState::Done) << view_.Last("reason");
    const std::string output = stem + "." + std::string(OutputExtension(target));
    EXPECT_TRUE(fixture::DecodeWithMediaLayer(outDir() / output)) << output.size() << " bytes";
  }
  for (const auto& item : fs::directory_iterator(outDir()))
    EXPECT_EQ(item.path().filename().string().find("zentavo-partial"), std::string::npos) << item.path();
}

}  // namespace
