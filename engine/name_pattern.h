#pragma once
// Output names made from a source's tags: "{artist}/{album}/{track:02} - {title}".
//
// A slash in the pattern makes a folder below the output folder; a slash in
// a tag does not (it is replaced like any character the file systems of
// phones and USB sticks refuse). Every part of the name is made safe for
// FAT, exFAT and NTFS on its own and cut to 255 bytes at a character's
// start, and no part can lead above the output folder.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tags/tag_record.h"

// The fields a pattern may name, in the order the help lists them.
const std::vector<std::string_view>& NameFields();

// The patterns offered in Options, most common first.
const std::vector<std::string_view>& OfferedNamePatterns();

// Empty when `pattern` can be used, else why not ("unknown field {artst}").
std::string NamePatternError(std::string_view pattern);

// The output's path below the output folder, its extension (no dot) added
// to the last part: relative, never empty, no part "." or "..", none longer
// than 255 bytes. `fileName` is the source's name without folder and
// extension; `folderName` the name of the folder it lies in. A pattern with
// an error gives the file name alone.
std::filesystem::path PatternOutputName(std::string_view pattern, const TagRecord& tags,
                                        const std::string& fileName, const std::string& folderName,
                                        std::string_view extension);

// `text` made into one part of a name: the characters FAT, exFAT and NTFS
// refuse replaced, no trailing dots or spaces, no device name ("CON"), at
// most `maxBytes` bytes cut at a UTF-8 character's start; "_" when nothing
// is left.
std::string SafeNamePart(std::string_view text, size_t maxBytes);
