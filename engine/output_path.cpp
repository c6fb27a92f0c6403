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

std::string NameKey(const fs::path& path) {
  std::error_code ignored;
  const fs::path absolute = fs::absolute(path, ignored).lexically_normal();
  fs::path folder = fs::weakly_canonical(absolute.parent_path(), ignored);
  if (folder.empty()) folder = absolute.parent_path();
  return (folder / absolute.filename()).string();
}

namespace {

// Numbers tried before a name counts as unobtainable; a run never has that
// many rows of one name.
constexpr int kMaxNumber = 100000;

}  // namespace

std::string RunPaths::Key(const fs::path& path) const {
  std::error_code ignored;
  const fs::path absolute = fs::absolute(path, ignored).lexically_normal();
  const std::string parent = absolute.parent_path().string();
  auto found = folders_.find(parent);
  if (found == folders_.end()) {
    // NameKey of a name in the folder, less that name.
    const fs::path resolved = fs::path(NameKey(absolute.parent_path() / "x")).parent_path();
    found = folders_.emplace(parent, resolved.string()).first;
  }
  return (fs::path(found->second) / absolute.filename()).string();
}

void RunPaths::Add(const fs::path& path) {
  names_.insert(Key(path));
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) files_.emplace(info.st_dev, info.st_ino);
}

void RunPaths::AddSource(const fs::path& source) { Add(source); }
void RunPaths::AddOutput(const fs::path& output) { Add(output); }

bool RunPaths::Taken(const fs::path& path) const {
  if (names_.count(Key(path)) != 0) return true;
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && files_.count({info.st_dev, info.st_ino}) != 0;
}

fs::path RunPaths::FreeName(const fs::path& wanted) {
  if (!Taken(wanted)) return wanted;
  // Every number below the last one given is still taken: names are never
  // given back.
  int& next = nextNumber_.try_emplace(Key(wanted), 2).first->second;
  for (; next < kMaxNumber; ++next) {
    fs::path candidate = NumberedPath(wanted, next);
    if (!Taken(candidate)) return candidate;
  }
  return wanted;  // the caller's own check refuses it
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
