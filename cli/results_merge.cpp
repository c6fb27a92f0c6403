/*
 * Joins the results files of a split run into one summary, exit status and playlist. ReadShare
 * turns each file into a Share and puts its rows into a map that the files have in common, keyed
 * by their place in the whole list. CheckShares then makes sure that the shares belong together
 * and are complete. Both report trouble by throwing BadResults, which MergeResults catches before
 * it has printed or written anything. Only after that are the failures listed, the tallies added
 * up and the playlist written.
 */
#include "cli/results_merge.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "cli/json_lines.h"
#include "engine/playlist.h"
#include "engine/run_texts.h"
#include "tags/tag_reader.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMergeOk = 0;
constexpr int kMergeFailed = 1;
constexpr int kMergeUsage = 2;

// What is wrong with the files given: said, and nothing is written.
struct BadResults : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One row of the whole list as the shares told it.
struct MergedRow {
  fs::path source;
  fs::path output;  // as planned
  // The length from the plan line; the playlist uses it when no decoded length came.
  double seconds = 0;
  std::string result;  // of its job-end line; empty: none came
  std::string reason;
  std::optional<double> decodedSeconds;
};

// The index counts from 1. The count, the list's id and its number of rows must agree between
// files for them to be of one run.
struct Share {
  size_t index = 0;
  size_t count = 0;
  size_t listRows = 0;
  std::string listId;
  RunTally tally;
  int exitStatus = 0;
};

// A missing, non-numeric or negative value becomes 0 and a fraction is dropped. A share line
// without an index thus reads as share 0, which CheckShares refuses.
size_t Count(const QJsonValue& value) { return value.isDouble() && value.toDouble() >= 0 ? static_cast<size_t>(value.toDouble()) : 0; }
std::string Text(const QJsonValue& value) { return value.toString().toStdString(); }

// The file's lines as JSON objects of this program's results, each checked
// for its version.
std::vector<QJsonObject> ReadLines(const std::string& file) {
  QFile in(QString::fromStdString(file));
  if (!in.open(QIODevice::ReadOnly)) throw BadResults(file + ": cannot be read: " + in.errorString().toStdString());
  std::vector<QJsonObject> lines;
  size_t number = 0;
  while (!in.atEnd()) {
    const QByteArray line = in.readLine();
    ++number;
    // A writer ends each line with a newline, so a last line without one was cut off, even if what
    // is there happens to parse as JSON.
    const bool whole = line.endsWith('\n');
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!whole || !document.isObject()) {
      // The cut-short message is kept for the end of the file, where running the share again
      // helps; a line that is whole but not an object gets the other message.
      if (!whole && in.atEnd()) throw BadResults(file + ": cut short in line " + std::to_string(number) + "; run its share again");
      throw BadResults(file + ": line " + std::to_string(number) + " is not a results line");
    }
    const QJsonObject object = document.object();
    if (object.value("schema").toInt(-1) != kJsonSchemaVersion)
      throw BadResults(file + ": line " + std::to_string(number) + " is of results version " +
                       std::to_string(object.value("schema").toInt(-1)) + ", this program reads version " +
                       std::to_string(kJsonSchemaVersion));
    lines.push_back(object);
  }
  return lines;
}

// An absent tally object gives zeros and false flags rather than an error.
RunTally TallyOf(const QJsonObject& tally) {
  RunTally counts;
  counts.rows = Count(tally.value("rows"));
  counts.converted = Count(tally.value("converted"));
  counts.skipped = Count(tally.value("skipped"));
  counts.upToDate = Count(tally.value("upToDate"));
  counts.failed = Count(tally.value("failed"));
  counts.canceled = tally.value("canceled").toBool();
  counts.stopped = tally.value("stopped").toBool();
  return counts;
}

// One share's file: its share line, its rows into `rows`, and its end.
Share ReadShare(const std::string& file, std::map<size_t, MergedRow>& rows) {
  const std::vector<QJsonObject> lines = ReadLines(file);
  if (lines.empty() || lines.front().value("event").toString() != "share")
    throw BadResults(file + ": not the results of a share (zentavo-convert --shard I/N --results FILE)");
  const QJsonObject& head = lines.front();
  Share share{Count(head.value("index")), Count(head.value("count")), Count(head.value("listRows")),
              Text(head.value("listId")), {}, 0};
  // The end line has to be the very last one: its tally and exit status are read from there below.
  if (lines.back().value("event").toString() != "run-end")
    throw BadResults(file + ": cut short: share " + std::to_string(share.index) + " did not finish; run it again");
  for (const QJsonObject& line : lines) {
    const QString event = line.value("event").toString();
    const size_t row = Count(line.value("row"));
    if (event == "plan") {
      // Rows count from 0 over the whole list, not over the share, so with 10 rows in the list the
      // highest is 9.
      if (row >= share.listRows) throw BadResults(file + ": a row beyond the list");
      MergedRow& merged = rows[row];
      merged.source = Text(line.value("source"));
      merged.output = Text(line.value("output"));
      merged.seconds = line.value("seconds").toDouble();
    } else if (event == "job-end") {
      // Finds the entry the plan line made, or makes it, so the two lines of a row may come in
      // either order.
      MergedRow& merged = rows[row];
      merged.result = Text(line.value("result"));
      merged.reason = Text(line.value("reason"));
      // Left unset when the line has no number, which keeps "not known" apart from a length of 0.
      if (line.value("decodedSeconds").isDouble()) merged.decodedSeconds = line.value("decodedSeconds").toDouble();
    }
  }
  share.tally = TallyOf(lines.back().value("tally").toObject());
  share.exitStatus = lines.back().value("exitStatus").toInt();
  return share;
}

