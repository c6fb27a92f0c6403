#include "cli/terminal_view.h"

#include <cstdio>
#include <iostream>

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

void TerminalView::SetFileProgress(uint32_t position) {
  std::lock_guard lock(mutex_);
  fileBar_ = position;
}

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

void TerminalView::SetStatusText(const std::string&) {}

void TerminalView::SetFileCountText(const std::string& text) {
  std::lock_guard lock(mutex_);
  count_ = text;
}

void TerminalView::RepaintRow(const FileEntry& entry) {
  std::lock_guard lock(mutex_);
  if (entry.state == EntryState::Decoding) currentFile_ = entry.path.string();
  if (entry.state == EntryState::Done)
    PrintLineLocked(entry.path.string() + " -> " + context_.outputPath.string(), true);
}

OverwriteChoice TerminalView::AskOverwrite(const std::filesystem::path& outputPath) {
  std::unique_lock lock(mutex_);
  OverwriteChoice answer = OverwriteChoice::Skip;
  if (policy_ == OverwritePolicy::Overwrite) {
    answer = OverwriteChoice::OverwriteAll;
  } else if (policy_ == OverwritePolicy::Ask && interactive_) {
    ClearBarsLocked();
    std::fprintf(stderr, "%s exists. Overwrite? [y]es, [n]o, [a]ll, n[o]ne: ", outputPath.c_str());
    std::fflush(stderr);
    std::string reply;
    if (!std::getline(std::cin, reply)) reply.clear();
    if (reply == "y" || reply == "yes") answer = OverwriteChoice::Overwrite;
    else if (reply == "a" || reply == "all") answer = OverwriteChoice::OverwriteAll;
    else if (reply == "o" || reply == "none") answer = OverwriteChoice::SkipAll;
  }
  if (answer == OverwriteChoice::Skip || answer == OverwriteChoice::SkipAll) {
    skipped_.push_back(currentFile_);
    PrintLineLocked("skipped " + currentFile_ + ": " + outputPath.string() + " exists", false);
  }
  return answer;
}

void TerminalView::ShowError(const std::string&, const std::string&) {
  std::lock_guard lock(mutex_);
  failedFile_ = currentFile_;
}

void TerminalView::StartTimer(TimerId id) {
  std::lock_guard lock(mutex_);
  (id == TimerId::Clock ? clockOn_ : vorbisOn_) = true;
}

void TerminalView::StopTimer(TimerId id) {
  std::lock_guard lock(mutex_);
  (id == TimerId::Clock ? clockOn_ : vorbisOn_) = false;
}

void TerminalView::SetTimeTexts(const std::string& elapsed, const std::string& remaining, const std::string&) {
  std::lock_guard lock(mutex_);
  times_ = "elapsed " + elapsed + "  remaining " + remaining;
}

bool TerminalView::TimerRunning(TimerId id) const {
  std::lock_guard lock(mutex_);
  return id == TimerId::Clock ? clockOn_ : vorbisOn_;
}

void TerminalView::ClearBarsLocked() {
  if (!barsDrawn_) return;
  std::fputs("\033[2F\033[J", stderr);  // up two lines, clear to the end
  barsDrawn_ = false;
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
  if (currentFile_.empty()) return;
  ClearBarsLocked();
  std::fprintf(stderr, "file  %s %3u%%  %s %s\n", Bar(fileBar_, kFileScale).c_str(), Percent(fileBar_, kFileScale),
               count_.c_str(), std::filesystem::path(currentFile_).filename().c_str());
  std::fprintf(stderr, "total %s %3u%%  %s\n", Bar(totalBar_, totalRange_).c_str(), Percent(totalBar_, totalRange_),
               times_.c_str());
  std::fflush(stderr);
  barsDrawn_ = true;
}

void TerminalView::Finish() {
  std::lock_guard lock(mutex_);
  ClearBarsLocked();
}

std::string TerminalView::FailedFile() const {
  std::lock_guard lock(mutex_);
  return failedFile_;
}

std::vector<std::string> TerminalView::SkippedFiles() const {
  std::lock_guard lock(mutex_);
  return skipped_;
}
