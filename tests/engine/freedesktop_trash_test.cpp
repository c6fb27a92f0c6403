// The trash is used only as the freedesktop.org rules allow: a trash folder
// planted by another user, open to others or made a link is passed over,
// and the file then stays where it is with the reason.

#include "engine/freedesktop_trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "support/case_folding_mount.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

// An owner that differs from the user running the test, as long as that user's id is not 54321.
// Only a chown to this id needs root, which is why the cases using it are marked `needsRoot`.
constexpr uid_t kOtherUser = 54321;

// Sets or, given null, unsets an environment variable for one scope and puts the former state back
// at its end. A variable that was unset before is unset again, not left empty.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because the pointer from getenv may no longer hold it after setenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

// The permission bits with setuid, setgid and sticky, so a sticky 01777 and a plain 0777 stay
// apart. A link is not followed, and a failed lstat gives 0, which matches no expected mode.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void MakeFolder(const fs::path& path, mode_t mode, uid_t owner = getuid()) {
  fs::create_directories(path);
  // The mode is set apart from the creation because the umask would trim it, for example 0777 to
  // 0755 under 022. A failed ASSERT leaves only this helper; its caller goes on.
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  // A group of -1 leaves the group as it is.
  ASSERT_EQ(lchown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
}

// Each planted top folder, and which trash (relative to the top) is used:
// empty when none may be.
TEST(FreedesktopTrash, TopFolderTrashByTheRules) {
  const std::string uid = std::to_string(getuid());
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    bool needsRoot;
    std::function<void(const fs::path&)> plant;
    std::string used;
    std::string reason;
  };
  const Case cases[] = {
      {"nothing there: .Trash-$uid is made 0700", false, [](const fs::path&) {}, ".Trash-" + uid, ""},
      {"a sticky .Trash: $uid is made in it", false, [](const fs::path& top) { MakeFolder(top / ".Trash", 01777); },
       ".Trash/" + uid, ""},
      {"a .Trash that is not sticky", false, [](const fs::path& top) { MakeFolder(top / ".Trash", 0777); },
       ".Trash-" + uid, ""},
      {"a .Trash that is a link to a sticky folder", false,
       [](const fs::path& top) {
         // The link target is relative to the link's own folder, so it leads to a folder that
         // would pass if links were followed. The fallback shows that the link itself is judged.
         MakeFolder(top / "elsewhere", 01777);
         fs::create_directory_symlink("elsewhere", top / ".Trash");
       },
       ".Trash-" + uid, ""},
      {"this user's $uid in the sticky .Trash open to others is closed", false,
       [&](const fs::path& top) {
         MakeFolder(top / ".Trash", 01777);
         MakeFolder(top / ".Trash" / uid, 0777);
       },
       ".Trash/" + uid, ""},
      {"$uid in the sticky .Trash made by another user", true,
       [&](const fs::path& top) {
         MakeFolder(top / ".Trash", 01777);
         MakeFolder(top / ".Trash" / uid, 0700, kOtherUser);
       },
       ".Trash-" + uid, ""},
      {"this user's .Trash-$uid open to others is closed", false,
       [&](const fs::path& top) { MakeFolder(top / (".Trash-" + uid), 0777); }, ".Trash-" + uid, ""},
      {".Trash-$uid made by another user", true,
       [&](const fs::path& top) { MakeFolder(top / (".Trash-" + uid), 0700, kOtherUser); }, "",
       "belongs to another user"},
      {".Trash-$uid a link to this user's folder", false,
       [&](const fs::path& top) {
         MakeFolder(top / "mine", 0700);
         fs::create_directory_symlink("mine", top / (".Trash-" + uid));
       },
       "", "is not a folder"},
      {"a planted files folder inside .Trash-$uid", true,
       [&](const fs::path& top) {
         // The trash folder passes and only `files` inside it is foreign, so the check has to
         // reach the subfolders too.
         MakeFolder(top / (".Trash-" + uid), 0700);
         MakeFolder(top / (".Trash-" + uid) / "files", 0777, kOtherUser);
       },
       "", "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without root these cases are passed over with no skip shown in the result.
    if (c.needsRoot && !root) continue;
    // A fresh top for each case keeps one case's planted folders from deciding the next.
    fixture::TempDir top;
    c.plant(top.path());
    std::string reason;
    const std::optional<fs::path> trash = FileSystemTrash(top.path(), reason);
    if (c.used.empty()) {
      EXPECT_FALSE(trash) << *trash;
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
      continue;
    }
    ASSERT_TRUE(trash) << reason;
    EXPECT_EQ(*trash, top.path() / c.used);
    // This also holds for the folders planted as 0777: they are used, but closed to 0700 first.
    EXPECT_EQ(ModeOf(*trash), 0700u);
    EXPECT_TRUE(fs::is_directory(*trash / "files"));
    EXPECT_TRUE(fs::is_directory(*trash / "info"));
  }
}

