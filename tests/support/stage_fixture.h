#pragma once
// Calling one stage directly, with the job the run would give it: an
// intermediate path, a target and its settings, a SoundFont, a cancel flag
// of the test's own, and a sink that keeps every reported position.

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "app/settings.h"
#include "codecs/stage_job.h"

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

// What a stage test sets before it calls a stage: the defaults of a new
// user's settings.
struct StageSetup {
  std::filesystem::path intermediatePath;
  EncoderSettings encoder{.target = AudioFormatFromCode(kDefaultExportFormat),
                          .aacBitRate = kDefaultAacBitRate,
                          .mp3BitRate = kDefaultMp3BitRate,
                          .mp3Vbr = kDefaultMp3Vbr,
                          .mp3VbrStep = kDefaultMp3VbrStep,
                          .oggQuality = kDefaultOggQuality,
                          .opusBitRate = kDefaultOpusBitRate};
  std::string soundFontPath;
  std::atomic<RunState> runState{RunState::Running};
};

inline StageJob JobFor(StageSetup& setup, const FileEntry& entry, ProgressSink* sink = nullptr) {
  StageJob job;
  job.entry = &entry;
  job.intermediatePath = setup.intermediatePath;
  job.encoder = setup.encoder;
  job.soundFontPath = setup.soundFontPath;
  job.progress = sink;
  job.runState = &setup.runState;
  return job;
}

}  // namespace fixture
