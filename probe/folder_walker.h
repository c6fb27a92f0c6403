#pragma once
// Finding the sources in and below a folder, and saying in words why a path
// could not be added, so that nothing a user asked for vanishes silently.

#include <atomic>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A path that could not be added and the reason, as the user should read it.
struct NotAdded {
  std::filesystem::path path;
  std::string reason;
};

struct FolderWalk {
  std::vector<std::filesystem::path> files;  // ordered by path, component by component
  std::vector<NotAdded> problems;            // folders that could not be read, broken links
  bool cancelled = false;
};

// The extensions (lower case, without the dot) of the files a folder walk
// takes: the kinds the program's readers and the media layer read. Also the
// file chooser's "Audio files" filter.
const std::vector<std::string_view>& ReadableExtensions();

// Whether the file name ends in one of ReadableExtensions, in any case.
bool HasReadableExtension(const std::filesystem::path& path);

// Every file with a readable extension in and below `root`. Hidden files and
// folders (names that begin with ".") are skipped; a symlinked folder is
// followed, but each folder is walked once, so links that loop end there.
// The paths keep the way they were reached (through links too), so each one
// lies lexically below `root`. `cancel`, when given and set, ends the walk
// early with `cancelled` set.
FolderWalk WalkFolder(const std::filesystem::path& root, const std::atomic<bool>* cancel = nullptr);

// Why `path` cannot be listed, in the file system's words where it gave any:
// "no such file", "file name too long", "permission denied", "is a folder",
// "empty file", ..., and "not an audio file this program reads" for a file
// that opens but that no reader or the media layer takes.
std::string WhyNotAdded(const std::filesystem::path& path);

// "1 file could not be added: a.txt (reason)" / "3 files could not be
// added: a (reason), b (reason), c (reason)"; empty when nothing failed.
std::string NotAddedMessage(const std::vector<NotAdded>& problems);

// The file system's reason for `error` (an errno value) in the lower case
// of the program's messages: "no such file", "permission denied", ...
std::string FileSystemReason(int error);

// What went wrong, from an exception thrown while a file was added or
// converted: the file system's reason where it is the file system's.
std::string ExceptionReason(const std::exception& e);

// 1234567 as "1,234,567".
std::string GroupedNumber(size_t value);
