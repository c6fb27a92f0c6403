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

#include "app/file_name_part.h"  // SafeNamePart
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
// an error gives the file name alone. The last part keeps kNumberRoom bytes
// free for a number. Text between a field without a value and the next
// field goes with the field (and the text before it, when it is its part's
// last field); a part that is left with nothing (or dots) is "_".
std::filesystem::path PatternOutputName(std::string_view pattern, const TagRecord& tags,
                                        const std::string& fileName, const std::string& folderName,
                                        std::string_view extension);
