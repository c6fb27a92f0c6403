#include "cli/terminal_view.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>

#include "engine/conversion_control.h"
#include "engine/progress.h"
#include "engine/run_clock.h"
#include "probe/numeric.h"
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

std::string HexByte(const char* prefix, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  return std::string(prefix) + kDigits[byte >> 4] + kDigits[byte & 0xf];
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  constexpr unsigned char kDelete = 0x7f;
  constexpr unsigned char kC1Lead = 0xc2;  // UTF-8 of U+0080..U+009F: C2 80..C2 9F
  constexpr unsigned char kC1First = 0x80;
  constexpr unsigned char kC1Last = 0x9f;
  std::string safe;
  safe.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const bool control = (byte < 0x20 && byte != '\n' && byte != '\t') || byte == kDelete;
    if (byte == kC1Lead && next >= kC1First && next <= kC1Last) {
      safe += HexByte("\\u00", next);
      ++i;
    } else if (control) {
      safe += HexByte("\\x", byte);
    } else {
      safe += static_cast<char>(byte);
    }
  }
  return safe;
}

std::string ForStream(std::FILE* stream, std::string_view text) {
  if (isatty(fileno(stream)) == 0) return std::string(text);
  return EscapeControls(text);
}

TerminalView::TerminalView(const ConversionControl& control, OverwritePolicy policy, bool interactive,
                           std::FILE* results)
    : control_(control), policy_(policy), interactive_(interactive), results_(results) {}

void TerminalView::OnRunStarted(const RunStart& start) {
  std::lock_guard lock(mutex_);
  totalRange_ = SaturatingTruncate<uint32_t>(start.totalSeconds);
  totalBar_ = 0;
}

void TerminalView::OnRowStarted(const RowStarted& started) {
  std::lock_guard lock(mutex_);
  count_ = FileCountText(started.number, started.rows);
}

void TerminalView::OnRowState(const RowRef& entry, EntryState /*state*/) {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(running_.begin(), running_.end(), [&](const auto& r) { return r.first == entry; });
  if (found == running_.end()) running_.emplace_back(entry, 0);
}

void TerminalView::OnProgress(const ProgressUpdate& update) {
  std::lock_guard lock(mutex_);
  for (const RowProgress& row : update.rows)
    for (auto& [entry, shown] : running_)
      if (entry == row.entry) shown = row.position;
  totalRange_ = SaturatingTruncate<uint32_t>(update.totalSeconds);  // failed and skipped rows leave it
  totalBar_ = std::min(update.totalPosition, totalRange_);
  const ClockTexts times = TimeTexts(update.times);
  times_ = "elapsed " + times.elapsed + "  remaining " + times.remaining;
}

std::vector<std::string> RowNotes(const std::string& source, std::string_view remarks) {
  // A row's remarks come joined; a note that names its file keeps that name
  // rather than getting it twice.
  constexpr std::string_view kSeparator = "; ";
  const std::string named = source + ": ";
  std::vector<std::string> notes;
  while (!remarks.empty()) {
    const size_t end = remarks.find(kSeparator);
    const std::string_view note = remarks.substr(0, end);
    if (!note.empty()) notes.push_back(note.starts_with(named) ? std::string(note) : named + std::string(note));
    if (end == std::string_view::npos) break;
    remarks.remove_prefix(end + kSeparator.size());
  }
  return notes;
}

void TerminalView::OnRowFinished(const RowFinished& finished) {
  std::lock_guard lock(mutex_);
  const FileEntry& entry = *finished.entry;
  std::erase_if(running_, [&](const auto& r) { return r.first == finished.entry; });
  totalRange_ = SaturatingTruncate<uint32_t>(finished.totalSeconds);
  totalBar_ = std::min(finished.totalPosition, totalRange_);
  switch (finished.result) {
    case RowResult::Converted:
      PrintLineLocked(entry.path.string() + " -> " + finished.output.string(), true);
      // What the output lacks or what was done to it, after the row it belongs to.
      for (const std::string& note : RowNotes(entry.path.string(), finished.remarks))
        PrintLineLocked("zentavo-convert: " + note, false);
      break;
    case RowResult::Failed:
      ++failed_;
      PrintLineLocked("zentavo-convert: cannot convert " + entry.path.string() + ": " + finished.reason, false);
      break;
    case RowResult::Skipped:
      skipped_.push_back(entry.path.string());
      PrintLineLocked("skipped " + entry.path.string() + ": " + finished.reason, false);
      break;
    case RowResult::Canceled: break;
  }
}

void TerminalView::OnRunFinished(const RunSummary& summary) {
  std::lock_guard lock(mutex_);
  endText_ = EndOfRunText(summary.tally);
  tally_ = summary.tally;
}

RunTally TerminalView::Tally() const {
  std::lock_guard lock(mutex_);
  return tally_;
}

std::string TerminalView::EndText() const {
  std::lock_guard lock(mutex_);
  return endText_;
}

void TerminalView::PrintDiagnostic(const std::string& line) {
  std::lock_guard lock(mutex_);
  PrintLineLocked(line, false);
}

void TerminalView::OnNotice(const std::string& text) {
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
    std::fprintf(stderr, "%s exists. Overwrite? [y]es, [n]o, [a]ll, n[o]ne: ", EscapeControls(outputPath.native()).c_str());
    std::fflush(stderr);
    // The main loop goes on meanwhile (it turns Ctrl-C into a cancel), but
    // draws no bars over the question.
    asking_ = true;
    lock.unlock();
    const std::string reply =
        ReadReply([this] { return control_.State() == RunState::CancelRequested; }).value_or(std::string());
    lock.lock();
    asking_ = false;
    if (reply == "y" || reply == "yes") answer = OverwriteChoice::Overwrite;
    else if (reply == "a" || reply == "all") answer = OverwriteChoice::OverwriteAll;
    else if (reply == "o" || reply == "none") answer = OverwriteChoice::SkipAll;
  }
  return answer;
}

void TerminalView::ClearBarsLocked() {
  if (barLines_ == 0) return;
  std::fprintf(stderr, "\033[%dF\033[J", barLines_);  // up to the first bar, clear to the end
  barLines_ = 0;
}

void TerminalView::PrintLineLocked(const std::string& line, bool toResults) {
  ClearBarsLocked();
  std::FILE* stream = toResults ? results_ : stderr;
  std::fprintf(stream, "%s\n", ForStream(stream, line).c_str());
  std::fflush(stream);
}

void TerminalView::Render() {
  if (!interactive_) return;
  std::lock_guard lock(mutex_);
  if (running_.empty() || asking_) return;
  ClearBarsLocked();
  for (const auto& [row, position] : running_) {
    std::fprintf(stderr, "file  %s %3u%%  %s\n", Bar(position, kFileScale).c_str(), Percent(position, kFileScale),
                 EscapeControls(row->path.filename().native()).c_str());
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
