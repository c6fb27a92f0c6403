#pragma once
// Copying a finished file's bytes over another, with the system's own reason
// when a write fails: a full disk says "No space left on device", where a
// library copy that comes up short reports only an input/output error.

#include <filesystem>
#include <system_error>

// Writes the whole of `from` over the existing file `to`, which keeps its
// mode and owner. False with `error` set when anything fails.
bool CopyFileContents(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);
