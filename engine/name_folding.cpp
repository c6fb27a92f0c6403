/*
 * Finds out whether a folder folds case by creating a probe file there and looking it up in
 * swapped case, and compares names by that answer. FolderNameCase remembers the rule under the
 * folder's absolute, normalized path; PathKey turns it into a spelled or folded key, and SameName
 * compares two such keys. OtherSpelling asks for no rule: it lists the folder and compares folded
 * names.
 */
#include "engine/name_folding.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <QString>
#include <cctype>
#include <memory>
#include <system_error>

#include "engine/unfinished_file.h"

namespace fs = std::filesystem;

namespace {

constexpr long kMsdosMagic = 0x4d44;       // vfat, msdos
constexpr long kExfatMagic = 0x2011BAB0;  // the kernel's exFAT driver

// The nearest folder of `folder` or above it that exists.
fs::path ExistingFolder(fs::path folder) {
  struct stat info {};
  while (!folder.empty() && (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
    // The parent of "/" is "/" itself, so without this stop a failing stat there would loop
    // forever. A relative "a/b" shrinks to "a", then to empty, which becomes ".".
    if (!folder.has_relative_path()) break;
    folder = folder.parent_path();
  }
  return folder.empty() ? fs::path(".") : folder;
}

std::string Swapped(std::string name) {
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    c = static_cast<char>(std::islower(byte) ? std::toupper(byte) : std::tolower(byte));
  }
  return name;
}

NameCase ByFileSystemType(const fs::path& folder) {
  struct statfs info {};
  if (statfs(folder.c_str(), &info) != 0) return NameCase::Exact;
  return info.f_type == kMsdosMagic || info.f_type == kExfatMagic ? NameCase::Folded : NameCase::Exact;
}

}  // namespace

NameCase ProbeNameCase(const fs::path& given) {
  const fs::path folder = ExistingFolder(given);
  // Letters only, in one case, so the other case is surely another spelling.
  std::string token = RandomToken();
  for (char& c : token) c = static_cast<char>(std::isdigit(static_cast<unsigned char>(c)) ? 'q' : std::tolower(c));
  const std::string name = ".zentavo-case-" + token;
  const fs::path probe = folder / name;
  UniqueFd fd;
  std::string ignored;
  // An existing folder that refuses the probe is judged by its type alone, and Exact is the answer
  // when even statfs fails.
  if (!CreateExclusive(probe, 0600, fd, ignored)) return ByFileSystemType(folder);
  struct stat other {};
  // Must run while the probe still exists: ".ZENTAVO-CASE-..." can then only be found if the
  // folder matches it to the lowercase name.
  const bool folded = lstat((folder / Swapped(name)).c_str(), &other) == 0;
  fd.Reset();
  unlink(probe.c_str());
  return folded ? NameCase::Folded : NameCase::Exact;
}

std::string FoldedName(std::string_view name) {
  const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  // Composing first makes "e" plus a combining accent equal to the single accented letter.
  return text.normalized(QString::NormalizationForm_C).toCaseFolded().toStdString();
}

std::string OtherSpelling(const fs::path& path) {
  const std::string wanted = path.filename().string();
  const std::string folded = FoldedName(wanted);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
  if (!listing) return {};
  while (const dirent* entry = readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    // The length bound spares folding names far too long to match: for the 8 bytes of "Song.mp3",
    // anything above 36. The result is copied because the entry belongs to the listing.
    if (name != wanted && name.size() <= 4 * wanted.size() + 4 && FoldedName(name) == folded) return std::string(name);
  }
  return {};
}

NameCase FolderNameCase::For(const fs::path& folder) {
  std::error_code ignored;
  const std::string key = fs::absolute(folder, ignored).lexically_normal().string();
  {
    const std::lock_guard lock(mutex_);
    if (const auto known = rules_.find(key); known != rules_.end()) return known->second;
  }
  // Probed outside the lock: a slow network folder holds up no other lane.
  const NameCase rule = ProbeNameCase(folder);
  const std::lock_guard lock(mutex_);
  // Two lanes may probe the same folder at once; emplace keeps the first rule stored, and both
  // return that one.
  return rules_.emplace(key, rule).first->second;
}

std::string FolderNameCase::PathKey(const fs::path& path) {
  std::error_code ignored;
  const std::string spelled = fs::absolute(path, ignored).lexically_normal().string();
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // The whole path is folded, parent folders included, though only the last folder's rule is
  // asked.
  return For(folder) == NameCase::Folded ? FoldedName(spelled) : spelled;
}

bool FolderNameCase::SameName(const fs::path& a, const fs::path& b) { return PathKey(a) == PathKey(b); }
