#include "engine/freedesktop_trash.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>

#include "engine/unique_fd.h"

namespace fs = std::filesystem;

namespace {

constexpr mode_t kTrashMode = 0700;
constexpr int kNameAttempts = 10000;

std::string SystemText(int error) { return std::strerror(error); }

// Creates `folder` if missing (0700) and checks it: a real folder, not a
// link, owned by this user. False with `reason` otherwise.
bool MakeOwnFolder(const fs::path& folder, std::string& reason) {
  if (mkdir(folder.c_str(), kTrashMode) != 0 && errno != EEXIST) {
    reason = "cannot make the trash folder " + folder.string() + ": " + SystemText(errno);
    return false;
  }
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    reason = "the trash folder " + folder.string() + " is not a folder";
    return false;
  }
  if (info.st_uid != getuid()) {
    reason = "the trash folder " + folder.string() + " belongs to another user";
    return false;
  }
  return true;
}

// A trash of a file system: this user's own, and 0700 so that nobody else
// reads or removes what goes there. One of this user's that is open to
// others is closed first; FAT and exFAT keep no modes (every file has the
// mount's), and there the folder is as private as the file system lets it be.
bool UsableTopTrash(const fs::path& trash, std::string& reason) {
  if (!MakeOwnFolder(trash, reason)) return false;
  struct stat info {};
  if (lstat(trash.c_str(), &info) == 0 && (info.st_mode & 07777) != kTrashMode &&
      chmod(trash.c_str(), kTrashMode) != 0) {
    reason = "the trash folder " + trash.string() + " is open to other users: " + SystemText(errno);
    return false;
  }
  return MakeOwnFolder(trash / "files", reason) && MakeOwnFolder(trash / "info", reason);
}

// The home trash: made with its parents when missing; used only when it
// (followed, as a user may link it elsewhere) belongs to this user.
bool UsableHomeTrash(const fs::path& trash, std::string& reason) {
  std::error_code error;
  fs::create_directories(trash.parent_path(), error);
  if (mkdir(trash.c_str(), kTrashMode) != 0 && errno != EEXIST) {
    reason = "cannot make the trash folder " + trash.string() + ": " + SystemText(errno);
    return false;
  }
  struct stat info {};
  if (stat(trash.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
    reason = "the trash folder " + trash.string() + " is not a folder of this user";
    return false;
  }
  return MakeOwnFolder(trash / "files", reason) && MakeOwnFolder(trash / "info", reason);
}

// The top of the file system `path` lies on: the last folder upwards on the same device.
fs::path TopFolder(const fs::path& path, dev_t device) {
  fs::path top = path.parent_path();
  // With a mount at /media/usb, /media/usb/music/a.wav starts at /media/usb/music, climbs to
  // /media/usb and stops because /media has another device. The root is its own parent, which ends
  // the loop there.
  for (fs::path up = top.parent_path(); up != top; top = up, up = top.parent_path()) {
    struct stat info {};
    if (stat(up.c_str(), &info) != 0 || info.st_dev != device) break;
  }
  return top;
}

// An absolute, non-empty value of the variable `name`, else nullopt: the
// XDG rules say a relative one is to be ignored.
std::optional<fs::path> AbsoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value != '/') return std::nullopt;
  return fs::path(value);
}

}  // namespace

