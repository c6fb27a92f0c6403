#pragma once
// A ConversionView that records what the worker shows, answers the overwrite
// question from a script, and needs no display. Safe to call from any thread.

#include <deque>
#include <functional>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/conversion_view.h"

struct FileEntry;

class RecordingView : public ConversionView {
 public:
  void SetFileProgress(uint32_t position) override;
  void SetFilePercentText(const std::string& text) override;
  void SetTotalRange(uint32_t maximum) override;
  void SetTotalProgress(uint32_t position) override;
  uint32_t TotalProgress() const override;
  void SetTotalPercentText(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  void SetFileCountText(const std::string& text) override;
  void SetConvertButton(const std::string& text, bool enabled) override;
  void RepaintRow(const FileEntry& entry) override;
  void SetRowReason(const FileEntry& entry, const std::string& reason) override;
  void SetRowProgress(const FileEntry& entry, uint32_t position) override;
  void Notice(const std::string& text) override;
  OverwriteChoice AskOverwrite(const std::filesystem::path& outputPath) override;
  void ShowError(const std::string& text, const std::string& caption) override;
  void StartTimer(TimerId id) override;
  void StopTimer(TimerId id) override;
  void SetTimeTexts(const std::string& elapsed, const std::string& remaining,
                    const std::string& total) override;

  // Called after every recorded event, outside the lock, on the caller's
  // thread (a test may cancel the run from here).
  std::function<void(const std::string& kind, const std::string& value)> onEvent;

  // Answers for the next overwrite questions, in order; Skip when none is left.
  void QueueAnswer(OverwriteChoice answer);

  // Everything shown, one line per call, e.g. "status: done"; a row's reason
  // as "reason: <name>: <reason>".
  std::vector<std::string> Events() const;
  std::vector<std::string> EventsOf(const std::string& kind) const;
  std::string Last(const std::string& kind) const;
  std::vector<std::filesystem::path> Questions() const;
  std::vector<std::string> Errors() const;
  uint32_t fileBar() const;
  uint32_t totalRange() const;
  bool clockRunning() const;

 private:
  void Record(const std::string& kind, const std::string& value);
  void Notify();

  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::vector<std::pair<std::string, std::string>> pending_;
  std::deque<OverwriteChoice> answers_;
  std::vector<std::filesystem::path> questions_;
  uint32_t fileBar_ = 0;
  uint32_t totalBar_ = 0;
  uint32_t totalRange_ = 1000;
  bool clockRunning_ = false;
};
