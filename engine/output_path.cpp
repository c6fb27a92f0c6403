#include "engine/output_path.h"

#include <system_error>

#include "app/audio_format.h"

namespace fs = std::filesystem;

fs::path BuildOutputPath(const std::string& outputFolder, const std::string& name, uint16_t exportFormat) {
  std::string file = name;
  file += '.';
  file += OutputExtension(AudioFormatFromCode(exportFormat));
  return fs::path(outputFolder) / fs::path(file);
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
