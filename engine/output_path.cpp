#include "engine/output_path.h"

#include <system_error>

#include "app/audio_format.h"
#include "probe/file_entry.h"

namespace fs = std::filesystem;

fs::path BuildOutputPath(const std::string& outputFolder, const std::string& name, uint16_t exportFormat) {
  std::string file = name;
  file += '.';
  file += OutputExtension(AudioFormatFromCode(exportFormat));
  return fs::path(outputFolder) / fs::path(file);
}

fs::path RowOutputFolder(const std::string& outputFolder, const FileEntry& entry, bool keepFolders) {
  const fs::path folder(outputFolder);
  if (!keepFolders || entry.addedFrom.empty()) return folder;
  // "Music/Album/" and "Music/Album/." both name the folder "Album".
  fs::path from = entry.addedFrom.lexically_normal();
  if (!from.has_filename() && from.has_relative_path()) from = from.parent_path();
  fs::path kept = from.filename();
  for (const fs::path& part : entry.path.parent_path().lexically_normal().lexically_relative(from)) {
    // A path that does not lie below the folder it claims keeps its name only.
    if (part == ".." || part.is_absolute()) return folder / from.filename();
    if (part != ".") kept /= part;
  }
  if (kept.empty() || kept == "..") return folder;  // the root folder has no name
  return folder / kept;
}

ConflictOutcome SettleConflict(const fs::path& outputPath, OverwriteChoice& remembered, ConversionView* view,
                               bool& replacing) {
  replacing = false;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(outputPath, error);
  if (error && status.type() != fs::file_type::not_found) {
    // ENOTDIR and friends mean "nothing there"; anything else (no permission
    // on the folder) leaves the row's fate unknown.
    if (error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory &&
        error != std::errc::filename_too_long)
      return ConflictOutcome::Fail;
  }
  if (!fs::exists(status)) return ConflictOutcome::GoOn;

  if (remembered != OverwriteChoice::SkipAll && remembered != OverwriteChoice::OverwriteAll)
    remembered = view != nullptr ? view->AskOverwrite(outputPath) : OverwriteChoice::Skip;

  if (remembered == OverwriteChoice::Overwrite || remembered == OverwriteChoice::OverwriteAll) {
    replacing = true;
    return ConflictOutcome::GoOn;
  }
  return ConflictOutcome::Skip;
}
