/*
 * Turns the events of a run into kind and value text pairs that tests can compare. Each handler
 * adds its records under the mutex, releases it, and then calls Notify to pass them to onEvent.
 * One list keeps the whole history for the query methods, while a second holds only what has not
 * been delivered yet. The query methods return copies, so a test can read them while a run is
 * still reporting.
 */
#include "support/recording_events.h"

#include "engine/run_clock.h"
#include "probe/numeric.h"

namespace {
std::string StateNumber(EntryState state) { return std::to_string(static_cast<int>(state)); }
}  // namespace

// The caller must already hold mutex_. Locking here as well would deadlock, since std::mutex is
// not recursive.
void RecordingEvents::Record(const std::string& kind, const std::string& value) {
  events_.emplace_back(kind, value);
  pending_.emplace_back(kind, value);
}

void RecordingEvents::Notify() {
  std::vector<std::pair<std::string, std::string>> pending;
  {
    // Swapping empties pending_ in one step, so a record is delivered once. The callback then runs
    // without the lock and may call the query methods or QueueAnswer. onEvent itself is read
    // unlocked, so set it before other threads report.
    std::lock_guard lock(mutex_);
    pending.swap(pending_);
  }
  if (onEvent)
    for (const auto& [kind, value] : pending) onEvent(kind, value);
}

void RecordingEvents::OnRunStarted(const RunStart& start) {
  {
    std::lock_guard lock(mutex_);
    Record("start", std::to_string(SaturatingTruncate<uint32_t>(start.totalSeconds)) + " " +
                        std::to_string(start.rows));
  }
  Notify();
}

void RecordingEvents::OnRowNamed(const RowNamed& named) {
  {
    std::lock_guard lock(mutex_);
    Record("status", RowNamedText(named));
  }
  Notify();
}

void RecordingEvents::OnRowStarted(const RowStarted& started) {
  {
    std::lock_guard lock(mutex_);
    Record("count", FileCountText(started.number, started.rows));
  }
  Notify();
}

void RecordingEvents::OnRowState(const RowRef& entry, EntryState state) {
  {
    std::lock_guard lock(mutex_);
    // The state is written as its enum value, so expected strings depend on the order of the
    // EntryState enumerators.
    Record("row", entry->name + "=" + StateNumber(state));
  }
  Notify();
}

void RecordingEvents::OnProgress(const ProgressUpdate& update) {
  {
    std::lock_guard lock(mutex_);
    // Counts updates, not lines: an update with two rows adds four records (two rowProgress,
    // total, times) but raises this by one.
    ++progressRecords_;
    // An update without rows keeps the earlier position.
    if (!update.rows.empty()) fileBar_ = update.rows.front().position;
    for (const RowProgress& row : update.rows)
      Record("rowProgress", row.entry->name + "=" + std::to_string(row.position));
    Record("total", std::to_string(update.totalPosition));
    const ClockTexts times = TimeTexts(update.times);
    Record("times", times.elapsed + " " + times.remaining + " " + times.total);
  }
  Notify();
}

void RecordingEvents::OnRowFinished(const RowFinished& finished) {
  {
    std::lock_guard lock(mutex_);
    // A converted row with a reason yields reason, output, total, totalSeconds, row, in that
    // order. Other results leave out output and total.
    const std::string& name = finished.entry->name;
    if (!finished.reason.empty()) Record("reason", name + ": " + finished.reason);
    if (finished.result == RowResult::Converted) {
      Record("output", name + "=" + finished.output.string());
      Record("total", std::to_string(finished.totalPosition));
    }
    // The cast drops the fraction, so 61.8 is recorded as 61.
    Record("totalSeconds", std::to_string(static_cast<int64_t>(finished.totalSeconds)));
    Record("row", name + "=" + StateNumber(FinalState(finished.result)));
  }
  Notify();
}

void RecordingEvents::OnNotice(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    Record("notice", text);
  }
  Notify();
}

void RecordingEvents::OnRunFinished(const RunSummary& summary) {
  {
    std::lock_guard lock(mutex_);
    // The error record comes before the final status, and a run without failures adds none, which
    // leaves Errors() empty.
    if (!summary.failures.empty())
      Record("error", std::string(run_text::kErrorCaption) + ": " + FailuresText(summary.failures));
    Record("status", EndOfRunText(summary.tally));
    Record("endRemaining", TimeTexts(summary.times).remaining);
    // Set under the same lock as the records above, so a callback that receives them already finds
    // runFinished() true.
    runElapsed_ = summary.times.elapsed;
    runFinished_ = true;
  }
  Notify();
}

OverwriteChoice RecordingEvents::AskOverwrite(const std::filesystem::path& outputPath) {
  OverwriteChoice answer = OverwriteChoice::Skip;
  {
    std::lock_guard lock(mutex_);
    questions_.push_back(outputPath);
    Record("question", outputPath.string());
    if (!answers_.empty()) {
      // Taken under the same lock that stores the question, so questions and answers pair up in
      // order even when several threads ask.
      answer = answers_.front();
      answers_.pop_front();
    }
  }
  // The answer is already chosen here: one queued from the callback serves a later question, not
  // this one.
  Notify();
  return answer;
}

void RecordingEvents::QueueAnswer(OverwriteChoice answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}

std::vector<std::string> RecordingEvents::Events() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [kind, value] : events_) out.push_back(kind + ": " + value);
  return out;
}

std::vector<std::string> RecordingEvents::EventsOf(const std::string& kind) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [k, value] : events_)
    if (k == kind) out.push_back(value);
  return out;
}

std::string RecordingEvents::Last(const std::string& kind) const {
  // EventsOf takes the lock itself, so it must not be held here. An empty result can mean no such
  // record or a record with an empty value.
  const auto all = EventsOf(kind);
  return all.empty() ? std::string() : all.back();
}

std::vector<std::filesystem::path> RecordingEvents::Questions() const {
  std::lock_guard lock(mutex_);
  return questions_;
}

std::vector<std::string> RecordingEvents::Errors() const { return EventsOf("error"); }

uint32_t RecordingEvents::fileBar() const {
  std::lock_guard lock(mutex_);
  return fileBar_;
}
bool RecordingEvents::runFinished() const {
  std::lock_guard lock(mutex_);
  return runFinished_;
}
double RecordingEvents::runElapsed() const {
  std::lock_guard lock(mutex_);
  return runElapsed_;
}
size_t RecordingEvents::progressRecords() const {
  std::lock_guard lock(mutex_);
  return progressRecords_;
}
