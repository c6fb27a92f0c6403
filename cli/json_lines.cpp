/*
 * Turns a run's plan, progress and results into compact JSON objects, written one to a line. The
 * view passes each event to the terminal view first, then builds an object from the same data and
 * hands it to the writer, which adds the schema version and puts the line out under a lock. Row
 * numbers take two steps: the plan maps an entry to its row in this run, and the writer maps that
 * row to its place in the whole list. So a share must be announced before the plan is written, and
 * the plan must arrive before any row event.
 */
#include "cli/json_lines.h"

#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include "probe/file_entry.h"

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }
QString PathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Seconds and sizes as JSON numbers; a length that is no number is null.
QJsonValue Number(double value) { return std::isfinite(value) ? QJsonValue(value) : QJsonValue(); }
// A double holds whole numbers exactly up to 2^53; above that the last digits round, so
// 9007199254740993 is written as 9007199254740992.
QJsonValue Bytes(uint64_t bytes) { return QJsonValue(static_cast<double>(bytes)); }

const char* ResultWord(RowResult result) {
  switch (result) {
    case RowResult::Converted: return "converted";
    case RowResult::Skipped: return "skipped";
    case RowResult::Failed: return "failed";
    case RowResult::Canceled: return "canceled";
  }
  // Reached only by a value outside the enumerators; with no default label, a compiler can warn
  // when a new one is not handled.
  return "failed";
}

const char* ActionName(PlannedAction action) {
  switch (action) {
    case PlannedAction::Convert: return "convert";
    case PlannedAction::Overwrite: return "overwrite";
    case PlannedAction::Ask: return "ask";
    case PlannedAction::SkipUpToDate: return "skip-up-to-date";
    case PlannedAction::SkipExists: return "skip-exists";
    // A refused job reads "fail" here, while the totals count it under "refused".
    case PlannedAction::Refuse: return "fail";
  }
  return "fail";
}

// `listRow` is the number already mapped by ListRow; job.row counts within this run only and would
// be wrong for a share.
QJsonObject JobObject(const PlannedJob& job, size_t listRow) {
  QJsonObject object{
      {"event", "plan"},
      {"row", static_cast<double>(listRow)},
      {"source", PathText(job.source->path)},
      {"target", QString::fromLatin1(OutputExtension(job.target).data(),
                                     static_cast<qsizetype>(OutputExtension(job.target).size()))},
      {"output", PathText(job.output)},
      {"wanted", PathText(job.wanted)},
      {"action", ActionName(job.action)},
      {"reason", Text(job.reason)},
      {"estimatedBytes", Bytes(job.estimatedBytes)},
      {"seconds", Number(job.seconds)},
  };
  // Null means no album, which keeps it apart from group 0.
  object["album"] = job.albumGroup ? QJsonValue(static_cast<double>(*job.albumGroup)) : QJsonValue();
  object["copied"] = job.copyReason.empty() ? QJsonValue() : QJsonValue(Text(job.copyReason));
  return object;
}

// `fits` is the caller's verdict on the whole plan; each file system also carries its own, and
// null for "available" when the free space is not known.
QJsonObject TotalsObject(const PlanTotals& totals, bool fits) {
  QJsonArray spaces;
  for (const PlannedSpace& space : totals.spaces) {
    spaces.append(QJsonObject{
        {"folder", PathText(space.folder)},
        {"bytes", Bytes(space.bytes)},
        {"intermediateBytes", Bytes(space.intermediateBytes)},
        {"available", space.available ? Bytes(*space.available) : QJsonValue()},
        {"fits", space.Fits()},
    });
  }
  return QJsonObject{
      {"event", "plan-totals"},
      {"files", static_cast<double>(totals.files)},
      {"toWrite", static_cast<double>(totals.toWrite)},
      {"skipped", static_cast<double>(totals.skipped)},
      {"refused", static_cast<double>(totals.refused)},
      {"seconds", Number(totals.seconds)},
      {"estimatedBytes", Bytes(totals.bytes)},
      {"intermediateBytes", Bytes(totals.intermediateBytes)},
      {"fileSystems", spaces},
      {"fits", fits},
  };
}

// Null as a whole when nothing was measured. Figures that are not measurable lose only the
// integrated loudness; the peaks are still written, and an infinite one becomes null through
// Number.
QJsonValue LoudnessObject(const std::optional<LoudnessFigures>& figures) {
  if (!figures) return QJsonValue();
  return QJsonObject{
      {"integratedLufs", figures->Measurable() ? Number(figures->integratedLufs) : QJsonValue()},
      {"peakDbfs", Number(figures->PeakDbfs())},
      {"truePeak", figures->truePeak},
  };
}

}  // namespace

void JsonLineWriter::Write(QJsonObject object) {
  // Set last, so it replaces any "schema" the caller put in; the object is a copy, and the
  // caller's stays as it was.
  object["schema"] = kJsonSchemaVersion;
  const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
  // Taken after the text is built, so threads wait only for the output itself. It must cover the
  // line, its line break and the flush, or two lines could mix.
  std::lock_guard lock(mutex_);
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), out_);
  std::fputc('\n', out_);
  // Output to a pipe or file is buffered in blocks; without this a reader would see events late.
  std::fflush(out_);
}

