#include "engine/unfinished_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/name_folding.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnfinishedMark = ".zentavo-partial-";
constexpr const char* kRunFolderPrefix = "zentavo-run-";
constexpr size_t kTokenLength = 6;  // also mkdtemp's XXXXXX
constexpr const char kTokenChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Names taken by others in a row before giving up: with 62^6 names only a
// planted crowd (or a broken token source) gets this far.
constexpr int kNameAttempts = 64;
constexpr mode_t kOutputMode = 0666;  // the umask applies, as for any new file
constexpr mode_t kCarriedModeBits = 0777;  // never set-id or sticky
constexpr mode_t kRunFolderMode = 0700;    // mkdtemp's
constexpr size_t kNameMax = 255;           // bytes a name, on every file system the program writes to
// The marks: an attribute on an unfinished output (its value the name's
// token), a file of fixed text in a run folder.
constexpr const char* kUnfinishedAttribute = "user.zentavo.partial";
// A closed file's own mark while it waits: inode numbers come back as soon as
// a file is removed, so its number alone does not tell it from a newcomer.
constexpr const char* kWaitingAttribute = "user.zentavo.waiting";
constexpr const char* kRunMarkerName = ".zentavo-run";
constexpr std::string_view kRunMarkerText = "Zentavo Audio Converter: one run's intermediate files\n";
constexpr const char* kIntermediatePrefix = "intermediate-";
constexpr const char* kIntermediateExtension = ".wav";

std::string SystemText(int error) { return std::strerror(error); }

bool TryLock(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool SameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool IsToken(std::string_view text) {
  return text.size() == kTokenLength &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return c != '\0' && std::strchr(kTokenChars, c) != nullptr; });
}

bool IsRunFolderName(const std::string& name) {
  const std::string_view prefix = kRunFolderPrefix;
  return name.size() == prefix.size() + kTokenLength && name.compare(0, prefix.size(), prefix) == 0 &&
         IsToken(std::string_view(name).substr(prefix.size()));
}

