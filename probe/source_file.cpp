/*
 * Opens, measures and reads files through stdio, reporting failed opens, seeks and reads as a null
 * handle, nullopt or false. Both path-based helpers go through OpenSourceFile and SourceLength,
 * and their handle closes the file on whichever return is taken.
 */
#include "probe/source_file.h"

namespace fs = std::filesystem;

FileHandle OpenSourceFile(const fs::path& path) {
  // Opening a named pipe would block the user-interface thread, and a folder
  // opens but cannot be read: only regular files are sources.
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return nullptr;
  // The "e" is glibc's close-on-exec flag: a program started meanwhile does not inherit the
  // descriptor.
  return FileHandle(std::fopen(path.c_str(), "rbe"));
}

std::optional<uint64_t> SourceLength(std::FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return std::nullopt;
  const off_t end = ftello(file);
  if (end < 0 || fseeko(file, 0, SEEK_SET) != 0) return std::nullopt;
  return static_cast<uint64_t>(end);
}

bool ReadAt(std::FILE* file, uint64_t offset, void* buffer, size_t count) {
  // A larger offset would turn negative in the signed cast below.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(buffer, 1, count, file) == count;
}

std::optional<uint64_t> RegularFileLength(const fs::path& path) {
  FileHandle file = OpenSourceFile(path);
  if (!file) return std::nullopt;
  return SourceLength(file.get());
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const fs::path& path, uint64_t maxBytes) {
  FileHandle file = OpenSourceFile(path);
  if (!file) return std::nullopt;
  const std::optional<uint64_t> length = SourceLength(file.get());
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (!length || *length > maxBytes) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(*length));
  // An empty file yields an empty vector, not nullopt; one that shrank since it was measured fails
  // as a whole.
  if (!bytes.empty() && !ReadAt(file.get(), 0, bytes.data(), bytes.size())) return std::nullopt;
  return bytes;
}
