#include "engine/library_sync.h"

#include <sys/stat.h>

#include "app/known_folders.h"
#include "engine/freedesktop_trash.h"
#include "engine/name_folding.h"

namespace fs = std::filesystem;

namespace {

bool Later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

// Equal times count as Older, so only an output strictly later than its source passes as up to
// date. A source that is a link is judged by the time of its target.
OutputAge CompareOutputAge(const fs::path& output, const fs::path& source) {
  struct stat out {};
  struct stat in {};
  if (lstat(output.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return OutputAge::Unknown;
  if (stat(source.c_str(), &in) != 0) return OutputAge::Unknown;
  return Later(out.st_mtim, in.st_mtim) ? OutputAge::Newer : OutputAge::Older;
}

bool MoveSourceToTrash(const fs::path& source, const fs::path& output, std::string& reason) {
  struct stat out {};
  struct stat in {};
  if (stat(output.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) {
    reason = "source kept: the output " + output.string() + " is not there";
    return false;
  }
  if (lstat(source.c_str(), &in) != 0) {
    reason = "source kept: cannot look at it";
    return false;
  }
  // stat follows a link: a source that is a link to the output (or the
  // output a hard link to the source) is the same file.
  struct stat followed {};
  if ((out.st_dev == in.st_dev && out.st_ino == in.st_ino) ||
      (stat(source.c_str(), &followed) == 0 && out.st_dev == followed.st_dev &&
       out.st_ino == followed.st_ino)) {
    reason = "source kept: it is the output itself";
    return false;
  }
  // On a case-blind file system (where FUSE may give each spelling an inode
  // of its own) "SONG.mp3" is the output "Song.mp3".
  std::error_code ignored;
  if (FoldedName(fs::absolute(source, ignored).lexically_normal().string()) ==
          FoldedName(fs::absolute(output, ignored).lexically_normal().string()) &&
      ProbeNameCase(output.parent_path()) == NameCase::Folded) {
    reason = "source kept: it is the output itself";
    return false;
  }
  std::string why;
  if (MoveToTrash(source, QueryKnownFolder(KnownFolder::DataHome), why)) return true;
  reason = "source kept: " + why;
  return false;
}
