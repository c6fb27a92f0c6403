#pragma once
// Calling one stage directly, with the job the worker would give it: the
// context's intermediate path, target and settings, its run state as the
// cancel flag, and a sink that keeps every reported position.

#include <functional>
#include <mutex>
#include <vector>

#include "app/converter_context.h"
#include "app/row_job.h"

namespace fixture {

class RecordingSink : public ProgressSink {
 public:
  void Report(uint32_t position) override {
    {
      std::lock_guard lock(mutex_);
      positions_.push_back(position);
    }
    if (onReport) onReport(position);
  }
  std::vector<uint32_t> positions() const {
    std::lock_guard lock(mutex_);
    return positions_;
  }
  uint32_t last() const {
    std::lock_guard lock(mutex_);
    return positions_.empty() ? 0 : positions_.back();
  }

  // Called after each report, on the stage's thread (a test may cancel here).
  std::function<void(uint32_t)> onReport;

 private:
  mutable std::mutex mutex_;
  std::vector<uint32_t> positions_;
};

inline RowJob JobFor(ConverterContext& context, FileEntry& entry, ProgressSink* sink = nullptr) {
  RowJob job;
  job.entry = &entry;
  job.intermediatePath = context.tempWavPath;
  job.settings.target = AudioFormatFromCode(context.exportFormat);
  job.settings.aacBitRate = context.aacBitRate;
  job.settings.mp3BitRate = context.mp3BitRate;
  job.settings.oggQuality = context.oggQuality;
  job.settings.opusBitRate = context.opusBitRate;
  job.settings.soundFontPath = context.soundFontPath.Get();
  job.progress = sink;
  job.runState = &context.runState;
  return job;
}

}  // namespace fixture
