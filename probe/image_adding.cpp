#include "probe/image_adding.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "probe/embedded_cue.h"

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> SheetBeside(const fs::path& image) {
  fs::path plain = image;
  plain.replace_extension(".cue");
  fs::path appended = image;
  appended += ".cue";
  for (const fs::path& candidate : {plain, appended}) {
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::unique_ptr<FileEntry>> Refused(const fs::path& path, std::string reason, NotAdded& problem) {
  problem = {path, std::move(reason)};
  return {};
}

}  // namespace

std::optional<CueSheet> SheetOfImage(const fs::path& image, fs::path& sheetPath, std::string& error) {
  error.clear();
  CueSheet sheet;
  if (const auto beside = SheetBeside(image)) {
    sheetPath = *beside;
    if (!ReadCueSheet(*beside, sheet, error)) return std::nullopt;
    return sheet;
  }
  sheetPath = image;
  if (ReadEmbeddedCueSheet(image, sheet, error)) return sheet;
  return std::nullopt;
}

bool ImageHasSheet(const fs::path& image) {
  if (HasCueExtension(image)) return false;
  fs::path sheetPath;
  std::string error;
  return SheetOfImage(image, sheetPath, error).has_value();
}

std::vector<std::unique_ptr<FileEntry>> AddSourceRows(const SourceToAdd& source, const CueChoice& choice,
                                                      NotAdded& problem, const std::atomic<bool>* cancel) {
  std::vector<std::unique_ptr<FileEntry>> rows;
  std::string error;
  if (HasCueExtension(source.path)) {
    if (!AddCueSheet(source.path, choice.gaps, rows, error, cancel)) return Refused(source.path, error, problem);
  } else if (choice.imagesAsTracks) {
    fs::path sheetPath;
    if (const auto sheet = SheetOfImage(source.path, sheetPath, error)) {
      if (!MakeTrackRows(*sheet, sheetPath, choice.gaps, rows, error, cancel)) {
        return Refused(sheetPath, error, problem);
      }
    } else if (!error.empty()) {
      return Refused(sheetPath, error, problem);
    }
  }
  if (rows.empty()) {
    if (auto entry = AddPath(source, problem)) rows.push_back(std::move(entry));
    return rows;
  }
  for (auto& row : rows) row->addedFrom = source.addedFrom;
  return rows;
}

void DropImagesOfSheets(std::vector<fs::path>& files) {
  std::set<fs::path> cut;
  for (const fs::path& file : files) {
    CueSheet sheet;
    std::string error;
    if (!HasCueExtension(file) || !ReadCueSheet(file, sheet, error)) continue;
    for (const CueFile& image : sheet.files) cut.insert(image.path.lexically_normal());
  }
  if (cut.empty()) return;
  std::erase_if(files, [&](const fs::path& file) { return cut.count(file.lexically_normal()) != 0; });
}
