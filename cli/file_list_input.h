#pragma once
// The names --files-from reads: one a line, or NUL-separated as
// `find -print0` writes them (names holding line breaks).

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The names in `text`, separated by '\n' (or '\0' with `nulSeparated`);
// empty entries are dropped, nothing else is changed.
std::vector<std::string> SplitFileList(std::string_view text, bool nulSeparated);

// Reads the list from `source` ("-": `standardInput`). nullopt with
// `error` when it cannot be read.
std::optional<std::vector<std::string>> ReadFileList(const std::string& source, bool nulSeparated,
                                                     std::FILE* standardInput, std::string& error);
