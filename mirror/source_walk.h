#pragma once
// The walk of a mirror's source folder: stat only, no file opened. Then the
// hashes of just those sources whose size or time differ from the manifest.

#include <filesystem>
#include <string>
#include <vector>

#include "mirror/change_class.h"
#include "mirror/manifest.h"

struct SourceWalk {
  std::vector<SourceSeen> sources;  // sourcePath, stamp and coverStamp filled; by path
  // Files and folders that could not be looked at: their outputs must be
  // kept, not taken for gone (ClassifyMirror's `unreadable`).
  std::vector<std::pair<std::string, std::string>> unreadable;  // relative path, reason
  std::vector<std::string> UnreadablePaths() const;
};

// Every audio file (by extension) in and below `root`, hidden names and
// links skipped (a linked folder could lead the mirror out of its source).
// A folder's cover image (cover.jpg, folder.png, front.jpg ...) gives its
// sources their coverStamp. False with `reason` when `root` is no folder.
bool WalkSources(const std::filesystem::path& root, SourceWalk& walk, std::string& reason);

// The picture in `folder` a mirror copies beside its outputs, or empty.
std::filesystem::path FolderCover(const std::filesystem::path& folder);

// Hashes the sources whose stamp differs from their row in `rows`. A source
// that cannot be read is moved to `walk.unreadable`.
void HashChangedSources(const std::filesystem::path& root, const std::vector<OutputRow>& rows, SourceWalk& walk);
