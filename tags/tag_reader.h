#pragma once
// Reading the tags a conversion carries over, once per row as it starts.

#include <filesystem>

#include "tags/tag_record.h"

struct FileEntry;

// Every key and picture TagLib finds in the file (its type told by the
// extension, then by the content); an empty record when the file holds none,
// is of a kind TagLib does not know, or cannot be read. Damaged tags give
// whatever part of them could be read. The file is opened read-only.
// What passes the bounds of tags/tag_limits.h is left out, broken UTF-8 is
// repaired, empty values and a value's repeats are dropped, a broadcast
// WAV's bext chunk fills in DATE, ORGANIZATION and COMMENT; record.notices
// says what was left out or repaired.
TagRecord ReadFileTags(const std::filesystem::path& path);

// What a row copies to its output: CD tracks the tags their disc gave them; MIDI files their
// first track's name as TITLE and their copyright notice as COPYRIGHT; other
// sources the tags ReadFileTags finds, less the keys that describe how the
// source itself was encoded (the output names its own encoder).
TagRecord ReadSourceTags(const FileEntry& entry);