// On exFAT (no modes: every folder shows the mount's 0777) the file
// system's own trash is used, and a file moved there keeps its name.
TEST(FreedesktopTrash, ExfatHasATrashToo) {
  const fixture::CaseBlindMount mount(fixture::CaseBlindKind::ExfatFuse);
  if (!mount.mounted()) GTEST_SKIP() << mount.skipReason();
  std::string reason;
  const std::optional<fs::path> trash = FileSystemTrash(mount.folder(), reason);
  ASSERT_TRUE(trash) << reason;
  EXPECT_EQ(*trash, mount.folder() / (".Trash-" + std::to_string(getuid())));
  ASSERT_TRUE(fixture::WriteText(mount.folder() / "Song.wav", "x"));
  // An empty folder stands as the data home, so finding the file in the mount's trash shows that
  // the home trash was not chosen.
  fixture::TempDir home;
  ASSERT_TRUE(MoveToTrash(mount.folder() / "Song.wav", home.path(), reason)) << reason;
  EXPECT_TRUE(fs::exists(*trash / "files" / "Song.wav"));
  EXPECT_FALSE(fs::exists(mount.folder() / "Song.wav"));
}

// The home trash of another user is not used, and the file stays; a
// relative or empty XDG_DATA_HOME is ignored for $HOME/.local/share.
TEST(FreedesktopTrash, HomeTrashOfThisUserOnly) {
  fixture::TempDir dir;
  const ScopedEnv home("HOME", (dir / "home").c_str());
  fs::create_directories(dir / "home");
  // The cast gives the list one element type; a bare nullptr would break the deduction.
  for (const char* ignored : {"relative/data", "", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(ignored == nullptr ? "unset" : ignored);
    const ScopedEnv data("XDG_DATA_HOME", ignored);
    EXPECT_EQ(UserDataHome(fs::path(ignored == nullptr ? "" : ignored)), dir / "home" / ".local" / "share");
    const fs::path file = dir / "home" / "song.wav";
    ASSERT_TRUE(fixture::WriteText(file, "x"));
    std::string reason;
    ASSERT_TRUE(MoveToTrash(file, ignored == nullptr ? "" : ignored, reason)) << reason;
    EXPECT_TRUE(fs::exists(dir / "home" / ".local/share/Trash/files/song.wav"));
    // Clears the trash so that the next pass finds `song.wav` free again; a name already taken
    // there would get a numbered one.
    fs::remove_all(dir / "home" / ".local");
  }
  // A relative data home, had it been used, would have appeared under the working directory.
  EXPECT_FALSE(fs::exists("relative"));

  // The checks above have already run by now; without root only the rest is left out.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's trash";
  MakeFolder(dir / "data" / "Trash", 0777, kOtherUser);
  const fs::path file = dir / "song.wav";
  ASSERT_TRUE(fixture::WriteText(file, "x"));
  std::string reason;
  EXPECT_FALSE(MoveToTrash(file, dir / "data", reason));
  EXPECT_NE(reason.find("is not a folder of this user"), std::string::npos) << reason;
  EXPECT_TRUE(fs::exists(file));
  // The refusal comes before `files` or `info` is made in the foreign folder, although its 0777
  // mode would allow it.
  EXPECT_TRUE(fs::is_empty(dir / "data" / "Trash"));
}

}  // namespace
