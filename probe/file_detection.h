#pragma once
// Adding a source: the entry is made, its kind is told from its name, the
// matching reader or the media probe fills its properties and the derived
// values are worked out. The dialog appends the row for what comes back.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "probe/file_entry.h"


// Which step let a file through detection.
enum class DetectionRoute {
  Refused,       // not to be listed
  Reader,        // a reader of the program's own recognised it
  GeneralCheck,  // only a non-empty regular file; the media layer must read it
};

// The complete entry for `path`, or nullptr when the file is not to be
// listed: it cannot be read, is empty, or is neither recognised by a reader of
// the program (Ogg Vorbis, FLAC, CD track file, MIDI) nor readable
// as audio by the media layer.
std::unique_ptr<FileEntry> AddFile(const std::filesystem::path& path);

// Sets format, bitRateMode and decoder from the file name's last extension
// (any case: .ogg/.oga, .flac, .mid/.midi, .cda) and lets the matching reader
// fill the audio properties. When that reader refuses the file, or the name
// picks none, the first bytes may pick one (Ogg Vorbis, fLaC after an
// optional ID3v2 tag, MThd, a CDDA track file); a file no reader took goes
// through the general check. True when detection lets the file through;
// `route` says how.
bool DetectSource(FileEntry& entry, DetectionRoute* route = nullptr);

// The last path component up to its last dot; the whole component when it
// has no dot, and empty for a name that begins with its only dot.
std::string ExtractBaseName(const std::filesystem::path& path);

// Bit rate (when no reader gave one), data rate and compression from size,
// duration and the PCM properties.
void CompleteDerivedValues(FileEntry& entry);
