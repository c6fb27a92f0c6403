/*
 * Builds the sentences a run shows from paths and counts, without keeping state or touching the
 * disk. EndOfRunText puts the word for how the run ended before the counts from RunCountsText.
 */
#include "engine/run_texts.h"

#include <utility>

namespace fs = std::filesystem;

std::string ConvertingText(const fs::path& source, const fs::path& output) {
  return "Converting " + source.string() + " to " + output.string();
}

std::string FileCountText(size_t row, size_t rows) {
  return std::to_string(row) + " / " + std::to_string(rows);
}

std::string NumberedText(const fs::path& wanted, const fs::path& output) {
  return wanted.filename().string() + " is a source or an earlier output of this run; writing " +
         output.filename().string() + " instead";
}

std::string KeptBesideText(const fs::path& wanted, const fs::path& output) {
  return wanted.filename().string() + " exists and is kept; writing " + output.filename().string() + " beside it";
}

std::string ExistsAndKeptText(const fs::path& output) { return output.string() + " exists and was kept"; }

std::string FailureText(const fs::path& source, const std::string& reason) {
  return source.string() + ": " + reason;
}

std::string RunCountsText(const RunTally& tally) {
  // After a failure the rows left are worth a word; after a cancel the user
  // knows.
  const size_t ended = tally.converted + tally.skipped + tally.failed;
  // With 6 rows, 3 converted and 1 failed, 2 are left. The test against `ended` keeps the unsigned
  // subtraction from wrapping.
  const size_t left = tally.stopped && !tally.canceled && tally.rows > ended ? tally.rows - ended : 0;
  // Skipped must stay first, because the loop finds it by its position to add the up-to-date
  // count.
  const std::pair<size_t, const char*> counts[] = {
      {tally.skipped, " skipped"}, {tally.failed, " failed"}, {left, " not started"}};
  std::string text = std::to_string(tally.converted) + " converted";
  for (const auto& [count, what] : counts) {
    if (count == 0) continue;
    text += ", " + std::to_string(count) + what;
    // `count` is a reference into the array, so its address tells which entry this is, even when
    // two counts are equal.
    if (&count == &counts[0].first && tally.upToDate > 0) text += " (" + std::to_string(tally.upToDate) + " up to date)";
  }
  return text;
}

std::string EndOfRunText(const RunTally& tally) {
  // A cancel outranks a failure when both happened.
  const char* word = tally.canceled ? run_text::kCanceled : tally.stopped ? "stopped" : run_text::kDone;
  return std::string(word) + ": " + RunCountsText(tally);
}

// A skipped row is enough for false; a run of no rows gives true.
bool AllConverted(const RunTally& tally) {
  return !tally.canceled && !tally.stopped && tally.converted == tally.rows;
}
