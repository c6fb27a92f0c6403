#pragma once
// Keeping a converted library in step with its sources: whether an output
// is still up to date, and sending a converted source to the trash.

#include <filesystem>
#include <string>

// An existing output against its source, by time of last change.
enum class OutputAge {
  Unknown,  // no regular file there (a link counts as none), or the source cannot be looked at
  Newer,    // up to date
  Older,    // stale: the source changed since
};
OutputAge CompareOutputAge(const std::filesystem::path& output, const std::filesystem::path& source);

// Moves `source` to the freedesktop.org trash of its file system (with the
// .trashinfo that lets a file manager restore it). Refused, with `reason`,
// when `output` is missing or is the source itself (the same name, a link,
// a hard link): then nothing is moved. False with `reason` when the trash
// refuses it; the source stays where it was.
bool MoveSourceToTrash(const std::filesystem::path& source, const std::filesystem::path& output,
                       std::string& reason);
