#pragma once
// Naming the output file of a row and settling a file that exists already.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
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

// How a name is compared with the others of a run: its folders resolved
// (links and ".." above it), its last part as written, since a link named
// like the output is a name of its own. Every comparison of planned names
// goes through here, so a rule for case-blind file systems fits in one place.
std::string NameKey(const std::filesystem::path& path);

// The paths one run must never write over: its own sources, and the outputs
// its earlier rows will make. A name is compared by its NameKey and, when
// something is there, as the file itself, so links and other spellings of a
// source are caught too. Names are only ever added, so numbering a name
// that many rows share goes on from the last number it gave.
class RunPaths {
 public:
  void AddSource(const std::filesystem::path& source);
  void AddOutput(const std::filesystem::path& output);
  bool Taken(const std::filesystem::path& path) const;
  // `wanted` when it is free, else the first free "name (n).ext".
  std::filesystem::path FreeName(const std::filesystem::path& wanted);

 private:
  void Add(const std::filesystem::path& path);
  std::string Key(const std::filesystem::path& path) const;

  std::set<std::string> names_;
  std::set<std::pair<dev_t, ino_t>> files_;
  // Resolving a folder costs a few system calls; a run has few folders.
  mutable std::unordered_map<std::string, std::string> folders_;
  std::unordered_map<std::string, int> nextNumber_;  // by the wanted name's key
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
