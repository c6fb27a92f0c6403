#pragma once
// Sources that need no work: a file already in the target's format and
// within the device's limits is copied as it is instead of decoded and
// encoded again, when the user asks for that.

#include <string>

#include "codecs/encoder_settings.h"

struct FileEntry;

// Why `source` is copied rather than converted to `encoder`'s target
// ("already FLAC within the limits"); empty when it is converted: the
// choice is off, the format or its shape differs, or the row is a part of
// a file (a CUE track) or no file at all (a CD track, a MIDI rendering).
std::string SameFormatCopyReason(const FileEntry& source, const EncoderSettings& encoder);
