#pragma once
// The copy to a WAV target while the first stage still writes the
// intermediate file: the bytes follow the writer, and once it is done the
// header it patched at the end is copied again.

#include <atomic>
#include <filesystem>
#include <system_error>

#include "app/run_state.h"

class GrowingFile;

enum class FollowedCopy {
  Copied,   // `to` holds the whole file
  Stopped,  // the writer failed or the run is being cancelled
  Failed,   // `error` says why
};

// Writes `from`, as `growing` says it grows, over the existing file `to`,
// which keeps its mode and owner.
FollowedCopy CopyGrowingFile(const std::filesystem::path& from, GrowingFile& growing,
                             const std::atomic<RunState>* runState, const std::filesystem::path& to,
                             std::error_code& error);
