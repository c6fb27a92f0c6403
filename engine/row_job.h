#pragma once
// One row of a run as the worker keeps it: what its stages get, and the name
// its output takes once complete.

#include <filesystem>

#include "codecs/stage_job.h"

struct RowJob {
  StageJob stage;
  std::filesystem::path outputPath;
};
