#pragma once
// CUE sheets: the text that cuts one disc image (or a few files) into its
// tracks. Read by a parser of the program's own rather than libcue, so that
// the text's encoding is ours to tell, every error names its line, nothing is
// printed, and several sheets can be read at once on different threads.
//
// Positions are kept as the sheet gives them: CD frames of 1/75 s
// (unitsPerSecond 75) for a text sheet, sample frames of the image (0) for a
// FLAC file's binary CUESHEET block. cue_tracks.h turns them into samples.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint32_t kCueFramesPerSecond = 75;
// Sheets are small; anything larger is not one.
inline constexpr uint64_t kMaxCueSheetBytes = 1 << 20;

struct CuePosition {
  int64_t value = 0;   // in the sheet's units
  size_t file = 0;     // index into CueSheet::files
  int line = 0;        // where the sheet gives it
};

struct CueTrack {
  int number = 0;
  bool audio = true;                   // TRACK nn AUDIO; other kinds give no row
  int line = 0;                        // the TRACK line
  std::optional<CuePosition> index00;  // start of the gap before the track
  std::optional<CuePosition> index01;  // start of the track itself
  int64_t pregap = 0;                  // PREGAP/POSTGAP: silence the image does not hold
  int64_t postgap = 0;
  std::string title, performer, songwriter, isrc;
};

struct CueFile {
  std::string name;              // as the sheet writes it (UTF-8)
  std::filesystem::path path;    // resolved beside the sheet; empty until then
  int line = 0;
};

struct CueSheet {
  uint32_t unitsPerSecond = kCueFramesPerSecond;  // 0: sample frames of the image
  std::string title, performer, songwriter, catalog;
  std::string genre, date, comment, discNumber;  // REM lines
  std::vector<CueFile> files;
  std::vector<CueTrack> tracks;
};

// The sheet's bytes as UTF-8: a UTF-8 or UTF-16 (either order) byte-order
// mark decides, else text that is valid UTF-8 is taken as it is, and any
// other text is read as Windows-1252.
std::string CueTextToUtf8(std::string_view bytes);

// Parses a sheet's text (any encoding above). False with `error` naming the
// line ("line 7: INDEX outside a TRACK") when it cannot be used; FILE paths
// are not resolved.
bool ParseCueSheet(std::string_view bytes, CueSheet& sheet, std::string& error);

// Finds each FILE of the sheet beside it (see ResolveCueFile). False with
// `error` naming the line of the first FILE that cannot be found.
bool ResolveCueFiles(const std::filesystem::path& sheetPath, CueSheet& sheet, std::string& error);

// The audio file a FILE line names, looked for in `folder`, the sheet's own:
// the name as written when it stays inside the folder (links included);
// else the same file name right beside the sheet; and when neither exists,
// a file of the same stem with another audio extension ("x.wav" written,
// "x.flac" there). nullopt when none exists; `outside` then says whether the
// name pointed out of the folder (an absolute path, "..", or a link).
std::optional<std::filesystem::path> ResolveCueFile(const std::filesystem::path& folder,
                                                    std::string_view name, bool& outside);

// Reads, parses and resolves the sheet at `path`.
bool ReadCueSheet(const std::filesystem::path& path, CueSheet& sheet, std::string& error);

// Whether the path ends in ".cue" (any case).
bool HasCueExtension(const std::filesystem::path& path);
