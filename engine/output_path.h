#pragma once
// Naming the output file of a row and settling a file that exists already.

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/conversion_view.h"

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

enum class ConflictOutcome {
  GoOn,  // nothing there, or the user lets the row replace it
  Skip,  // the user keeps the existing file
  Fail,  // the file system could not say whether something is there
};

// Asks the user (through the view) unless a remembered "for all" answer
// applies; every answer becomes the remembered one. `replacing` tells whether
// the row goes on over an existing object.
ConflictOutcome SettleConflict(const std::filesystem::path& outputPath, OverwriteChoice& remembered,
                               ConversionView* view, bool& replacing);
