#pragma once
// Where a stage reports how far its row got, on a per-file scale.

#include <cstdint>

// Per-file scale: the first stage fills 0..500, the second 500..1000.
inline constexpr uint32_t kFileScale = 1000;
inline constexpr uint32_t kFirstStageEnd = 500;

// Called from the stage's own thread as often as the stage likes; the
// receiver decides how often anybody sees it.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void Report(uint32_t position) = 0;
};
