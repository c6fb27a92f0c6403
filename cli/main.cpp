// zentavo-convert: the converter's engine from a shell.

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/audio_format.h"
#include "app/diagnostics.h"
#include "codecs/format_choices.h"
#include "app/known_folders.h"
#include "app/settings.h"
#include "cdaudio/cd_disc.h"
#include "cdaudio/simulated_cd_setup.h"
#include "cli/cd_check.h"
#include "cli/cli_options.h"
#include "cli/file_list_input.h"
#include "cli/terminal_view.h"
#include "codecs/media_layer.h"
#include "engine/conversion_control.h"
#include "engine/loudness_scan.h"
#include "engine/run_clock.h"
#include "engine/run_texts.h"
#include "probe/column_texts.h"
#include "probe/adding_job.h"
#include "probe/file_detection.h"
#include "probe/folder_walker.h"
#include "probe/image_adding.h"
#include "tags/tag_reader.h"
#include "tags/tag_text.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitBySignal = 128;  // + the signal's number, as a shell reports it

constexpr auto kLoopStep = std::chrono::milliseconds(20);

// The signal that asked the run to stop, 0 while none came.
volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int signal) { interrupted = signal; }

// Ctrl-C, kill and a closed terminal cancel the run like the dialog's
// Cancel: the worker removes what it has not finished. No SA_RESTART, so a
// wait on the terminal wakes up.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void Complain(const std::string& text) {
  std::fprintf(stderr, "zentavo-convert: %s\n", ForStream(stderr, text).c_str());
}

// Read, never written: the dialog owns settings.ini.
Settings DefaultsFromSettingsFile() {
  const fs::path file = QueryKnownFolder(KnownFolder::DataHome) / kSettingsFolderName / kSettingsFileName;
  std::string warning;
  Settings settings = LoadSettingsFile(file, QueryKnownFolder(KnownFolder::Music).string(), &warning);
  if (!warning.empty()) Complain("warning: " + warning);
  return settings;
}

// The view of the run under way, if any: diagnostics go through it so they
// do not break its bars.
std::atomic<TerminalView*> activeView{nullptr};

// With -v the back-ends' diagnostics go to stderr; without, nowhere.
void ShowDiagnostics(bool verbose) {
  media::SetLibraryLogging(verbose);
  if (!verbose) return;
  SetDiagnosticsSink([](DiagnosticLevel, std::string_view text) {
    const std::string line(text);
    if (TerminalView* view = activeView.load()) {
      view->PrintDiagnostic(line);
      return;
    }
    std::fprintf(stderr, "%s\n", ForStream(stderr, line).c_str());
  });
}

// One file given, probed under its absolute path; nullptr with the reason
// when it cannot be listed. Nothing thrown for one file stops the others.
// A CUE sheet gives a row per track, and so does an image with one when
// --split-cue is given.
std::vector<std::unique_ptr<FileEntry>> AddOne(const SourceToAdd& source, const CueChoice& choice,
                                               NotAdded& problem) {
  if (source.path.empty()) {
    problem.reason = "empty file name";
    return {};
  }
  std::error_code error;
  SourceToAdd absolute{fs::absolute(source.path, error), {}};
  if (!error && !source.addedFrom.empty()) absolute.addedFrom = fs::absolute(source.addedFrom, error);
  if (error) {
    problem.reason = FileSystemReason(error.value());
    return {};
  }
  try {
    return AddSourceRows(absolute, choice, problem);
  } catch (const std::exception& e) {
    problem.reason = ExceptionReason(e);
    return {};
  }
}

// Every file the arguments stand for, probed; the ones that cannot be listed
// are named together once all are tried. False when any could not be.
bool AddArguments(const CliOptions& options, EntryList& rows) {
  const std::vector<fs::path> paths(options.files.begin(), options.files.end());
  std::vector<NotAdded> problems;
  const CueChoice choice{options.splitCue, static_cast<GapPlacement>(options.settings.cueGaps)};
  for (const SourceToAdd& source : ExpandPaths(paths, options.recursive, problems)) {
    NotAdded problem;
    std::vector<std::unique_ptr<FileEntry>> added = AddOne(source, choice, problem);
    for (auto& entry : added) rows.push_back(std::move(entry));
    if (added.empty()) problems.push_back({source.path, problem.reason});  // named as the user gave it
  }
  if (problems.empty()) return true;
  std::string text = GroupedNumber(problems.size()) + (problems.size() == 1 ? " file" : " files") +
                     " could not be added:";
  for (const NotAdded& problem : problems)
    text += "\n  " + (problem.path.empty() ? std::string("\"\"") : problem.path.string()) + ": " + problem.reason;
  Complain(text);
  return false;
}

