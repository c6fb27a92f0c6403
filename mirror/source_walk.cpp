/*
 * Lists the audio files below a source folder, each with a stamp of its size, time and identity
 * and a stamp of the cover in its folder. The walk handles the files of one folder first and then
 * goes into its subfolders; what it cannot look at goes on a list of unreadable paths and does not
 * end it. Hashing is a separate, later pass that reads only files whose manifest row calls for it.
 * Cover names are ranked the same way for the stamps and for finding the picture to copy.
 */
#include "mirror/source_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "probe/folder_walker.h"

namespace {

// The cover names looked for, best first (compared without case).
constexpr std::array<std::string_view, 10> kCoverNames = {
    "cover.jpg", "cover.jpeg", "cover.png", "folder.jpg", "folder.jpeg",
    "folder.png", "front.jpg", "front.jpeg", "front.png", "albumart.jpg"};

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The unsigned char matters: tolower is undefined for negative values, which the bytes of UTF-8
  // names can be where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

// The rank of `name` among the cover names, or kCoverNames.size().
size_t CoverRank(std::string_view name) {
  const std::string lower = Lower(name);
  return static_cast<size_t>(std::find(kCoverNames.begin(), kCoverNames.end(), lower) - kCoverNames.begin());
}

FileStamp StampOfInfo(const struct stat& info) {
  // Widened to 64 bits before the multiplication; 5 s and 7 ns become 5000000007.
  return {static_cast<int64_t>(info.st_size),
          static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
          static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// A cover's stamp: never 0 (that means "no cover"), different when the
// picture was replaced or renamed.
uint64_t CoverStampOf(const std::string& name, const FileStamp& stamp) {
  // Device and inode are not hashed, so the same picture copied elsewhere with its time kept has
  // the same stamp. The name is the bare file name, so renaming a folder above it changes nothing
  // either.
  const std::array<int64_t, 2> values = {stamp.size, stamp.mtimeNs};
  XXH3_state_t* state = XXH3_createState();
  XXH3_64bits_reset(state);
  XXH3_64bits_update(state, name.data(), name.size());
  XXH3_64bits_update(state, values.data(), sizeof values);
  const uint64_t hash = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  return hash == 0 ? 1 : hash;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

class Walker {
 public:
  explicit Walker(SourceWalk& walk) : walk_(walk) {}

  // The folder open as `fd` (closed here), known as `relative` ("" for the root).
  void Walk(int fd, const std::string& relative) {
    // From here the stream owns `fd` and closes it at the end of the scope. If fdopendir fails the
    // descriptor is still ours, and the error text is taken before the close can change errno.
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
    if (!dir) {
      Unreadable(relative, std::strerror(errno));
      ::close(fd);
      return;
    }
    const int dirFd = fd;
    std::vector<std::string> folders;
    // Subfolders are walked only after this folder was read to its end, so all entries from this
    // index on belong to this folder when the cover stamp is filled in below. Recursing inside the
    // read loop would break that.
    const size_t firstSource = walk_.sources.size();
    uint64_t cover = 0;
    size_t coverRank = kCoverNames.size();
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name.empty() || name[0] == '.') continue;
      const std::string path = relative.empty() ? name : relative + "/" + name;
      struct stat info;
      // Links are not followed, so they are neither folder nor regular file here and are passed
      // over; a link back to a parent cannot make the walk go round in circles.
      if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        Unreadable(path, std::strerror(errno));
        continue;
      }
      if (S_ISDIR(info.st_mode)) {
        folders.push_back(name);
      } else if (S_ISREG(info.st_mode)) {
        if (const size_t rank = CoverRank(name); rank < coverRank) {
          coverRank = rank;
          cover = CoverStampOf(name, StampOfInfo(info));
        }
        if (HasReadableExtension(name)) walk_.sources.push_back({path, StampOfInfo(info), 0, {}, {}, {}});
      }
    }
    for (size_t i = firstSource; i < walk_.sources.size(); ++i) walk_.sources[i].coverStamp = cover;
    std::sort(folders.begin(), folders.end());
    for (const std::string& name : folders) {
      const std::string path = relative.empty() ? name : relative + "/" + name;
      // O_NOFOLLOW keeps to that rule if the folder was swapped for a link since it was read. The
      // parent stays open during the recursion, as its descriptor is needed here, so each level
      // holds one open.
      const int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        Unreadable(path, std::strerror(errno));
        continue;
      }
      Walk(child, path);
    }
  }

 private:
  void Unreadable(const std::string& path, const char* why) { walk_.unreadable.emplace_back(path, why); }
  SourceWalk& walk_;
};

}  // namespace

std::vector<std::string> SourceWalk::UnreadablePaths() const {
  std::vector<std::string> paths;
  for (const auto& entry : unreadable) paths.push_back(entry.first);
  return paths;
}

bool WalkSources(const std::filesystem::path& root, SourceWalk& walk, std::string& reason) {
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    reason = errno == ENOTDIR ? root.string() + " is a file, not a folder"
                              : "cannot read the folder " + root.string() + ": " + std::strerror(errno);
    return false;
  }
  // Cleared only once the root is open, so after a failure the caller's old result is untouched.
  walk = {};
  Walker(walk).Walk(fd, "");
  // The walk puts a folder's files before those of its subfolders and in the order the disk gives
  // them; sorting makes the result the same each time.
  std::sort(walk.sources.begin(), walk.sources.end(),
            [](const SourceSeen& a, const SourceSeen& b) { return a.sourcePath < b.sourcePath; });
  return true;
}

std::filesystem::path FolderCover(const std::filesystem::path& folder) {
  std::filesystem::path best;
  size_t bestRank = kCoverNames.size();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const size_t rank = CoverRank(entry.path().filename().string());
    // The rank is tested first, so only entries with a better cover name are looked at on disk.
    // With no match the returned path is empty.
    if (rank < bestRank && entry.is_regular_file(error)) {
      bestRank = rank;
      best = entry.path();
    }
  }
  return best;
}

void HashChangedSources(const std::filesystem::path& root, const std::vector<OutputRow>& rows, SourceWalk& walk) {
  // The keys point into the strings of `rows`, which must stay unchanged while the map is used. If
  // a source has several rows, the first one counts.
  std::unordered_map<std::string_view, const OutputRow*> bySource;
  for (const OutputRow& row : rows) bySource.emplace(row.sourcePath, &row);
  std::vector<SourceSeen> kept;
  kept.reserve(walk.sources.size());
  for (SourceSeen& source : walk.sources) {
    const auto found = bySource.find(source.sourcePath);
    // A source without a row is not read here; its conversion takes the hashes when they are
    // needed.
    if (found != bySource.end() && NeedsHashes(*found->second, source.stamp)) {
      std::string reason;
      source.hashes = HashContent(root / source.sourcePath, reason);
      if (!source.hashes) {
        walk.unreadable.emplace_back(source.sourcePath, reason);
        // Leaves the source out of `kept`, so it is reported as unreadable only and not classified
        // as a readable source as well.
        continue;
      }
    }
    kept.push_back(std::move(source));
  }
  walk.sources = std::move(kept);
}
