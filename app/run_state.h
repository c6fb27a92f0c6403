#pragma once
// The run state: whether a conversion runs and whether it was asked to stop.

#include <cstdint>

enum class RunState : int16_t {
  Idle = 0,
  Running = 1,
  CancelRequested = 4,
};
