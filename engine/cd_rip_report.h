#pragma once
// What a run writes about the audio CDs it read, beside their tracks: a log
// per disc (DISC.log: the drive, its offset, the read mode and per track its
// range, peak, CRCs, AccurateRip result and troubled sectors, closed by a
// checksum over the log) and the disc's CUE sheet (DISC.cue: a FILE per
// track, INDEX 00/01 or PREGAP as the gaps went, titles, FLAGS PRE).

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cdaudio/cd_verification.h"
#include "probe/file_entry.h"

inline constexpr const char* kDiscLogName = "DISC.log";
inline constexpr const char* kDiscCueName = "DISC.cue";

// One CD row of the run.
struct CdRipTrack {
  FileEntry::CdPlace place;
  int32_t start = 0;  // the row's blocks
  uint32_t sectors = 0;
  std::string title;      // its TITLE tag, if any
  std::string performer;  // its ARTIST tag, if any
  CdTrackReport report;
  bool readOk = false;
  std::string failure;           // why reading failed
  std::filesystem::path output;  // empty: not converted
  // A whole-disc image: the tracks it holds; empty for a track's row.
  std::vector<FileEntry::CdPlace> imageTracks;
};

// The disc's facts the log opens with, from its rows.
struct CdRipDisc {
  std::string album;
  std::string performer;
  std::vector<CdRipTrack> tracks;  // in disc order
};

// The log's text, the checksum line last. `when` is the time to name
// ("2027-01-03 18:20:00").
std::string FormatRipLog(const CdRipDisc& disc, std::string_view when);
// The sheet's text; FILE names relative to `folder`.
std::string FormatDiscCue(const CdRipDisc& disc, const std::filesystem::path& folder);

// The log's checksum: SHA-256, in hex, of "Zentavo rip log\n" followed by
// every byte of the log before its checksum line. It tells a log edited or
// damaged after it was written from one as written; anyone who knows this
// can write a new one, as with any checksum kept beside its text.
std::string RipLogChecksum(std::string_view textBeforeChecksumLine);
// True when the log ends with a checksum line that holds for the text before it.
bool RipLogChecksumHolds(std::string_view log);

// Gathers the CD rows as the run's lanes read and end them, then writes
// each disc's log and sheet in the folder of its first output.
class CdRipRecorder {
 public:
  // After the row's first stage, whether it read or failed.
  void Read(std::size_t index, const FileEntry& entry, const CdTrackReport& report, bool ok,
            const std::string& failure);
  // When the row ends: its output, empty when it was not converted.
  void Ended(std::size_t index, const std::filesystem::path& output);
  // Writes the files; returns what to tell the user (written files, or why not).
  std::vector<std::string> Write();

 private:
  struct Row {
    CdRipTrack track;
    std::string album;
    std::string disc;  // which disc: its drive and ids
  };
  std::mutex mutex_;
  std::map<std::size_t, Row> rows_;  // by the run's row index
};
