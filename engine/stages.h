#pragma once
// The two stages of a row. The first turns the source into the intermediate
// WAV file and is chosen by the entry's decoder; the second turns that file
// into the output and is chosen by the target format. Each back-end adds its
// row to these tables.

#include <filesystem>

#include "app/audio_format.h"
#include "probe/file_entry.h"

struct ConverterContext;

using FirstStageFn = bool (*)(FileEntry& entry, ConverterContext& context);
// Writes `target`: the output path itself, or a file beside it when the
// output replaces an existing one.
using SecondStageFn = bool (*)(FileEntry& entry, ConverterContext& context,
                               const std::filesystem::path& target);

struct SecondStage {
  SecondStageFn run = nullptr;
  // Media-layer encoders: the file bar is filled after the stage and the
  // intermediate file is deleted whatever the outcome.
  bool mediaLayer = false;
};

// nullptr when no back-end decodes this kind of source.
FirstStageFn FindFirstStage(SourceDecoder decoder);
// A stage with run == nullptr when no back-end makes this target.
SecondStage FindSecondStage(AudioFormat target);
