#pragma once
// Bounded reading of a source file for the header readers: only regular files
// are opened (a folder, pipe or device dropped on the list is not read), and
// every read says whether it got all the bytes it asked for.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// nullptr when the path is not a regular file or cannot be opened for reading.
FileHandle OpenSourceFile(const std::filesystem::path& path);

// The file's length (position after seeking to the end); the position is back
// at the start afterwards. nullopt when seeking fails.
std::optional<uint64_t> SourceLength(std::FILE* file);

// Reads exactly `count` bytes at `offset`; false when fewer were there.
bool ReadAt(std::FILE* file, uint64_t offset, void* buffer, size_t count);

// The length of a regular file without keeping it open; nullopt when it is
// not one or cannot be opened.
std::optional<uint64_t> RegularFileLength(const std::filesystem::path& path);

// The whole file, when it is a regular file of at most `maxBytes` bytes.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path,
                                                  uint64_t maxBytes);
