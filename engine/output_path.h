#pragma once
// Naming the output file of a row and settling a file that exists already.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/run_events.h"

struct FileEntry;

// folder / name.extension, the extension from the target format. The folder
// is taken as stored; a trailing "/" does no harm.
std::filesystem::path BuildOutputPath(const std::string& outputFolder, const std::string& name,
                                      uint16_t exportFormat);

// The folder a row's output goes to. With `keepFolders`, a file found by
// adding folder F at F/A/B/x.flac goes to <outputFolder>/<name of F>/A/B; a
// file added on its own, or without `keepFolders`, to the output folder
// itself. Never leads outside the output folder.
std::filesystem::path RowOutputFolder(const std::string& outputFolder, const FileEntry& entry, bool keepFolders);
// "<stem> (n)<extension>" beside `path`.
std::filesystem::path NumberedPath(const std::filesystem::path& path, int number);

// The paths one run must never write over: its own sources, and the outputs
// its earlier rows made. A name is compared as written (after resolving the
// folders above it) and, when something is there, as the file itself, so
// links and other spellings of a source are caught too.
class RunPaths {
 public:
  void AddSource(const std::filesystem::path& source);
  void AddOutput(const std::filesystem::path& output);
  // A name a row under way will write: taken until released or added.
  void Reserve(const std::filesystem::path& output);
  void Release(const std::filesystem::path& output);
  bool Taken(const std::filesystem::path& path) const;
  // `wanted` when it is free, else the first free "name (n).ext".
  std::filesystem::path FreeName(const std::filesystem::path& wanted) const;

 private:
  void Add(const std::filesystem::path& path);

  std::set<std::string> names_;
  std::set<std::string> reserved_;
  std::set<std::pair<dev_t, ino_t>> files_;
};

// Creates `folder` with any missing parents, as `mkdir -p` does. False with
// `reason` when it cannot be made or something else is in the way.
bool MakeOutputFolder(const std::filesystem::path& folder, std::string& reason);

enum class ConflictOutcome {
  GoOn,  // nothing there, or the user lets the row replace it
  Skip,  // the user keeps the existing file
  Fail,  // the file system could not say whether something is there
};

// The question about an existing output; Skip when nobody can answer.
using AskOverwriteFn = std::function<OverwriteChoice(const std::filesystem::path& outputPath)>;

// Asks the user (through `ask`) unless a remembered "for all" answer
// applies; every answer becomes the remembered one. `replacing` tells whether
// the row goes on over an existing object; `reason` says why on Fail.
ConflictOutcome SettleConflict(const std::filesystem::path& outputPath, OverwriteChoice& remembered,
                               const AskOverwriteFn& ask, bool& replacing, std::string& reason);
