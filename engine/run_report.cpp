/*
 * Gathers how the rows of a run end and turns that into a tally, a list of failures and a
 * playlist. One mutex guards the state the lanes share, and Tally and Failures return copies, so
 * they can be called while rows are still ending. The playlist has one slot per row from the
 * start, so rows may end in any sequence and still come out in list order.
 */
#include "engine/run_report.h"

#include "engine/run_texts.h"
#include "probe/file_entry.h"

namespace fs = std::filesystem;

RunReport::RunReport(const EntryList& rows, bool keepGoing)
    : rows_(rows.size()), keepGoing_(keepGoing), playlist_(rows.size()) {
  for (const auto& entry : rows) paths_.AddSource(entry->path);
}

bool RunReport::Count(const FileEntry& entry, RowResult outcome, const std::string& reason, bool upToDate) {
  std::lock_guard lock(mutex_);
  switch (outcome) {
    case RowResult::Converted: ++tally_.converted; break;
    case RowResult::Skipped:
      ++tally_.skipped;
      if (upToDate) ++tally_.upToDate;
      break;
    case RowResult::Failed:
      ++tally_.failed;
      failures_.push_back(FailureText(entry.path, reason));
      // Rows under way finish; no new one starts.
      if (keepGoing_) break;
      tally_.stopped = true;
      return true;
    case RowResult::Canceled: tally_.canceled = true; break;
  }
  return false;
}

void RunReport::Keep(size_t index, const fs::path& output, std::optional<PlaylistItem> item) {
  std::lock_guard lock(mutex_);
  paths_.AddOutput(output);
  playlist_[index] = std::move(item);
}

void RunReport::Drop(size_t index) {
  std::lock_guard lock(mutex_);
  playlist_[index].reset();
}

void RunReport::WritePlaylistFile(const fs::path& playlist, RunEvents* events) {
  std::vector<PlaylistItem> items;
  bool taken = false;
  {
    // Only the copying happens under the lock; the file is written after it is released, so no
    // lane waits for the disk.
    std::lock_guard lock(mutex_);
    for (const std::optional<PlaylistItem>& item : playlist_)
      if (item) items.push_back(*item);
    taken = paths_.Taken(playlist);
  }
  if (items.empty()) return;
  std::string reason;
  bool written = false;
  if (taken)
    reason = playlist.string() + " is a source or an output of this run";
  else
    written = WritePlaylist(playlist, items, reason);
  if (!events) return;
  // A playlist that was written can still carry a reason, which is then passed on as a remark.
  if (!written) events->OnNotice("playlist not written: " + reason);
  else if (!reason.empty()) events->OnNotice(playlist.string() + ": " + reason);
}

RunTally RunReport::Tally(bool canceled) const {
  std::lock_guard lock(mutex_);
  RunTally tally = tally_;
  tally.rows = rows_;
  // With 10 rows, 7 converted, 1 skipped and 2 failed make 10 ended, so a late `canceled` is
  // ignored.
  const size_t ended = tally.converted + tally.skipped + tally.failed;
  // A cancel that came after the last row had finished changes nothing.
  if (canceled && ended < rows_) tally.canceled = true;
  return tally;
}

std::vector<std::string> RunReport::Failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}
