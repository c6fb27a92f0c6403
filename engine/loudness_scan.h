#pragma once
// Measuring files without converting them: each row's first stage runs into
// an intermediate file of its own (removed at once) with a meter on its PCM,
// then the albums are measured over their rows' meters.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "codecs/loudness_meter.h"
#include "engine/run_request.h"

struct LoudnessLine {
  std::string name;  // the file's path, or the album's name
  std::optional<LoudnessFigures> figures;
  std::string error;  // why there are no figures (a file that cannot be decoded)
};

struct LoudnessScan {
  std::vector<LoudnessLine> files;   // in the rows' order
  std::vector<LoudnessLine> albums;  // in the order of their first rows
};

// `intermediateFolder`: where the scan makes its private folder;
// `soundFontPath`: what MIDI sources are rendered with. `state` (may be
// null): CancelRequested stops the scan after the current file.
LoudnessScan ScanLoudness(const EntryList& rows, bool albumByFolder, const std::filesystem::path& intermediateFolder,
                          const std::string& soundFontPath = {}, const std::atomic<RunState>* state = nullptr);

// One line of the scan as the command line prints it, tab-separated: kind
// ("file" or "album"), name, integrated loudness (LUFS), loudness range
// (LU), peak (dBTP), ReplayGain 2.0 gain (dB), Opus R128 gain (Q7.8). A
// silent file shows "-inf" and "-" for its gains.
std::string LoudnessLineText(const char* kind, const LoudnessLine& line);
