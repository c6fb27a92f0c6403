#pragma once
// Turning a CUE sheet into rows: each audio track becomes a stretch of its
// image in sample frames, with the tags the sheet gives it.
//
// A position of CD frames (1/75 s) becomes sample frames at the image's
// rate exactly where the rate is a multiple of 75 (588 per frame at
// 44100 Hz, 640 at 48000 Hz); at other rates it is rounded to the nearest
// sample frame (75 being odd, there is never a tie). Each boundary is one number shared by the track
// that ends there and the one that starts there, so the tracks still join
// without a sample lost or doubled.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "probe/cue_sheet.h"
#include "probe/file_entry.h"

// Where the gap before a track (INDEX 00 to INDEX 01) goes.
enum class GapPlacement : uint8_t {
  PreviousTrack = 0,  // the end of the track before it, as most rippers do
  NextTrack = 1,      // the start of the track it leads into
  LeftOut = 2,        // neither: the gaps (and audio before track 1) are not converted
};

// How sources with a sheet are added.
struct CueChoice {
  bool imagesAsTracks = false;  // an image with a sheet gives its tracks
  GapPlacement gaps = GapPlacement::PreviousTrack;
};

struct TrackRange {
  size_t track = 0;  // index into CueSheet::tracks
  size_t file = 0;   // index into CueSheet::files
  int64_t start = 0;
  int64_t end = 0;   // one past the last sample frame
};

// A sheet position in sample frames at `rate` (see above).
int64_t CueToSampleFrames(int64_t value, uint32_t unitsPerSecond, uint32_t rate);

// The audio tracks' stretches of their files. `fileFrames` holds each
// FILE's length in sample frames. The first track of each file starts at
// the file's start, unless gaps are left out; the last ends at its end.
// False with `error` naming the line of a track that starts at or past the
// end of its file, or that has no length.
bool CutTracks(const CueSheet& sheet, uint32_t rate, const std::vector<int64_t>& fileFrames,
               GapPlacement gaps, std::vector<TrackRange>& ranges, std::string& error);

// The tags the sheet gives track `index` (ALBUM, ALBUMARTIST, ARTIST, TITLE,
// TRACKNUMBER, TRACKTOTAL, ISRC, DATE, GENRE, DISCNUMBER, COMPOSER), only
// those it has.
std::vector<std::pair<std::string, std::string>> SheetTrackTags(const CueSheet& sheet, size_t index);

// The row of each audio track of a resolved sheet: the image's properties,
// "01 - Title" as its name, its own duration. `sheetPath` is kept with each
// row. False with `error` (naming a line where one is to blame) when an
// image cannot be listed or cut, or when `cancel` is set between the
// probes of its files (each distinct file is probed once); then no rows
// are added.
bool MakeTrackRows(const CueSheet& sheet, const std::filesystem::path& sheetPath, GapPlacement gaps,
                   std::vector<std::unique_ptr<FileEntry>>& rows, std::string& error,
                   const std::atomic<bool>* cancel = nullptr);

// The rows of the sheet at `path` (a .cue file).
bool AddCueSheet(const std::filesystem::path& path, GapPlacement gaps,
                 std::vector<std::unique_ptr<FileEntry>>& rows, std::string& error,
                 const std::atomic<bool>* cancel = nullptr);
