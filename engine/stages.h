#pragma once
// The two stages of a row. The first turns the source into the intermediate
// WAV file and is chosen by the entry's decoder; the second turns that file
// into the output and is chosen by the target format. Each back-end adds its
// row to these tables. A stage that fails says why in `reason`, in words a
// user can act on; the worker shows it with the file's name.

#include <filesystem>
#include <functional>
#include <string>

#include "app/audio_format.h"
#include "codecs/stage_job.h"
#include "probe/file_entry.h"

// Writes the job's intermediate file from its entry.
using FirstStageFn = bool (*)(const StageJob& job, std::string& reason);
// Writes `target` from the job's intermediate file: a new file beside the
// output, which the worker gives the output's name once the stage succeeded.
using SecondStageFn = bool (*)(const StageJob& job, const std::filesystem::path& target, std::string& reason);

struct SecondStage {
  SecondStageFn run = nullptr;
  // Media-layer encoders: the file bar is filled after the stage.
  bool mediaLayer = false;
};

// nullptr when no back-end decodes this kind of source.
FirstStageFn FindFirstStage(SourceDecoder decoder);
// A stage with run == nullptr when no back-end makes this target.
SecondStage FindSecondStage(AudioFormat target);

// For tests: `hold` is called on a row's lane before each of its first
// stages, with the row's job, and the row waits until it returns. A test
// holds rows there to act while a run is surely under way, however fast the
// machine. An empty function ends the hold.
void HoldFirstStages(std::function<void(const StageJob& job)> hold);
