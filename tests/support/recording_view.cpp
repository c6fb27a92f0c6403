/*
 * Stands in for a display by storing each call to the view as a kind and value text pair. Setters
 * update their fields and add a record under one mutex, then call Notify after releasing it, so
 * that onEvent can call back into the view. A few fields also mirror what a real control would
 * hold: bar positions, the range and whether the clock runs. Tests read either those fields or the
 * recorded history, in both cases as copies.
 */
#include "support/recording_view.h"

#include "probe/file_entry.h"

// Needs mutex_ held by the caller and does not lock by itself. The pair goes to the lasting
// history and to the queue that Notify empties.
void RecordingView::Record(const std::string& kind, const std::string& value) {
  events_.emplace_back(kind, value);
  pending_.emplace_back(kind, value);
}

void RecordingView::Notify() {
  std::vector<std::pair<std::string, std::string>> pending;
  {
    std::lock_guard lock(mutex_);
    // Takes the whole queue at once, so a later Notify does not deliver the same records again.
    // The callbacks run after the lock is gone, because a callback that calls a setter or a query
    // would otherwise deadlock.
    pending.swap(pending_);
  }
  if (onEvent)
    for (const auto& [kind, value] : pending) onEvent(kind, value);
}

void RecordingView::SetFileProgress(uint32_t position) {
  {
    std::lock_guard lock(mutex_);
    fileBar_ = position;
    Record("fileBar", std::to_string(position));
  }
  Notify();
}
void RecordingView::SetFilePercentText(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    Record("filePercent", text);
  }
  Notify();
}
void RecordingView::SetTotalRange(uint32_t maximum) {
  {
    std::lock_guard lock(mutex_);
    // Set the range before a position above the initial 1000, or SetTotalProgress will cap that
    // position at the old maximum.
    totalRange_ = maximum;
    Record("totalRange", std::to_string(maximum));
  }
  Notify();
}
void RecordingView::SetTotalProgress(uint32_t position) {
  {
    std::lock_guard lock(mutex_);
    // A progress bar keeps its position inside its range.
    totalBar_ = std::min(position, totalRange_);
    // Records the position as requested, not as capped: with a range of 1000, a call with 1200
    // records 1200 while TotalProgress() returns 1000.
    Record("totalBar", std::to_string(position));
  }
  Notify();
}
uint32_t RecordingView::TotalProgress() const {
  std::lock_guard lock(mutex_);
  return totalBar_;
}
void RecordingView::SetTotalPercentText(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    Record("totalPercent", text);
  }
  Notify();
}
void RecordingView::SetStatusText(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    Record("status", text);
  }
  Notify();
}
void RecordingView::SetFileCountText(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    Record("count", text);
  }
  Notify();
}
void RecordingView::SetConvertButton(const std::string& text, bool enabled) {
  {
    std::lock_guard lock(mutex_);
    // An enabled button records its bare text; a disabled one has the suffix, so a comparison of
    // the text also checks the enabled flag.
    Record("button", text + (enabled ? "" : " (disabled)"));
  }
  Notify();
}
void RecordingView::RepaintRow(const FileEntry& entry) {
  {
    std::lock_guard lock(mutex_);
    // The state is loaded at the time of the call and stored as a number, so later changes to the
    // entry do not alter the record.
    Record("row", entry.name + "=" + std::to_string(static_cast<int>(entry.state.load())));
  }
  Notify();
}
void RecordingView::SetRowReason(const FileEntry& entry, const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    Record("reason", entry.name + ": " + reason);
  }
  Notify();
}
void RecordingView::SetRowProgress(const FileEntry& entry, uint32_t position) {
  {
    std::lock_guard lock(mutex_);
    Record("rowProgress", entry.name + "=" + std::to_string(position));
  }
  Notify();
}
void RecordingView::Notice(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    Record("notice", text);
  }
  Notify();
}
OverwriteChoice RecordingView::AskOverwrite(const std::filesystem::path& outputPath) {
  // Skip stays the answer when the script has run out, so an unexpected question does not block
  // the run.
  OverwriteChoice answer = OverwriteChoice::Skip;
  {
    std::lock_guard lock(mutex_);
    questions_.push_back(outputPath);
    Record("question", outputPath.string());
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
  }
  // Runs before the answer is returned, but after it was taken from the queue. A callback that
  // queues an answer therefore affects the next question.
  Notify();
  return answer;
}
void RecordingView::ShowError(const std::string& text, const std::string& caption) {
  {
    std::lock_guard lock(mutex_);
    // The caption comes first, so Errors() returns strings of the form caption, colon, text.
    Record("error", caption + ": " + text);
  }
  Notify();
}
void RecordingView::StartTimer(TimerId id) {
  {
    std::lock_guard lock(mutex_);
    // Only the clock timer has a flag; other timers leave just their record, with the id as its
    // enum number.
    if (id == TimerId::Clock) clockRunning_ = true;
    Record("timerOn", std::to_string(static_cast<int>(id)));
  }
  Notify();
}
void RecordingView::StopTimer(TimerId id) {
  {
    std::lock_guard lock(mutex_);
    if (id == TimerId::Clock) clockRunning_ = false;
    Record("timerOff", std::to_string(static_cast<int>(id)));
  }
  Notify();
}
void RecordingView::SetTimeTexts(const std::string& elapsed, const std::string& remaining,
                                 const std::string& total) {
  {
    std::lock_guard lock(mutex_);
    Record("times", elapsed + " " + remaining + " " + total);
  }
  Notify();
}

void RecordingView::QueueAnswer(OverwriteChoice answer) {
  // Locked because a test may add answers while the worker's thread is taking one.
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}

std::vector<std::string> RecordingView::Events() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [kind, value] : events_) out.push_back(kind + ": " + value);
  return out;
}

// Matches the kind exactly and returns the values alone, in the order recorded, without the kind
// prefix that Events() adds.
std::vector<std::string> RecordingView::EventsOf(const std::string& kind) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [k, value] : events_)
    if (k == kind) out.push_back(value);
  return out;
}

std::string RecordingView::Last(const std::string& kind) const {
  // Works on the copy from EventsOf, which does the locking. With no record of that kind the
  // result is an empty string.
  const auto all = EventsOf(kind);
  return all.empty() ? std::string() : all.back();
}

std::vector<std::filesystem::path> RecordingView::Questions() const {
  std::lock_guard lock(mutex_);
  return questions_;
}

std::vector<std::string> RecordingView::Errors() const { return EventsOf("error"); }

uint32_t RecordingView::fileBar() const {
  std::lock_guard lock(mutex_);
  return fileBar_;
}
uint32_t RecordingView::totalRange() const {
  std::lock_guard lock(mutex_);
  return totalRange_;
}
// Reflects the latest start or stop of the clock timer, and is false before the first start.
bool RecordingView::clockRunning() const {
  std::lock_guard lock(mutex_);
  return clockRunning_;
}
