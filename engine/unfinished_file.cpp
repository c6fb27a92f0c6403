#include "engine/unfinished_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnfinishedMark = ".zentavo-partial";
constexpr const char* kRunFolderPrefix = "zentavo-run-";
constexpr size_t kTokenLength = 6;
constexpr const char kTokenChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Names taken by others in a row before giving up: with 62^6 names only a
// planted crowd (or a broken token source) gets this far.
constexpr int kNameAttempts = 64;
constexpr mode_t kOutputMode = 0666;  // the umask applies, as for any new file
constexpr mode_t kPermissionBits = 07777;

std::string SystemText(int error) { return std::strerror(error); }

bool TryLock(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool SameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool IsRunFolderName(const std::string& name) {
  const std::string prefix = kRunFolderPrefix;
  return name.size() == prefix.size() + kTokenLength && name.compare(0, prefix.size(), prefix) == 0;
}

// A leftover goes only when it is this user's, of the expected kind, and its
// lock is free (the run that made it has ended, however).
void RemoveIfAbandoned(int folderFd, const std::string& name, bool folder) {
  const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (folder ? O_DIRECTORY : 0);
  UniqueFd fd(openat(folderFd, name.c_str(), flags));
  if (!fd) return;
  struct stat opened {};
  if (fstat(fd.get(), &opened) != 0 || opened.st_uid != geteuid()) return;
  if (folder ? !S_ISDIR(opened.st_mode) : !S_ISREG(opened.st_mode)) return;
  if (!TryLock(fd.get())) return;  // a live run holds it
  struct stat named {};
  if (fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameObject(opened, named)) return;
  if (!folder) {
    unlinkat(folderFd, name.c_str(), 0);
    return;
  }
  // A run folder holds the intermediate file and nothing below it.
  if (DIR* dir = fdopendir(dup(fd.get()))) {
    while (const dirent* item = readdir(dir)) {
      if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0)
        unlinkat(fd.get(), item->d_name, 0);
    }
    closedir(dir);
  }
  unlinkat(folderFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

std::string RandomToken() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof(kTokenChars) - 2);
  std::string token(kTokenLength, ' ');
  for (char& c : token) c = kTokenChars[pick(generator)];
  return token;
}

fs::path UnfinishedName(const fs::path& finalPath, const std::string& token) {
  fs::path name = finalPath;
  name.replace_filename(finalPath.stem().string() + kUnfinishedMark + "-" + token +
                        finalPath.extension().string());
  return name;
}

bool IsUnfinishedName(const std::string& fileName) {
  const std::string mark = kUnfinishedMark;
  const size_t at = fileName.rfind(mark);
  if (at == std::string::npos || at == 0) return false;
  std::string rest = fileName.substr(at + mark.size());  // "-XXXXXX.ext" or ".ext"
  if (!rest.empty() && rest[0] == '-') {
    if (rest.size() < kTokenLength + 1) return false;
    for (size_t i = 1; i <= kTokenLength; ++i)
      if (rest[i] == '\0' || std::strchr(kTokenChars, rest[i]) == nullptr) return false;
    rest.erase(0, kTokenLength + 1);
  }
  // What is left is the real extension: a dot and no further dot.
  return rest.size() > 1 && rest[0] == '.' && rest.find('.', 1) == std::string::npos;
}

bool CreateExclusive(const fs::path& path, mode_t mode, UniqueFd& fd, std::string& reason) {
  // O_EXCL fails on any existing name, links included, dangling or not.
  fd = UniqueFd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) {
    const int error = errno;
    reason = "cannot create " + path.string() + ": " + SystemText(error);
    errno = error;  // the caller tells a taken name from other failures
    return false;
  }
  // Nobody else has seen the file yet, so the lock is free.
  TryLock(fd.get());
  return true;
}

std::optional<UnfinishedFile> UnfinishedFile::Create(const fs::path& finalPath, std::string& reason,
                                                     const NameToken& token) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const fs::path path = UnfinishedName(finalPath, token());
    UniqueFd fd;
    if (CreateExclusive(path, kOutputMode, fd, reason)) return UnfinishedFile(path, finalPath, std::move(fd));
    if (errno != EEXIST) return std::nullopt;
  }
  reason = "cannot create a new file beside " + finalPath.string() + ": every name tried exists";
  return std::nullopt;
}

