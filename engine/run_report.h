#pragma once
// What a run keeps of its rows' ends for its report: the tally, the
// failures in the order they came, and the playlist of its outputs in list
// order, written once the run is over. Safe from every lane.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/output_path.h"
#include "engine/playlist.h"
#include "engine/run_events.h"
#include "engine/run_request.h"

class RunReport {
 public:
  // `keepGoing`: a failure does not stop the run.
  RunReport(const EntryList& rows, bool keepGoing);

  // Counts how row `entry` ended; `upToDate` for a skip that kept an
  // up-to-date output. True when it stops the run: no new row may start.
  bool Count(const FileEntry& entry, RowResult outcome, const std::string& reason, bool upToDate);
  // A row's output that stays (converted, or up to date) and its playlist line.
  void Keep(size_t index, const std::filesystem::path& output, std::optional<PlaylistItem> item);
  // A row that ended without its output: no playlist line.
  void Drop(size_t index);

  // Writes the playlist `playlist` of the outputs kept, unless it would
  // overwrite a source or an output; what went wrong goes to `events`.
  void WritePlaylistFile(const std::filesystem::path& playlist, RunEvents* events);

  // The tally of the `rows` rows so far; `canceled` marks a cancel that left
  // rows unended.
  RunTally Tally(bool canceled) const;
  std::vector<std::string> Failures() const;

 private:
  const size_t rows_;
  const bool keepGoing_;
  mutable std::mutex mutex_;
  RunTally tally_;
  std::vector<std::string> failures_;
  RunPaths paths_;  // the sources and the outputs kept: no playlist goes over them
  std::vector<std::optional<PlaylistItem>> playlist_;  // by row
};
