#include "cli/terminal_view.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>

#include "app/converter_context.h"
#include "engine/progress.h"
#include "probe/file_entry.h"

namespace {

constexpr int kBarWidth = 30;

std::string Bar(uint32_t position, uint32_t range) {
  const uint32_t filled = range == 0 ? 0 : std::min<uint64_t>(uint64_t{position} * kBarWidth / range, kBarWidth);
  return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "]";
}

uint32_t Percent(uint32_t position, uint32_t range) {
  return range == 0 ? 0 : static_cast<uint32_t>(std::min<uint64_t>(uint64_t{position} * 100 / range, 100));
}

}  // namespace

TerminalView::TerminalView(const ConverterContext& context, OverwritePolicy policy, bool interactive,
                           std::FILE* results)
    : context_(context), policy_(policy), interactive_(interactive), results_(results) {}

void TerminalView::SetTotalRange(uint32_t maximum) {
  std::lock_guard lock(mutex_);
  totalRange_ = maximum;
}

void TerminalView::SetTotalProgress(uint32_t position) {
  std::lock_guard lock(mutex_);
  totalBar_ = std::min(position, totalRange_);
}

uint32_t TerminalView::TotalProgress() const {
  std::lock_guard lock(mutex_);
  return totalBar_;
}

void TerminalView::SetStatusText(const std::string& text) {
  std::lock_guard lock(mutex_);
  status_ = text;
}

std::string TerminalView::EndText() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void TerminalView::SetFileCountText(const std::string& text) {
  std::lock_guard lock(mutex_);
  count_ = text;
}

void TerminalView::RepaintRow(const FileEntry& entry) {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(running_.begin(), running_.end(), [&](const auto& r) { return r.first == &entry; });
  const bool underWay = entry.state == EntryState::Decoding || entry.state == EntryState::Encoding;
  if (underWay && found == running_.end()) running_.emplace_back(&entry, 0);
  if (!underWay && found != running_.end()) running_.erase(found);
  if (entry.state == EntryState::Done)
    PrintLineLocked(entry.path.string() + " -> " + outputs_[&entry].string(), true);
  if (entry.state == EntryState::Failed) {
    ++failed_;
    PrintLineLocked("zentavo-convert: cannot convert " + entry.path.string() + ": " + reasons_[&entry], false);
  }
  if (entry.state == EntryState::Skipped) {
    skipped_.push_back(entry.path.string());
    PrintLineLocked("skipped " + entry.path.string() + ": " + reasons_[&entry], false);
  }
}

void TerminalView::SetRowReason(const FileEntry& entry, const std::string& reason) {
  std::lock_guard lock(mutex_);
  reasons_[&entry] = reason;
}

void TerminalView::SetRowProgress(const FileEntry& entry, uint32_t position) {
  std::lock_guard lock(mutex_);
  for (auto& [row, shown] : running_)
    if (row == &entry) shown = position;
}

void TerminalView::SetRowOutput(const FileEntry& entry, const std::filesystem::path& output) {
  std::lock_guard lock(mutex_);
  outputs_[&entry] = output;
}

void TerminalView::Notice(const std::string& text) {
  std::lock_guard lock(mutex_);
  PrintLineLocked("zentavo-convert: " + text, false);
}

namespace {

// One line from the terminal, given up when `stop` turns true (Ctrl-C while
// the question waits). nullopt at the end of input or on a stop.
std::optional<std::string> ReadReply(const std::function<bool()>& stop) {
  constexpr int kPollMs = 100;
  std::string line;
  for (;;) {
    if (stop()) return std::nullopt;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, kPollMs);
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (ready <= 0) continue;
    char c = 0;
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

OverwriteChoice TerminalView::AskOverwrite(const std::filesystem::path& outputPath) {
  std::unique_lock lock(mutex_);
  OverwriteChoice answer = OverwriteChoice::Skip;
  if (policy_ == OverwritePolicy::Overwrite) {
    answer = OverwriteChoice::OverwriteAll;
  } else if (policy_ == OverwritePolicy::Ask && interactive_) {
    ClearBarsLocked();
    std::fprintf(stderr, "%s exists. Overwrite? [y]es, [n]o, [a]ll, n[o]ne: ", outputPath.c_str());
    std::fflush(stderr);
    // The main loop goes on meanwhile (it turns Ctrl-C into a cancel), but
    // draws no bars over the question.
    asking_ = true;
    lock.unlock();
    const std::string reply =
        ReadReply([this] { return context_.runState == RunState::CancelRequested; }).value_or(std::string());
    lock.lock();
    asking_ = false;
    if (reply == "y" || reply == "yes") answer = OverwriteChoice::Overwrite;
    else if (reply == "a" || reply == "all") answer = OverwriteChoice::OverwriteAll;
    else if (reply == "o" || reply == "none") answer = OverwriteChoice::SkipAll;
  }
  return answer;
}

// Each failed row was named as it ended; the box's summary adds nothing here.
void TerminalView::ShowError(const std::string&, const std::string&) {}

void TerminalView::StartTimer(TimerId id) {
  std::lock_guard lock(mutex_);
  if (id == TimerId::Clock) clockOn_ = true;
}

void TerminalView::StopTimer(TimerId id) {
  std::lock_guard lock(mutex_);
  if (id == TimerId::Clock) clockOn_ = false;
}

void TerminalView::SetTimeTexts(const std::string& elapsed, const std::string& remaining, const std::string&) {
  std::lock_guard lock(mutex_);
  times_ = "elapsed " + elapsed + "  remaining " + remaining;
}

bool TerminalView::TimerRunning(TimerId id) const {
  std::lock_guard lock(mutex_);
  return id == TimerId::Clock && clockOn_;
}

void TerminalView::ClearBarsLocked() {
  if (barLines_ == 0) return;
  std::fprintf(stderr, "\033[%dF\033[J", barLines_);  // up to the first bar, clear to the end
  barLines_ = 0;
}

void TerminalView::PrintLineLocked(const std::string& line, bool toResults) {
  ClearBarsLocked();
  std::FILE* stream = toResults ? results_ : stderr;
  std::fprintf(stream, "%s\n", line.c_str());
  std::fflush(stream);
}

void TerminalView::Render() {
  if (!interactive_) return;
  std::lock_guard lock(mutex_);
  if (running_.empty() || asking_) return;
  ClearBarsLocked();
  for (const auto& [row, position] : running_) {
    std::fprintf(stderr, "file  %s %3u%%  %s\n", Bar(position, kFileScale).c_str(), Percent(position, kFileScale),
                 row->path.filename().c_str());
    ++barLines_;
  }
  std::fprintf(stderr, "total %s %3u%%  %s  %s\n", Bar(totalBar_, totalRange_).c_str(),
               Percent(totalBar_, totalRange_), count_.c_str(), times_.c_str());
  ++barLines_;
  std::fflush(stderr);
}

void TerminalView::Finish() {
  std::lock_guard lock(mutex_);
  ClearBarsLocked();
}

size_t TerminalView::FailedCount() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

std::vector<std::string> TerminalView::SkippedFiles() const {
  std::lock_guard lock(mutex_);
  return skipped_;
}