std::optional<fs::path> UserDataHome(const fs::path& given) {
  if (given.is_absolute()) return given;
  if (const auto data = AbsoluteVariable("XDG_DATA_HOME")) return *data;
  if (const auto home = AbsoluteVariable("HOME")) return *home / ".local" / "share";
  if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr && *user->pw_dir == '/')
    return fs::path(user->pw_dir) / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> FileSystemTrash(const fs::path& top, std::string& reason) {
  const std::string uid = std::to_string(getuid());
  const fs::path shared = top / ".Trash";
  struct stat info {};
  // The administrator's shared trash: a real, sticky folder, in which each
  // user keeps a private one. A bad one is passed over, as the rules say.
  if (lstat(shared.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) {
    std::string why;
    if (UsableTopTrash(shared / uid, why)) return shared / uid;
  }
  const fs::path own = top / (".Trash-" + uid);
  if (UsableTopTrash(own, reason)) return own;
  return std::nullopt;
}

namespace {

// Bytes outside the unreserved set and "/" written as %XX, as URIs do.
std::string EncodedPath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    // Unsigned, because isalnum is undefined for negative values and the shift below needs 0 to
    // 255: the bytes C3 A9 of an accented e become %C3%A9.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || std::strchr("-._~/", c) != nullptr) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string LocalDateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// Loops because write may take only part of the text, and starts again when a signal interrupts
// it.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Claims a free name in the trash by creating its .trashinfo exclusively.
std::optional<std::string> ClaimName(const fs::path& trash, const std::string& name, const std::string& info,
                                     std::string& reason) {
  const fs::path stem = fs::path(name).stem();
  const std::string extension = fs::path(name).extension().string();
  // For song.flac the names tried are song.flac, song.2.flac, song.3.flac and so on.
  for (int number = 1; number < kNameAttempts; ++number) {
    const std::string candidate =
        number == 1 ? name : stem.string() + "." + std::to_string(number) + extension;
    const fs::path infoPath = trash / "info" / (candidate + ".trashinfo");
    // O_EXCL makes the check and the creation one step, so two processes cannot claim the same
    // name.
    UniqueFd fd(open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
      if (errno == EEXIST) continue;
      reason = "cannot write " + infoPath.string() + ": " + SystemText(errno);
      return std::nullopt;
    }
    struct stat existing {};
    // A file may lie in "files" without a record. The later rename would silently replace it, so
    // the claim is undone and the next number tried.
    if (lstat((trash / "files" / candidate).c_str(), &existing) == 0 || !WriteAll(fd.get(), info)) {
      fd.Reset();
      unlink(infoPath.c_str());
      continue;
    }
    return candidate;
  }
  reason = "no free name in the trash " + trash.string();
  return std::nullopt;
}

}  // namespace

fs::path HomeTrashFolder(const fs::path& dataHome) { return dataHome / "Trash"; }

bool MoveToTrash(const fs::path& file, const fs::path& dataHome, std::string& reason) {
  std::error_code error;
  const fs::path absolute = fs::absolute(file, error).lexically_normal();
  struct stat source {};
  if (error || lstat(absolute.c_str(), &source) != 0) {
    reason = "cannot look at " + file.string() + ": " + (error ? error.message() : SystemText(errno));
    return false;
  }
  const std::optional<fs::path> userData = UserDataHome(dataHome);
  if (!userData) {
    reason = "no home trash: neither XDG_DATA_HOME nor HOME names an absolute folder";
    return false;
  }
  // The home trash takes the files of its own file system; its device is
  // that of the nearest folder of it that exists.
  const fs::path homeTrash = HomeTrashFolder(*userData);
  fs::path existing = homeTrash;
  struct stat home {};
  while (stat(existing.c_str(), &home) != 0 && existing.has_relative_path()) existing = existing.parent_path();
  std::optional<fs::path> trash;
  fs::path shownPath = absolute;  // a file system's own trash names it from its top
  if (home.st_dev == source.st_dev) {
    if (UsableHomeTrash(homeTrash, reason)) trash = homeTrash;
  } else {
    const fs::path top = TopFolder(absolute, source.st_dev);
    trash = FileSystemTrash(top, reason);
    if (trash) shownPath = absolute.lexically_relative(top);
  }
  if (!trash) return false;
  const std::string info =
      "[Trash Info]\nPath=" + EncodedPath(shownPath.string()) + "\nDeletionDate=" + LocalDateTime() + "\n";
  const std::optional<std::string> name = ClaimName(*trash, absolute.filename().string(), info, reason);
  if (!name) return false;
  if (rename(absolute.c_str(), (*trash / "files" / *name).c_str()) != 0) {
    reason = "cannot move " + file.string() + " to " + trash->string() + ": " + SystemText(errno);
    unlink((*trash / "info" / (*name + ".trashinfo")).c_str());
    return false;
  }
  return true;
}