// A folder given without -r is a mistake worth stopping for: converting the
// other files alone would look like success.
std::optional<std::string> FolderWithoutRecursive(const CliOptions& options) {
  if (options.recursive) return std::nullopt;
  for (const std::string& file : options.files) {
    std::error_code error;
    if (fs::is_directory(file, error))
      return file + ": is a folder; use -r (--recursive) to add the files in and below it";
  }
  return std::nullopt;
}

int ListFiles(const EntryList& rows, std::FILE* results) {
  for (const auto& row : rows) {
    std::string line = row->BadgeName();
    for (int column = 1; column < kListColumnCount; ++column)
      line += "\t" + ColumnText(*row, static_cast<ListColumn>(column));
    std::fprintf(results, "%s\n", ForStream(results, line).c_str());
  }
  return kExitOk;
}

// What a row would copy; several files get a "# FILE" line each before theirs.
int PrintTags(const EntryList& rows, std::FILE* results) {
  for (const auto& row : rows) {
    if (rows.size() > 1) std::fprintf(results, "# %s\n", ForStream(results, row->path.native()).c_str());
    std::fputs(ForStream(results, FormatTagLines(ReadSourceTags(*row))).c_str(), results);
  }
  return kExitOk;
}

// Each file's and each album's loudness; a file that could not be measured
// is named on stderr and fails the exit status.
int PrintLoudness(const EntryList& rows, const Settings& settings, const fs::path& temporary, std::FILE* results) {
  const LoudnessScan scan = ScanLoudness(rows, settings.albumByFolder, temporary, settings.soundFontPath);
  int status = kExitOk;
  for (const LoudnessLine& line : scan.files) {
    std::fprintf(results, "%s\n", ForStream(results, LoudnessLineText("file", line)).c_str());
    if (!line.error.empty()) {
      Complain("cannot measure " + line.name + ": " + line.error);
      status = kExitFailed;
    }
  }
  for (const LoudnessLine& line : scan.albums)
    std::fprintf(results, "%s\n", ForStream(results, LoudnessLineText("album", line)).c_str());
  return status;
}

// Runs the request, drawing it on the terminal; Ctrl-C cancels it.
void Supervise(ConversionControl& control, TerminalView& view) {
  auto lastDrawn = std::chrono::steady_clock::now();
  while (control.IsRunning()) {
    std::this_thread::sleep_for(kLoopStep);
    if (interrupted) control.Cancel();
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDrawn >= std::chrono::milliseconds(kClockPeriodMs)) {
      lastDrawn = now;
      view.Render();
    }
  }
  control.Join();
}

// The last words: how the run ended, and the exit status.
int ReportEnd(const TerminalView& view, size_t rows, bool allAdded) {
  const std::string end = view.EndText();
  if (interrupted) {
    Complain(std::string("interrupted (") + strsignal(interrupted) + ")");
    return kExitBySignal + interrupted;
  }
  if (!allAdded) {
    // The rows may all be done; the job as given is not.
    const std::string done = std::string(run_text::kDone) + ": ";
    Complain((end.starts_with(done) ? end.substr(done.size()) : end) + "; not every file given could be added (named above)");
  } else if (rows > 1 || end != EndOfRunText({1, 0, 0, false, false, 1})) {
    // Several files, or anything but all of them converted: say how it ended.
    Complain(end);
  }
  return view.FailedCount() == 0 ? kExitOk : kExitFailed;
}

// `allAdded`: every file given became a row; else the last word says so, as
// a run of the rows alone must not read as the whole job done.
int Convert(RunRequest request, OverwritePolicy policy, bool allAdded, std::FILE* results) {
  const bool interactive = isatty(STDERR_FILENO) && isatty(STDIN_FILENO);
  ConversionControl control;
  TerminalView view(control, policy, interactive, results);
  const size_t rows = request.rows.size();
  CatchStopSignals();
  activeView = &view;
  switch (control.Start(std::move(request), &view)) {
    case StartOutcome::Started: break;
    case StartOutcome::NoOutputFolder:
      activeView = nullptr;
      Complain(control.refusal());
      return kExitFailed;
    default: activeView = nullptr; Complain("nothing to convert"); return kExitFailed;
  }
  Supervise(control, view);
  activeView = nullptr;
  view.Finish();
  return ReportEnd(view, rows, allAdded);
}