// Every share of one list, each once.
void CheckShares(const std::vector<Share>& shares, const std::vector<std::string>& files) {
  // The first share is the yardstick for the others, so there must be at least one.
  const Share& first = shares.front();
  std::map<size_t, std::string> byIndex;
  for (size_t i = 0; i < shares.size(); ++i) {
    const Share& share = shares[i];
    if (share.count != first.count || share.listId != first.listId || share.listRows != first.listRows)
      throw BadResults(files[i] + ": the results of another run than " + files[0] + "'s");
    if (share.index < 1 || share.index > share.count)
      throw BadResults(files[i] + ": share " + std::to_string(share.index) + " of " + std::to_string(share.count));
    // emplace leaves an index that is already there alone and returns its entry, so the message
    // can name both files.
    const auto [known, added] = byIndex.emplace(share.index, files[i]);
    if (!added) throw BadResults("share " + std::to_string(share.index) + " twice: " + known->second + " and " + files[i]);
  }
  std::string missing;
  // With shares 1 and 3 of 4 given, the text becomes "2, 4".
  for (size_t index = 1; index <= first.count; ++index)
    if (!byIndex.count(index)) missing += (missing.empty() ? "" : ", ") + std::to_string(index);
  if (!missing.empty())
    throw BadResults("the results of share " + missing + " of " + std::to_string(first.count) + " are missing");
}

// Counts are added; a canceled or stopped share marks the whole run so.
RunTally Joined(const std::vector<Share>& shares) {
  RunTally tally;
  for (const Share& share : shares) {
    tally.rows += share.tally.rows;
    tally.converted += share.tally.converted;
    tally.skipped += share.tally.skipped;
    tally.upToDate += share.tally.upToDate;
    tally.failed += share.tally.failed;
    tally.canceled = tally.canceled || share.tally.canceled;
    tally.stopped = tally.stopped || share.tally.stopped;
  }
  return tally;
}

// A key that is absent and a key without values both give an empty string.
std::string FirstValue(const TagRecord& tags, const char* key) {
  const auto found = tags.fields.find(key);
  return found == tags.fields.end() || found->second.empty() ? std::string() : found->second.front();
}

// The converted and up-to-date outputs, in list order, as a run's playlist lists them.
std::vector<PlaylistItem> PlaylistItems(const std::map<size_t, MergedRow>& rows) {
  // The map is ordered by row number, so the items come out in list order whatever order the files
  // were given in.
  std::vector<PlaylistItem> items;
  for (const auto& [row, merged] : rows) {
    // A skipped row counts as up to date only by its reason text, so that text must stay the same
    // between the program that wrote the results and this one.
    const bool listed = merged.result == "converted" || (merged.result == "skipped" && merged.reason == run_text::kUpToDate);
    if (!listed) continue;
    // Tags come from the source file at the time of the merge; the results files do not supply
    // them.
    const TagRecord tags = ReadFileTags(merged.source);
    const std::string title = FirstValue(tags, "TITLE");
    std::error_code ignored;
    // A relative output is resolved against the current folder of the merge. Without a title tag
    // the source's name without its extension is used, so "01.flac" is listed as "01".
    items.push_back({fs::absolute(merged.output, ignored), merged.decodedSeconds.value_or(merged.seconds),
                     FirstValue(tags, "ARTIST"), title.empty() ? merged.source.stem().string() : title});
  }
  return items;
}

}  // namespace

int MergeResults(const std::vector<std::string>& files, const Settings& settings, std::FILE* out, std::FILE* err) {
  std::vector<Share> shares;
  std::map<size_t, MergedRow> rows;
  try {
    // Rows of a share given twice overwrite each other here, which does no harm because
    // CheckShares then rejects the whole set.
    for (const std::string& file : files) shares.push_back(ReadShare(file, rows));
    CheckShares(shares, files);
  } catch (const BadResults& bad) {
    std::fprintf(err, "zentavo-convert: --merge-results: %s\n", bad.what());
    return kMergeUsage;
  }
  for (const auto& [row, merged] : rows)
    if (merged.result == "failed")
      std::fprintf(out, "failed: %s: %s\n", merged.source.c_str(), merged.reason.c_str());
  const RunTally tally = Joined(shares);
  std::fprintf(out, "%s\n", EndOfRunText(tally).c_str());
  int status = kMergeOk;
  // Any status other than 0 becomes 1, so a share that ended with 2 does not pass for wrong usage
  // of the merge.
  for (const Share& share : shares)
    if (share.exitStatus != kMergeOk) status = kMergeFailed;
  if (settings.writePlaylist && !settings.playlistName.empty()) {
    std::string reason;
    std::error_code ignored;
    const fs::path playlist = fs::absolute(fs::path(settings.outputFolder) / settings.playlistName, ignored);
    if (!WritePlaylist(playlist, PlaylistItems(rows), reason)) {
      std::fprintf(err, "zentavo-convert: playlist not written: %s\n", reason.c_str());
      // The summary is already out by now; a playlist that cannot be written still turns the
      // status into a failure.
      status = kMergeFailed;
    }
  }
  return status;
}
