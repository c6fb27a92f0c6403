#pragma once
// The names --files-from reads: one a line, or NUL-separated as
// `find -print0` writes them (names holding line breaks).

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Beyond these a list is refused with an error: no list can exhaust memory.
inline constexpr size_t kMaxFileListBytes = size_t{64} << 20;
inline constexpr size_t kMaxFileListNames = 1'000'000;

// The names in `text`, separated by '\n' (or '\0' with `nulSeparated`);
// a leading byte order mark and a CR before each '\n' are dropped, and so
// are empty entries; nothing else is changed.
std::vector<std::string> SplitFileList(std::string_view text, bool nulSeparated);

// Reads the list from `source` ("-": `standardInput`). nullopt with
// `error` when it cannot be read or passes the limits above.
std::optional<std::vector<std::string>> ReadFileList(const std::string& source, bool nulSeparated,
                                                     std::FILE* standardInput, std::string& error);
