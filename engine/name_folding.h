#pragma once
// Whether a folder tells names apart by case, and names compared the way it
// does.
//
// FAT, exFAT, ext4 folders with the casefold attribute and many network
// shares treat "Song.mp3" and "SONG.mp3" as one file, and a FUSE driver may
// even give each spelling an inode of its own: there only the folded name
// tells that two paths are one file. Folding here is generous (Unicode case
// folding after NFC): two names it calls equal that the file system keeps
// apart cost a " (2)" at worst, while the other way round a file is lost.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

enum class NameCase {
  Exact,   // names differing in case are different files
  Folded,  // they are one file
};

// Asks the file system itself: a private name is made in `folder` and looked
// up in another case. A folder that does not exist yet takes the rule of the
// nearest one above it that does (new folders inherit the casefold
// attribute); one that cannot be written to falls back on its file system's
// type (vfat, exFAT).
NameCase ProbeNameCase(const std::filesystem::path& folder);

// The name as a case-folding file system files it.
std::string FoldedName(std::string_view name);

// Another entry of `path`'s folder that is `path` by case folding but spelled
// differently ("SONG.mp3" for "Song.mp3"); empty when there is none.
std::string OtherSpelling(const std::filesystem::path& path);

// The rule of each folder of one run, each probed once, from any thread.
class FolderNameCase {
 public:
  NameCase For(const std::filesystem::path& folder);
  // A key equal for two paths exactly when they name one file, as far as
  // the names tell: the path as given, folded where its folder folds case.
  std::string PathKey(const std::filesystem::path& path);
  // Whether `a` and `b` are one name in their folder.
  bool SameName(const std::filesystem::path& a, const std::filesystem::path& b);

 private:
  std::mutex mutex_;
  std::map<std::string, NameCase> rules_;
};