void JsonLineWriter::WritePlan(const RunPlan& plan, bool fits) {
  for (const PlannedJob& job : plan.jobs) Write(JobObject(job, ListRow(job.row)));
  Write(TotalsObject(plan.totals, fits));
}

void JsonLineWriter::WriteRunEnd(const RunTally& tally, int exitStatus) {
  Write(QJsonObject{
      {"event", "run-end"},
      {"tally", QJsonObject{
                    {"rows", static_cast<double>(tally.rows)},
                    {"converted", static_cast<double>(tally.converted)},
                    {"skipped", static_cast<double>(tally.skipped)},
                    {"upToDate", static_cast<double>(tally.upToDate)},
                    {"failed", static_cast<double>(tally.failed)},
                    {"canceled", tally.canceled},
                    {"stopped", tally.stopped},
                }},
      {"exitStatus", exitStatus},
  });
}

void JsonLineWriter::WriteShare(const ShardSpec& shard, size_t listSize, const std::string& listId,
                                std::vector<size_t> listRows) {
  // Set without the lock, so this belongs before any other thread writes. With list rows {4, 9},
  // this run's row 1 is written as 9 from here on.
  listRows_ = std::move(listRows);
  Write(QJsonObject{
      {"event", "share"},
      {"index", static_cast<double>(shard.index)},
      {"count", static_cast<double>(shard.count)},
      {"listRows", static_cast<double>(listSize)},
      {"listId", Text(listId)},
  });
}

// `lines` is kept by reference and must outlive the view.
JsonView::JsonView(const ConversionControl& control, OverwritePolicy policy, bool interactive,
                   JsonLineWriter& lines, std::FILE* human)
    : TerminalView(control, policy, interactive, human), lines_(lines) {}

void JsonView::OnPlanned(const RunPlan& plan) {
  TerminalView::OnPlanned(plan);
  // Filled once here and only read afterwards, which is why RowOf takes no lock.
  for (const PlannedJob& job : plan.jobs) rows_.emplace(job.source.get(), job.row);
  lines_.WritePlan(plan, plan.totals.Fits());
}

// Looks entries up by address, not path, so a file listed twice keeps two rows. An entry the plan
// did not hold gives -1.
long JsonView::RowOf(const RowRef& entry) const {
  const auto found = rows_.find(entry.get());
  return found == rows_.end() ? -1 : static_cast<long>(lines_.ListRow(found->second));
}

void JsonView::OnRowStarted(const RowStarted& started) {
  TerminalView::OnRowStarted(started);
  lines_.Write(QJsonObject{
      {"event", "job-start"},
      {"row", static_cast<double>(RowOf(started.entry))},
      {"source", PathText(started.entry->path)},
      {"number", static_cast<double>(started.number)},
      {"rows", static_cast<double>(started.rows)},
  });
}

void JsonView::OnProgress(const ProgressUpdate& update) {
  TerminalView::OnProgress(update);
  {
    // Check and update happen under one lock, so two threads cannot both pass for the same period;
    // it is released before the line is built.
    std::lock_guard lock(progressMutex_);
    const auto now = std::chrono::steady_clock::now();
    // Only the JSON line is dropped, as the terminal view already has the update. After a line at
    // 0 ms, an update at 300 ms is skipped and one at 500 ms is written.
    if (now - lastProgress_ < std::chrono::milliseconds(kJsonProgressPeriodMs)) return;
    lastProgress_ = now;
  }
  QJsonArray jobs;
  for (const RowProgress& row : update.rows)
    jobs.append(QJsonObject{{"row", static_cast<double>(RowOf(row.entry))},
                            {"position", static_cast<double>(row.position)},
                            {"secondsDone", Number(row.secondsDone)}});
  lines_.Write(QJsonObject{
      {"event", "progress"},
      {"jobs", jobs},
      {"secondsDone", static_cast<double>(update.totalPosition)},
      {"totalSeconds", Number(update.totalSeconds)},
      {"elapsed", Number(update.times.elapsed)},
      {"remaining", update.times.remaining ? Number(*update.times.remaining) : QJsonValue()},
  });
}

void JsonView::OnRowFinished(const RowFinished& finished) {
  TerminalView::OnRowFinished(finished);
  const bool converted = finished.result == RowResult::Converted;
  QJsonObject object{
      {"event", "job-end"},
      {"row", static_cast<double>(RowOf(finished.entry))},
      {"source", PathText(finished.entry->path)},
      {"result", ResultWord(finished.result)},
      {"reason", converted ? QString() : Text(finished.reason)},
      {"remarks", Text(finished.remarks)},
      {"output", converted ? QJsonValue(PathText(finished.output)) : QJsonValue()},
      {"bytesWritten", Bytes(finished.bytesWritten)},
      {"decodedSeconds", finished.decodedSeconds ? Number(*finished.decodedSeconds) : QJsonValue()},
      {"loudness", LoudnessObject(finished.loudness)},
  };
  // Null for a row that was not converted, so false inside the object means a converted file
  // without that check.
  object["verify"] = converted ? QJsonValue(QJsonObject{{"readBack", finished.readBack},
                                                        {"pcmCompared", finished.pcmCompared}})
                               : QJsonValue();
  lines_.Write(object);
}
