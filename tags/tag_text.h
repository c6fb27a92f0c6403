#pragma once
// Tags as lines of text, KEY=value, for `zentavo-convert --tags`.

#include <string>

#include "tags/tag_record.h"

// The name of an ID3v2 / FLAC picture type ("Front Cover", ...).
std::string PictureTypeName(int type);

// One line per value, keys in order, then one PICTURE line per picture:
// "PICTURE=Front Cover, image/jpeg, 1234 bytes" with the description after a
// comma when it has one; last, one "# note: ..." line per notice (what the
// reader left out or repaired). Line breaks and backslashes inside a value are
// written as \n, \r and \\, so each line stays one line.
std::string FormatTagLines(const TagRecord& tags);
