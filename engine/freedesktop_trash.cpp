/*
 * Moves a file into a trash folder on its own file system by a rename, after writing the record of
 * where it came from. MoveToTrash takes the home trash when the device numbers match; otherwise
 * TopFolder finds the top of the file's mount and TopTrash a folder there. ClaimName then reserves
 * a name by creating the record, and only afterwards is the file renamed to it. The order must
 * stay: the record is the lock on the name, and a failed rename takes it back.
 */
#include "engine/freedesktop_trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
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

// Creates `folder` and its parents as needed, 0700; true when it is a real
// folder (not a link) afterwards.
bool MakeTrashFolder(const fs::path& folder) {
  std::error_code error;
  // The error is not read: the lstat below decides, so a folder that existed already counts like a
  // new one.
  fs::create_directories(folder, error);
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if (info.st_uid == getuid() && (info.st_mode & 0777) != kTrashMode) chmod(folder.c_str(), kTrashMode);
  return true;
}

// The parent comes first, so that it is checked and set to 0700 before its two subfolders are.
bool UsableTrash(const fs::path& trash) {
  return MakeTrashFolder(trash) && MakeTrashFolder(trash / "files") && MakeTrashFolder(trash / "info");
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

// "$topdir/.Trash/$uid" only when ".Trash" is a sticky folder, never a link.
std::optional<fs::path> TopTrash(const fs::path& top) {
  const std::string uid = std::to_string(getuid());
  struct stat shared {};
  if (lstat((top / ".Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
      (shared.st_mode & S_ISVTX) && UsableTrash(top / ".Trash" / uid))
    return top / ".Trash" / uid;
  const fs::path own = top / (".Trash-" + uid);
  if (UsableTrash(own)) return own;
  return std::nullopt;
}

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
  // Normalised by text alone, and looked at with lstat below, so a link is moved itself and not
  // its target.
  const fs::path absolute = fs::absolute(file, error).lexically_normal();
  struct stat source {};
  struct stat home {};
  if (error || lstat(absolute.c_str(), &source) != 0) {
    reason = "cannot look at " + file.string() + ": " + (error ? error.message() : SystemText(errno));
    return false;
  }
  const fs::path homeTrash = HomeTrashFolder(dataHome);
  std::optional<fs::path> trash;
  fs::path shownPath = absolute;  // a file system's own trash names it from its top
  // UsableTrash creates the folder if needed, so it must run before stat can read its device. The
  // devices must match because rename cannot cross file systems.
  if (dataHome.is_absolute() && UsableTrash(homeTrash) && stat(homeTrash.c_str(), &home) == 0 &&
      home.st_dev == source.st_dev) {
    trash = homeTrash;
  } else {
    const fs::path top = TopFolder(absolute, source.st_dev);
    trash = TopTrash(top);
    if (trash) shownPath = absolute.lexically_relative(top);
  }
  if (!trash) {
    reason = "no trash on the file system of " + file.string();
    return false;
  }
  const std::string info =
      "[Trash Info]\nPath=" + EncodedPath(shownPath.string()) + "\nDeletionDate=" + LocalDateTime() + "\n";
  const std::optional<std::string> name = ClaimName(*trash, absolute.filename().string(), info, reason);
  if (!name) return false;
  // Without its file the record would describe nothing, so a failed rename removes it again.
  if (rename(absolute.c_str(), (*trash / "files" / *name).c_str()) != 0) {
    reason = "cannot move " + file.string() + " to " + trash->string() + ": " + SystemText(errno);
    unlink((*trash / "info" / (*name + ".trashinfo")).c_str());
    return false;
  }
  return true;
}
