#pragma once
// The CUE sheet a FLAC image carries inside: a CUESHEET Vorbis comment (a
// sheet's text) or a CUESHEET metadata block (track and index offsets in
// sample frames, with ISRCs but no titles). The text is preferred where both
// are there, for its titles.

#include <filesystem>
#include <string>

#include "probe/cue_sheet.h"

// True with the sheet when the file is a FLAC file that carries one, every
// FILE of it pointing at the file itself. False when it carries none, and
// also when the one it carries is broken; `error` then says why.
bool ReadEmbeddedCueSheet(const std::filesystem::path& image, CueSheet& sheet, std::string& error);

// The FLAC CUESHEET block's bytes as a sheet (unitsPerSecond 0); false with
// `error` when they do not hold one. The lead-out track gives no track.
bool ParseFlacCueSheetBlock(const std::string& block, CueSheet& sheet, std::string& error);