bool IsIntermediateName(std::string_view name) {
  const std::string_view prefix = kIntermediatePrefix;
  const std::string_view extension = kIntermediateExtension;
  if (name.size() <= prefix.size() + extension.size() || name.substr(0, prefix.size()) != prefix ||
      name.substr(name.size() - extension.size()) != extension)
    return false;
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
  return digits.size() <= 20 && digits[0] != '0' &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Opens `name` in `folderFd` only as this user's object of the given kind,
// with one name, never through a link, and checks that the name still leads
// to what was opened.
UniqueFd OpenOwn(int folderFd, const std::string& name, bool folder) {
  struct stat named {};
  if (fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (folder ? !S_ISDIR(named.st_mode) : (!S_ISREG(named.st_mode) || named.st_nlink != 1)) return {};
  if (named.st_uid != geteuid()) return {};
  const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (folder ? O_DIRECTORY : 0);
  UniqueFd fd(openat(folderFd, name.c_str(), flags));
  struct stat opened {};
  if (!fd || fstat(fd.get(), &opened) != 0 || !SameObject(opened, named)) return {};
  return fd;
}

bool HasUnfinishedMark(int fd, const std::string& token) {
  char value[kTokenLength + 1] = {};
  const ssize_t size = fgetxattr(fd, kUnfinishedAttribute, value, sizeof value);
  return size == static_cast<ssize_t>(kTokenLength) && token == std::string_view(value, kTokenLength);
}

// A waiting file's mark: a fresh token, then the folder whose lock says its
// run is alive.
std::optional<std::string> WaitingMark(int fd) {
  std::string value(kTokenLength + PATH_MAX, '\0');
  const ssize_t size = fgetxattr(fd, kWaitingAttribute, value.data(), value.size());
  if (size < static_cast<ssize_t>(kTokenLength)) return std::nullopt;
  value.resize(static_cast<size_t>(size));
  return value;
}

bool HasWaitingMark(const fs::path& path, const std::string& mark) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  return fd && WaitingMark(fd.get()) == mark;
}

// Whether the run that closed a waiting file lives: its folder is there
// and locked.
bool HolderAlive(const std::string& mark) {
  const std::string holder = mark.substr(kTokenLength);
  if (holder.empty() || holder[0] != '/') return true;  // no way to tell: keep it
  const UniqueFd fd(open(holder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return fd && !TryLock(fd.get());
}

bool HasRunMarker(int folderFd) {
  const UniqueFd fd = OpenOwn(folderFd, kRunMarkerName, false);
  if (!fd) return false;
  char text[kRunMarkerText.size() + 1] = {};
  const ssize_t size = pread(fd.get(), text, sizeof text, 0);
  return size == static_cast<ssize_t>(kRunMarkerText.size()) &&
         kRunMarkerText == std::string_view(text, kRunMarkerText.size());
}

// Whether `name` still leads to the open `fd` (nobody swapped it meanwhile).
bool StillNamed(int folderFd, const std::string& name, int fd) {
  struct stat named {}, opened {};
  return fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &opened) == 0 &&
         SameObject(named, opened);
}

void RemoveIfAbandonedOutput(int folderFd, const std::string& name, const std::string& token) {
  const UniqueFd fd = OpenOwn(folderFd, name, false);
  if (!fd) return;
  if (!HasUnfinishedMark(fd.get(), token)) {
    // A complete file that waited for its album when its run died.
    const std::optional<std::string> waiting = WaitingMark(fd.get());
    if (!waiting || HolderAlive(*waiting)) return;
  }
  if (!TryLock(fd.get())) return;
  if (StillNamed(folderFd, name, fd.get())) unlinkat(folderFd, name.c_str(), 0);
}

// The names in a run folder, or nullopt when anything but the marker and
// this user's intermediate files is there.
std::optional<std::vector<std::string>> OwnIntermediates(int runFd) {
  DIR* dir = fdopendir(dup(runFd));
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  bool onlyOurs = true;
  while (const dirent* item = readdir(dir)) {
    const std::string name = item->d_name;
    if (name == "." || name == ".." || name == kRunMarkerName) continue;
    if (!IsIntermediateName(name) || !OpenOwn(runFd, name, false)) onlyOurs = false;
    names.push_back(name);
  }
  closedir(dir);
  if (!onlyOurs) return std::nullopt;
  return names;
}

// A run folder goes only when it is marked as one and holds nothing else; a
// file put in meanwhile keeps it (the folder's removal fails).
void RemoveIfAbandonedRunFolder(int folderFd, const std::string& name) {
  const UniqueFd fd = OpenOwn(folderFd, name, true);
  struct stat info {};
  if (!fd || fstat(fd.get(), &info) != 0 || (info.st_mode & 07777) != kRunFolderMode) return;
  if (!HasRunMarker(fd.get()) || !TryLock(fd.get())) return;
  const auto intermediates = OwnIntermediates(fd.get());
  if (!intermediates) return;
  for (const std::string& file : *intermediates) unlinkat(fd.get(), file.c_str(), 0);
  unlinkat(fd.get(), kRunMarkerName, 0);
  unlinkat(folderFd, name.c_str(), AT_REMOVEDIR);
}

// The first `limit` bytes of `text`, not ending inside a UTF-8 character.
std::string CutAtCharacter(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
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
  const std::string tail = kUnfinishedMark + token + finalPath.extension().string();
  std::string stem = finalPath.stem().string();
  // A stem of one byte at least: a name starting with the mark is no leftover.
  if (stem.size() + tail.size() > kNameMax && tail.size() < kNameMax)
    stem = CutAtCharacter(stem, std::max<size_t>(kNameMax - tail.size(), 1));
  if (stem.empty()) stem = finalPath.stem().string().substr(0, 1);
  fs::path name = finalPath;
  name.replace_filename(stem + tail);
  return name;
}

bool IsUnfinishedName(const std::string& fileName, std::string* token) {
  const std::string_view mark = kUnfinishedMark;
  const size_t at = fileName.rfind(mark);
  if (at == std::string::npos || at == 0) return false;
  const std::string_view rest = std::string_view(fileName).substr(at + mark.size());  // "XXXXXX.ext"
  if (rest.size() < kTokenLength + 2 || !IsToken(rest.substr(0, kTokenLength))) return false;
  // What is left is the real extension: a dot and no further dot.
  const std::string_view extension = rest.substr(kTokenLength);
  if (extension[0] != '.' || extension.find('.', 1) != std::string_view::npos) return false;
  if (token != nullptr) *token = std::string(rest.substr(0, kTokenLength));
  return true;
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
    const std::string name = token();
    const fs::path path = UnfinishedName(finalPath, name);
    UniqueFd fd;
    if (CreateExclusive(path, kOutputMode, fd, reason)) {
      // The mark that lets a later run remove it should this run be killed;
      // where the file system keeps no attributes the file stays unmarked.
      fsetxattr(fd.get(), kUnfinishedAttribute, name.data(), name.size(), XATTR_CREATE);
      return UnfinishedFile(path, finalPath, std::move(fd));
    }
    if (errno != EEXIST) return std::nullopt;
  }
  reason = "cannot create a new file beside " + finalPath.string() + ": every name tried exists";
  return std::nullopt;
}

UnfinishedFile::UnfinishedFile(fs::path path, fs::path finalPath, UniqueFd fd)
    : path_(std::move(path)), final_(std::move(finalPath)), fd_(std::move(fd)) {
  struct stat opened {};
  if (fstat(fd_.get(), &opened) == 0) {
    device_ = opened.st_dev;
    inode_ = opened.st_ino;
  }
}

UnfinishedFile::UnfinishedFile(UnfinishedFile&& other) noexcept
    : path_(std::move(other.path_)),
      final_(std::move(other.final_)),
      fd_(std::move(other.fd_)),
      device_(other.device_),
      inode_(other.inode_),
      closed_(std::exchange(other.closed_, false)),
      waitingMarked_(other.waitingMarked_),
      waitingMark_(std::move(other.waitingMark_)) {}

UnfinishedFile& UnfinishedFile::operator=(UnfinishedFile&& other) noexcept {
  if (this == &other) return *this;
  Discard();
  path_ = std::move(other.path_);
  final_ = std::move(other.final_);
  fd_ = std::move(other.fd_);
  device_ = other.device_;
  inode_ = other.inode_;
  closed_ = std::exchange(other.closed_, false);
  waitingMarked_ = other.waitingMarked_;
  waitingMark_ = std::move(other.waitingMark_);
  return *this;
}

UnfinishedFile::~UnfinishedFile() { Discard(); }

bool UnfinishedFile::StillOurs() const {
  struct stat named {};
  if (lstat(path_.c_str(), &named) != 0 || named.st_dev != device_ || named.st_ino != inode_) return false;
  if (closed_) return !waitingMarked_ || HasWaitingMark(path_, waitingMark_);
  struct stat opened {};
  return fstat(fd_.get(), &opened) == 0 && SameObject(opened, named);
}

void UnfinishedFile::Discard() {
  if (!fd_ && !closed_) return;
  // Only our own file goes, never one somebody put in its place.
  if (StillOurs()) unlink(path_.c_str());
  fd_.Reset();
  closed_ = false;
}

void UnfinishedFile::Close(const fs::path& holder) {
  if (!fd_) return;
  waitingMark_ = RandomToken() + holder.string();
  waitingMarked_ = fsetxattr(fd_.get(), kWaitingAttribute, waitingMark_.data(), waitingMark_.size(), 0) == 0;
  fremovexattr(fd_.get(), kUnfinishedAttribute);
  fd_.Reset();
  closed_ = true;
}

bool UnfinishedFile::Reopen(std::string& reason) {
  UniqueFd fd(open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  struct stat opened {};
  if (!fd || fstat(fd.get(), &opened) != 0 || opened.st_dev != device_ || opened.st_ino != inode_ ||
      (waitingMarked_ && WaitingMark(fd.get()) != waitingMark_) || !TryLock(fd.get())) {
    reason = path_.string() + " was replaced by something else during the conversion";
    return false;
  }
  // Open and locked again: marked as any unfinished file, until the commit.
  std::string token;
  if (IsUnfinishedName(path_.filename().string(), &token))
    fsetxattr(fd.get(), kUnfinishedAttribute, token.data(), token.size(), 0);
  if (waitingMarked_) fremovexattr(fd.get(), kWaitingAttribute);
  fd_ = std::move(fd);
  closed_ = false;
  waitingMarked_ = false;
  return true;
}

bool UnfinishedFile::Commit(bool replacing, std::string& reason) {
  if (closed_ && !Reopen(reason)) return false;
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
  // Complete now: no later run may take it for a leftover.
  fremovexattr(fd_.get(), kUnfinishedAttribute);
  int renamed = 0;
  if (replacing) {
    TakeReplacedMode();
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
    const std::string other = error == EEXIST ? OtherSpelling(final_) : std::string();
    if (!other.empty())
      reason = final_.string() + " is " + other + " on this file system, which does not tell names apart by case; " +
               other + " was kept";
    else if (error == EEXIST) reason = final_.string() + " appeared during the conversion; it was kept";
    else if (error == EISDIR) reason = final_.string() + " is a folder";
    else reason = "cannot rename to " + final_.string() + ": " + SystemText(error);
    return false;
  }
  fd_.Reset();
  return true;
}

// A replaced file of this user's keeps its permission bits (a read-only file
// stays read-only). Set-id and sticky bits never pass on, nor does anything of
// a file another user planted there: the new file keeps the umask's mode.
void UnfinishedFile::TakeReplacedMode() const {
  struct stat old {};
  if (lstat(final_.c_str(), &old) != 0 || !S_ISREG(old.st_mode) || old.st_uid != geteuid()) return;
  fchmod(fd_.get(), old.st_mode & kCarriedModeBits);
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
  PrivateFolder folder(pattern, std::move(fd));
  // The marker tells a later run that this folder is a run's and may go.
  constexpr int kMarkerFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd marker(openat(folder.fd_.get(), kRunMarkerName, kMarkerFlags, 0600));
  const ssize_t written = marker ? write(marker.get(), kRunMarkerText.data(), kRunMarkerText.size()) : -1;
  if (written != static_cast<ssize_t>(kRunMarkerText.size())) {
    reason = "cannot write in " + pattern + ": " + SystemText(written < 0 ? errno : ENOSPC);
    return std::nullopt;  // the new folder goes with `folder`
  }
  return folder;
}

fs::path PrivateFolder::IntermediatePath(size_t index) const {
  return path_ / (kIntermediatePrefix + std::to_string(index + 1) + kIntermediateExtension);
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
  // Name and token of each candidate; an empty token marks a run folder.
  std::vector<std::pair<std::string, std::string>> found;
  while (const dirent* item = readdir(dir)) {
    const std::string name = item->d_name;
    std::string token;
    if (IsUnfinishedName(name, &token)) found.emplace_back(name, token);
    else if (IsRunFolderName(name)) found.emplace_back(name, std::string());
  }
  closedir(dir);
  for (const auto& [name, token] : found) {
    if (token.empty()) RemoveIfAbandonedRunFolder(folderFd.get(), name);
    else RemoveIfAbandonedOutput(folderFd.get(), name, token);
  }
}