UnfinishedFile::~UnfinishedFile() { Discard(); }

bool UnfinishedFile::StillOurs() const {
  struct stat opened {}, named {};
  return fstat(fd_.get(), &opened) == 0 && lstat(path_.c_str(), &named) == 0 && SameObject(opened, named);
}

void UnfinishedFile::Discard() {
  if (!fd_) return;
  // Only our own file goes, never one somebody put in its place.
  if (StillOurs()) unlink(path_.c_str());
  fd_.Reset();
}

bool UnfinishedFile::Commit(bool replacing, std::string& reason) {
  if (!fd_) {
    reason = "the file was already given up";
    return false;
  }
  // The stage has closed its own handle; a full disk or an I/O error of the
  // last blocks shows here, before the file takes the real name.
  if (fsync(fd_.get()) != 0) {
    reason = "cannot write " + final_.string() + ": " + SystemText(errno);
    return false;
  }
  if (!StillOurs()) {
    reason = path_.string() + " was replaced by something else during the conversion";
    return false;
  }
  int renamed = 0;
  if (replacing) {
    // A replaced file keeps its permission bits (a read-only file stays read-only).
    struct stat old {};
    if (lstat(final_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd_.get(), old.st_mode & kPermissionBits);
    renamed = rename(path_.c_str(), final_.c_str());
  } else {
    // Nothing was there when the row started; one that came meanwhile (a
    // second run writing the same name) is not overwritten.
    renamed = renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, final_.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // File systems without that flag: a hard link fails the same way on an existing name.
      renamed = link(path_.c_str(), final_.c_str());
      if (renamed == 0) {
        unlink(path_.c_str());
      } else if (errno == EPERM || errno == EOPNOTSUPP) {
        // No hard links either (FAT): look, then rename.
        struct stat there {};
        if (lstat(final_.c_str(), &there) == 0) errno = EEXIST;
        else renamed = rename(path_.c_str(), final_.c_str());
      }
    }
  }
  if (renamed != 0) {
    const int error = errno;
    if (error == EEXIST) reason = final_.string() + " appeared during the conversion; it was kept";
    else if (error == EISDIR) reason = final_.string() + " is a folder";
    else reason = "cannot rename to " + final_.string() + ": " + SystemText(error);
    return false;
  }
  fd_.Reset();
  return true;
}

std::optional<PrivateFolder> PrivateFolder::Create(const fs::path& base, std::string& reason) {
  std::string pattern = (base / (std::string(kRunFolderPrefix) + "XXXXXX")).string();
  // mkdtemp makes a new folder of mode 0700 under a name nobody had.
  if (mkdtemp(pattern.data()) == nullptr) {
    reason = "cannot create a folder for the intermediate file in " + base.string() + ": " + SystemText(errno);
    return std::nullopt;
  }
  UniqueFd fd(open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    reason = "cannot open " + pattern + ": " + SystemText(errno);
    rmdir(pattern.c_str());
    return std::nullopt;
  }
  TryLock(fd.get());
  return PrivateFolder(pattern, std::move(fd));
}

PrivateFolder::~PrivateFolder() {
  if (!fd_) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);  // removes links, never follows them
  fd_.Reset();
}

void SweepLeftovers(const fs::path& folder) {
  UniqueFd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderFd) return;
  DIR* dir = fdopendir(dup(folderFd.get()));
  if (dir == nullptr) return;
  std::vector<std::pair<std::string, bool>> found;
  while (const dirent* item = readdir(dir)) {
    const std::string name = item->d_name;
    if (IsUnfinishedName(name)) found.emplace_back(name, false);
    else if (IsRunFolderName(name)) found.emplace_back(name, true);
  }
  closedir(dir);
  for (const auto& [name, isFolder] : found) RemoveIfAbandoned(folderFd.get(), name, isFolder);
}
