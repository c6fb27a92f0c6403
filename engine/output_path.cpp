#include "engine/output_path.h"

#include <sys/stat.h>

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

fs::path NumberedPath(const fs::path& path, int number) {
  fs::path numbered = path;
  numbered.replace_filename(path.stem().string() + " (" + std::to_string(number) + ")" +
                            path.extension().string());
  return numbered;
}

namespace {

// The name with its folders resolved (links and ".." above it), the last
// part as written: a link named like the output is a name of its own.
std::string Spelling(const fs::path& path) {
  std::error_code ignored;
  const fs::path absolute = fs::absolute(path, ignored).lexically_normal();
  fs::path folder = fs::weakly_canonical(absolute.parent_path(), ignored);
  if (folder.empty()) folder = absolute.parent_path();
  return (folder / absolute.filename()).string();
}

// Numbers tried before a name counts as unobtainable; a run never has that
// many rows of one name.
constexpr int kMaxNumber = 100000;

}  // namespace

void RunPaths::Add(const fs::path& path) {
  names_.insert(Spelling(path));
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) files_.emplace(info.st_dev, info.st_ino);
}

void RunPaths::AddSource(const fs::path& source) { Add(source); }
void RunPaths::AddOutput(const fs::path& output) {
  Add(output);
  reserved_.erase(Spelling(output));
}
void RunPaths::Reserve(const fs::path& output) { reserved_.insert(Spelling(output)); }
void RunPaths::Release(const fs::path& output) { reserved_.erase(Spelling(output)); }

bool RunPaths::Taken(const fs::path& path) const {
  const std::string spelling = Spelling(path);
  if (names_.count(spelling) != 0 || reserved_.count(spelling) != 0) return true;
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && files_.count({info.st_dev, info.st_ino}) != 0;
}

fs::path RunPaths::FreeName(const fs::path& wanted) const {
  if (!Taken(wanted)) return wanted;
  for (int number = 2; number < kMaxNumber; ++number) {
    fs::path candidate = NumberedPath(wanted, number);
    if (!Taken(candidate)) return candidate;
  }
  return wanted;  // the worker's own check refuses it
}

bool MakeOutputFolder(const fs::path& folder, std::string& reason) {
  std::error_code error;
  if (fs::is_directory(folder, error)) return true;
  fs::create_directories(folder, error);
  std::error_code again;
  if (fs::is_directory(folder, again)) return true;
  // create_directories says little when a file stands in the way.
  if (!error) error = std::make_error_code(std::errc::not_a_directory);
  reason = "cannot create output folder " + folder.string() + ": " + error.message();
  return false;
}

ConflictOutcome SettleConflict(const fs::path& outputPath, OverwriteChoice& remembered, const AskOverwriteFn& ask,
                               bool& replacing, std::string& reason) {
  replacing = false;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(outputPath, error);
  if (error && status.type() != fs::file_type::not_found) {
    // ENOTDIR and friends mean "nothing there"; anything else (no permission
    // on the folder) leaves the row's fate unknown.
    if (error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory &&
        error != std::errc::filename_too_long) {
      reason = "cannot look at " + outputPath.string() + ": " + error.message();
      return ConflictOutcome::Fail;
    }
  }
  if (!fs::exists(status)) return ConflictOutcome::GoOn;

  if (remembered != OverwriteChoice::SkipAll && remembered != OverwriteChoice::OverwriteAll)
    remembered = ask ? ask(outputPath) : OverwriteChoice::Skip;

  if (remembered == OverwriteChoice::Overwrite || remembered == OverwriteChoice::OverwriteAll) {
    replacing = true;
    return ConflictOutcome::GoOn;
  }
  return ConflictOutcome::Skip;
}