// The rows the arguments and --cd stand for; false when any could not be added.
// A disc is named from MusicBrainz when lookups are on; `disc` keeps it for
// the listing.
bool CollectRows(const CliOptions& options, EntryList& rows, std::optional<CdDisc>& disc,
                 MusicBrainzLookup& lookup) {
  bool allListed = AddArguments(options, rows);
  if (!options.cdDevice) return allListed;
  std::string reason;
  if ((disc = FindAudioCd(*options.cdDevice, reason))) {
    if (options.settings.cdLookup) lookup = NameDiscFromMusicBrainz(*disc, options.release, options.settings.cdCoverArt, stderr);
    // A cover comes with a release, and only a lookup finds one.
    else if (options.settings.cdCoverArt) std::fprintf(stderr, "zentavo-convert: no cover art: lookups are off (--lookup)\n");
    if (options.cdImage) rows.push_back(MakeCdImageEntry(*disc));
    else for (auto& track : MakeCdTrackEntries(*disc, CdGapRuleOf(options.settings.cueGaps))) rows.push_back(std::move(track));
    return allListed;
  }
  Complain(reason);
  return false;
}

// The target must have an encoder on this machine before anything starts.
bool TargetAvailable(const Settings& settings) {
  const AudioFormat target = AudioFormatFromCode(settings.exportFormat);
  if (target == AudioFormat::Ogg || target == AudioFormat::Wav) return true;
  BitRateList unused{};
  if (ProbeEncoder(target, unused, MediaLayerOutputTypes())) return true;
  Complain("no encoder for the target format (code " + std::to_string(settings.exportFormat) + ")");
  return false;
}

// An exception's words, with the file it concerns where it names one.
std::string FailureTextOf(const std::exception& e) {
  const auto* failure = dynamic_cast<const fs::filesystem_error*>(&e);
  if (failure == nullptr || failure->path1().empty()) return ExceptionReason(e);
  return failure->path1().string() + ": " + ExceptionReason(e);
}

// What the options ask for once they are understood: a list, tags or a run.
int Perform(const CliOptions& options) {
  // The simulated drive stands in for a real one only when CD tracks are
  // asked for: a plain conversion never reads what the variable names.
  if (std::string cdError; options.cdDevice && !UseSimulatedCdFromEnvironment(cdError) && !cdError.empty()) {
    Complain(cdError);
    return kExitFailed;
  }
  if (options.findOffset) return FindCdReadOffset(*options.cdDevice, stdout, stderr);
  // Each run makes a private folder for its intermediate files here.
  std::string warning;
  const fs::path temporary = TemporaryFolder(warning);
  if (!warning.empty()) Complain(warning);
  if (temporary.empty()) return kExitFailed;
  if (!options.list && !options.showTags && !options.loudness && !options.cdCheckOnly &&
      !TargetAvailable(options.settings))
    return kExitFailed;

  EntryList rows;
  std::optional<CdDisc> disc;
  MusicBrainzLookup lookup;
  const bool allListed = CollectRows(options, rows, disc, lookup);
  int status = kExitOk;
  const CdRequest cd = CdRequestOf(options.settings);
  if (options.cdCheckOnly) {
    status = CheckCdTracks(rows, cd, temporary, stdout, stderr);
  } else if (options.list) {
    status = ListFiles(rows, stdout);
    if (disc) PrintDiscIds(*disc, lookup, stdout);
  } else if (options.showTags) {
    status = PrintTags(rows, stdout);
  } else if (options.loudness) {
    status = PrintLoudness(rows, options.settings, temporary, stdout);
  } else if (!rows.empty()) {
    RunRequest request = MakeRunRequest(options.settings, std::move(rows), temporary);
    request.cd = cd;
    status = Convert(std::move(request), options.overwrite, allListed, stdout);
  }
  if (status == kExitOk && !allListed) status = kExitFailed;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // A size limit (ulimit -f) or a closed pipe must fail a write, not kill the
  // program with its unfinished files on the disk.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  std::string error;
  const auto options = ParseCliOptions(argc, argv, DefaultsFromSettingsFile(), error);
  if (!options) {
    Complain(error + " (try --help)");
    return kExitUsage;
  }
  if (options->help) {
    std::fputs(CliHelpText().c_str(), stdout);
    return kExitOk;
  }
  if (options->version) {
    std::printf("zentavo-convert %s\n", ZENTAVO_VERSION);
    return kExitOk;
  }
  CliOptions given = *options;
  if (given.filesFrom) {
    const auto listed = ReadFileList(*given.filesFrom, given.nulSeparated, stdin, error);
    if (!listed) {
      Complain(error);
      return kExitFailed;
    }
    given.files.insert(given.files.end(), listed->begin(), listed->end());
    if (given.files.empty() && !given.cdDevice) {
      Complain("--files-from: " + *given.filesFrom + " names no file");
      return kExitFailed;
    }
  }
  if (const auto folder = FolderWithoutRecursive(given)) {
    Complain(*folder);
    return kExitUsage;
  }
  ShowDiagnostics(options->verbose);
  int status = kExitFailed;
  try {
    status = Perform(given);
  } catch (const std::exception& e) {
    // The last guard: whatever escaped is named, never an abort.
    Complain(FailureTextOf(e));
  }
  std::fflush(stdout);
  return status;
}
