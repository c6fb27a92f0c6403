#pragma once
// What a run is asked to do, taken when it starts: the rows, the target and
// its encoder settings, where the outputs go and how the run behaves. The run
// owns its request; nothing the user changes afterwards reaches it.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "cdaudio/cd_read_choices.h"
#include "cdaudio/cd_verification.h"
#include "codecs/encoder_settings.h"
#include "engine/run_events.h"
#include "probe/file_entry.h"

// The rows of a run. The run holds its own references, so rows the list
// drops during a run stay alive until the run is over.
using EntryList = std::vector<std::shared_ptr<FileEntry>>;

// What a run measures of the rows' loudness and what it does with it.
struct LoudnessRequest {
  LoudnessMode mode = LoudnessMode::Off;
  bool albumByFolder = false;         // albums: rows of one folder, not of one album tag
  std::optional<double> normalizeLufs;  // the samples are scaled to this loudness

  bool Measures() const { return mode != LoudnessMode::Off || normalizeLufs.has_value(); }
};

// How outputs are named and a library kept in step with its sources.
struct LibraryChoices {
  std::string namePattern;         // "{artist}/{title}"; empty: named after the source file
  bool skipUpToDate = false;       // a row whose output is newer than its source is skipped
  // Empty: none; a relative name lies in the output folder. Ends in .m3u8 or .m3u.
  std::filesystem::path playlist;
  bool trashSources = false;       // a converted row's source goes to the trash
};

// How audio CD tracks are read and whether their disc is looked up online.
struct CdRequest {
  CdReadChoices read;
  bool lookup = false;  // off: nothing is asked of any server
  // The AccurateRip server's base address: ZENTAVO_ACCURATERIP_URL's when
  // set (CdRequestOf), else the database's; a test may point it at its own.
  std::string accurateRipUrl = kAccurateRipBaseUrl;
};

struct RunPlan;
class RunPause;

struct RunRequest {
  EntryList rows;
  EncoderSettings encoder;
  std::filesystem::path outputFolder;
  std::string soundFontPath;  // what MIDI sources are rendered with
  size_t lanes = 1;           // files converted at once
  bool keepGoing = false;     // a failed row starts no new one unless set
  bool copyTags = true;
  bool keepFolders = false;   // outputs keep the layout below an added folder
  // Outputs go to their sources' folders (CD tracks, with none, to
  // outputFolder); the kept layout then has no say.
  bool besideSources = false;
  // Where the run makes its private folder for intermediate files; empty:
  // the temporary folder.
  std::filesystem::path intermediateFolder;
  LoudnessRequest loudness;
  LibraryChoices library;
  CdRequest cd;
  // Pipelined stages: a row's second stage reads the intermediate file while
  // its first stage writes it, where the route allows. Tests switch it off to
  // compare with the stages one after the other.
  bool overlapStages = true;
  // What becomes of an output that exists already: asked about (Ask), kept
  // (SkipAll) or replaced (OverwriteAll) without a question.
  OverwriteChoice overwrite = OverwriteChoice::Ask;
  // Called on a row's lane before each of its stages starts; tests use it
  // to shuffle the timing of the lanes. Empty: nothing is called.
  std::function<void(size_t row)> beforeStage;
  // By row: the output names a plan made beforehand gave these rows (a
  // share of a run split across machines, numbered against the whole
  // list). Empty: the run names its rows itself.
  std::vector<std::filesystem::path> plannedOutputs;
  // A plan of exactly these rows made just before (MakeRunPlan), which the
  // run then carries out instead of planning again; empty: the run plans
  // when it starts.
  std::shared_ptr<const RunPlan> plan;
  // Holds the run between rows while paused; empty: the run never pauses.
  std::shared_ptr<RunPause> pause;
};

// The target and its settings as the settings hold them.
EncoderSettings EncoderSettingsOf(const Settings& settings);

// The naming and library choices as the settings hold them.
LibraryChoices LibraryChoicesOf(const Settings& settings);

// The CD choices as the settings hold them.
CdRequest CdRequestOf(const Settings& settings);

// The standing answer to existing outputs as Settings::existingFiles holds it.
OverwriteChoice OverwriteOf(uint16_t existingFiles);

// A request over `rows` with everything else from `settings`.
RunRequest MakeRunRequest(const Settings& settings, EntryList rows, std::filesystem::path intermediateFolder);
