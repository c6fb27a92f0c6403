#pragma once
// A row that is one track of a disc image: the stretch of the image it
// converts and the tags its CUE sheet gives it.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A stretch of a file in sample frames.
struct ImagePiece {
  std::filesystem::path path;
  int64_t startFrame = 0;
  int64_t endFrame = 0;  // one past the last
};

struct ImageTrack {
  int64_t startFrame = 0;  // first sample frame of the track in the image
  int64_t endFrame = 0;    // one past its last
  // The gap before the track where it goes with the track but lies at the
  // end of the file before (a sheet of one FILE per track): decoded first.
  std::optional<ImagePiece> leadIn;
  // The start of the next file that still belongs to the track (its gap
  // kept with the track before it): decoded last.
  std::optional<ImagePiece> tailOut;
  // Tag keys and values from the sheet, laid over the image's own tags.
  std::vector<std::pair<std::string, std::string>> tags;
  std::filesystem::path sheet;  // the .cue file; the image itself for an embedded sheet
};

// The image's own tags that hold for each of its tracks: those of the whole
// disc (album, album artist, date, genre, disc, bar code, comment; the cover
// goes with them). Its title, numbers, artist and gains are the image's as
// one piece and are never a track's.
inline bool IsDiscWideKey(std::string_view key) {
  constexpr std::string_view kDiscKeys[] = {"ALBUM",      "ALBUMARTIST", "DATE",          "GENRE",
                                            "DISCNUMBER", "DISCTOTAL",   "TOTALDISCS",    "BARCODE",
                                            "CATALOGNUMBER", "COMMENT"};
  return std::find(std::begin(kDiscKeys), std::end(kDiscKeys), key) != std::end(kDiscKeys);
}
