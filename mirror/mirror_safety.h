#pragma once
// The rules that keep a mirror from harming what it did not make. Each is
// true when the run may go on, else false with a message that says what is
// wrong and what to do.

#include <filesystem>
#include <string>
#include <unordered_set>

#include "mirror/manifest.h"

// The output folder must be the one the manifest was made in: another file
// system or another folder there (an unmounted card leaves an empty mount
// point) is refused.
bool CheckOutputFileSystem(const MirrorRecord& record, const FileSystemIdentity& now,
                           const std::filesystem::path& outputFolder, std::string& reason);

// The manifest must belong to this source folder; neither folder may lie
// inside the other.
bool CheckSourceFolder(const MirrorRecord& record, const std::filesystem::path& sourceFolder,
                       const std::filesystem::path& outputFolder, std::string& reason);

// An output folder without a manifest must be empty (the lock file aside),
// unless the run adopts what is there.
bool CheckUnlistedOutputFolder(const std::filesystem::path& outputFolder, bool adopt, std::string& reason);

// Only outputs and files the manifest lists are ever removed or replaced.
bool CheckRemoval(const std::unordered_set<std::string>& listed, const std::string& outputPath, std::string& reason);

// Removing more than a tenth of the mirror's outputs needs the user's yes.
bool CheckRemovalShare(size_t removals, size_t outputs, bool confirmed, std::string& reason);
