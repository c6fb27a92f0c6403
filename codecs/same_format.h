#pragma once
// Sources that need no work: a file already in the target's format and
// within the device's limits is copied as it is instead of decoded and
// encoded again, when the user asks for that.

#include <string>

#include "codecs/encoder_settings.h"

struct FileEntry;

// A source copied instead of converted: why, and the format the copy is
// in (named with that format's extension).
struct CopyDecision {
  std::string reason;  // empty: the source is converted
  AudioFormat format = AudioFormat::None;
};

// Whether `source` is copied rather than converted to `encoder`'s target:
// already in the target's format, rate, bits and channels within the limits
// (copySameFormat), or a lossy source kept from another lossy encoding
// (lossyToLossy). Never for a part of a file (a CUE track) or what is no
// file at all (a CD track, a MIDI rendering).
CopyDecision DecideCopy(const FileEntry& source, const EncoderSettings& encoder);
