// The rules that keep the mirror from touching what it did not make, each
// with a message that says what to do.

#include "mirror/mirror_safety.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "mirror/mirror_lock.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

// Checks the guards that decide whether a mirror run may use a source folder, write to an output
// folder or remove files from it. Each guard returns whether the step is allowed and explains a
// refusal in a string passed by reference, so the tests check the answer first and then search the
// text. For the output folder, Identity is taken before and after the folder is swapped or
// unmounted, and the two are compared. A failed lookup is reported there but still yields an empty
// identity, so the test goes on.
FileSystemIdentity Identity(const fs::path& folder) {
  std::string reason;
  const auto identity = IdentityOf(folder, reason);
  EXPECT_TRUE(identity) << reason;
  return identity.value_or(FileSystemIdentity{});
}

// The empty folder an unmounted card leaves is another folder than the one
// the manifest was made in, even on the same file system.
TEST(MirrorSafety, AnotherFolderOrFileSystemAtTheOutputsPlaceIsRefused) {
  fixture::TempDir dir;
  const fs::path output = dir / "card";
  fs::create_directory(output);
  const MirrorRecord record{"/music", Identity(output)};
  std::string reason;
  EXPECT_TRUE(CheckOutputFileSystem(record, Identity(output), output, reason)) << reason;

  // Kept, so that the new folder cannot get its inode back.
  fs::rename(output, dir / "old card");
  fs::create_directory(output);
  // Path and file system are unchanged, so only the folder's own identity can cause this refusal.
  EXPECT_FALSE(CheckOutputFileSystem(record, Identity(output), output, reason));
  EXPECT_NE(reason.find("mount it and run again"), std::string::npos) << reason;

  // On Linux /proc is a file system of its own, which gives the other refusal with its own
  // message.
  EXPECT_FALSE(CheckOutputFileSystem(record, Identity("/proc"), "/proc", reason));
  EXPECT_NE(reason.find("not on the file system"), std::string::npos) << reason;
  EXPECT_FALSE(IdentityOf(dir / "missing", reason));
  std::ofstream(dir / "file") << "x";
  EXPECT_FALSE(IdentityOf(dir / "file", reason));
  EXPECT_NE(reason.find("not a folder"), std::string::npos) << reason;
}

// A real tmpfs mounted on the output folder, used, then unmounted.
TEST(MirrorSafety, AnUnmountedFileSystemIsRefused) {
  fixture::TempDir dir;
  const fs::path mountPoint = dir / "card";
  fs::create_directory(mountPoint);
  // Mounting needs privileges that a test run often lacks, so a failure skips the test.
  if (mount("zentavo-test", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  // Unmounted whatever way the test ends (a second unmount fails harmlessly).
  const std::unique_ptr<const fs::path, void (*)(const fs::path*)> unmount(
      &mountPoint, [](const fs::path* point) { umount2(point->c_str(), MNT_DETACH); });
  const MirrorRecord record{"/music", Identity(mountPoint)};
  // The stream is a temporary closed at the end of this statement. An open file would keep the
  // tmpfs busy and make the plain umount below fail.
  std::ofstream(mountPoint / "song.ogg") << "audio";
  std::string reason;
  EXPECT_TRUE(CheckOutputFileSystem(record, Identity(mountPoint), mountPoint, reason)) << reason;
  ASSERT_EQ(umount(mountPoint.c_str()), 0) << std::strerror(errno);
  // The same path now shows the bare folder that the mount had covered.
  EXPECT_FALSE(CheckOutputFileSystem(record, Identity(mountPoint), mountPoint, reason));
  EXPECT_NE(reason.find("not on the file system"), std::string::npos) << reason;
}

TEST(MirrorSafety, TheManifestMustBelongToThisSourceFolder) {
  fixture::TempDir dir;
  fs::create_directories(dir / "music/Rock");
  fs::create_directories(dir / "out");
  const MirrorRecord record{(dir / "music").string(), {}};
  std::string reason;
  EXPECT_TRUE(CheckSourceFolder(record, dir / "music", dir / "out", reason)) << reason;
  // Another spelling of the same folder passes, so the paths cannot be compared as plain text.
  EXPECT_TRUE(CheckSourceFolder(record, dir / "music/../music/", dir / "out", reason)) << reason;
  EXPECT_FALSE(CheckSourceFolder(record, dir / "music/Rock", dir / "out", reason));
  EXPECT_NE(reason.find("holds the mirror of " + (dir / "music").string()), std::string::npos) << reason;
  // Output inside source, source inside output, and both the same. Each record names the very
  // source it is checked with, so a source mismatch cannot be what refuses them.
  for (const auto& [source, output] : {std::pair(dir / "music", dir / "music/Rock"),
                                       std::pair(dir / "music/Rock", dir / "music"),
                                       std::pair(dir / "music", dir / "music")}) {
    EXPECT_FALSE(CheckSourceFolder({source.string(), {}}, source, output, reason)) << source << " " << output;
    EXPECT_NE(reason.find("inside each other"), std::string::npos) << reason;
  }
}

TEST(MirrorSafety, AFolderWithFilesButNoManifestNeedsAdopt) {
  fixture::TempDir dir;
  std::string reason;
  // This creates an empty lock file, which does not count as someone's file.
  std::ofstream(dir / MirrorLock::kFileName);
  EXPECT_TRUE(CheckUnlistedOutputFolder(dir.path(), false, reason)) << reason;
  std::ofstream(dir / "holiday.mp3") << "someone's own file";
  EXPECT_FALSE(CheckUnlistedOutputFolder(dir.path(), false, reason));
  EXPECT_NE(reason.find("--adopt"), std::string::npos) << reason;
  EXPECT_TRUE(CheckUnlistedOutputFolder(dir.path(), true, reason));
  // An empty manifest is enough here: holiday.mp3 is still present and adopt is false, yet the
  // folder is accepted.
  std::ofstream(dir / Manifest::kFileName);
  EXPECT_TRUE(CheckUnlistedOutputFolder(dir.path(), false, reason));
}

TEST(MirrorSafety, OnlyListedOutputsAreRemovedAndManyRemovalsNeedAYes) {
  std::string reason;
  const std::unordered_set<std::string> listed = {"A/song.ogg"};
  EXPECT_TRUE(CheckRemoval(listed, "A/song.ogg", reason));
  EXPECT_FALSE(CheckRemoval(listed, "A/mine.ogg", reason));
  EXPECT_NE(reason.find("not made by the mirror"), std::string::npos) << reason;

  struct Case {
    size_t removals, outputs;
    bool confirmed, allowed;
  };
  // The limit is one tenth, inclusive: 10 of 100 and 1 of 10 pass, 11 of 100 and 1 of 5 do not. An
  // empty mirror (0 of 0) needs no confirmation, and a confirmation allows even 100 of 100.
  for (const Case& c : {Case{0, 0, false, true}, Case{10, 100, false, true}, Case{11, 100, false, false},
                        Case{11, 100, true, true}, Case{1, 5, false, false}, Case{1, 10, false, true},
                        Case{100, 100, true, true}}) {
    EXPECT_EQ(CheckRemovalShare(c.removals, c.outputs, c.confirmed, reason), c.allowed)
        << c.removals << " of " << c.outputs;
  }
  // The loop ends on an allowed case, so a refusal is provoked again to get its text.
  CheckRemovalShare(11, 100, false, reason);
  EXPECT_NE(reason.find("11 of the mirror's 100"), std::string::npos) << reason;
  EXPECT_NE(reason.find("--yes"), std::string::npos) << reason;
}

}  // namespace
