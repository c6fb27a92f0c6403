// zentavo-convert: the converter's engine from a shell.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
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
#include "cli/json_lines.h"
#include "cli/mirror_command.h"
#include "cli/plan_file.h"
#include "cli/results_merge.h"
#include "cli/terminal_view.h"
#include "codecs/media_layer.h"
#include "app/profiles.h"
#include "engine/conversion_control.h"
#include "engine/loudness_scan.h"
#include "engine/run_clock.h"
#include "engine/parallel_for.h"
#include "engine/run_plan.h"
#include "engine/run_shard.h"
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

// Probing waits on the disk and on headers more than on the processor; a
// short list is not worth the threads.
size_t ProbeThreads(size_t sources) {
  constexpr size_t kSourcesPerThread = 16;
  return std::clamp<size_t>(sources / kSourcesPerThread + 1, 1, std::max(1u, std::thread::hardware_concurrency()));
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

// With -u, the files whose outputs are up to date need no probe: their
// names come from their file names alone, and the times of the two files
// decide. An entry per source that needs none (null for the others); none at
// all when a source's rows or names depend on what is inside it (a CUE
// sheet, a CD track, names from tags) or the playlist wants every duration.
std::vector<std::shared_ptr<FileEntry>> UpToDateRows(const CliOptions& options, const std::vector<SourceToAdd>& sources) {
  const Settings& settings = options.settings;
  if (!settings.skipUpToDate || !settings.namePattern.empty() || settings.writePlaylist || options.splitCue ||
      options.cdDevice)
    return {};
  EntryList named;
  named.reserve(sources.size());
  for (const SourceToAdd& source : sources) {
    std::error_code error;
    auto entry = std::make_shared<FileEntry>();
    entry->path = fs::absolute(source.path, error);
    if (!source.addedFrom.empty()) entry->addedFrom = fs::absolute(source.addedFrom, error);
    std::string extension = entry->path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (error || extension == ".cue" || extension == ".cda") return {};
    entry->name = ExtractBaseName(entry->path);
    named.push_back(std::move(entry));
  }
  const RunPlan plan = MakeRunPlan(MakeRunRequest(settings, named, {}));
  std::vector<std::shared_ptr<FileEntry>> upToDate(sources.size());
  for (const PlannedJob& job : plan.jobs)
    if (job.action == PlannedAction::SkipUpToDate) upToDate[job.row] = named[job.row];
  return upToDate;
}

// Every file the arguments stand for, probed on a few threads; the ones that
// cannot be listed are named together once all are tried. False when any
// could not be.
bool AddArguments(const CliOptions& options, EntryList& rows) {
  const std::vector<fs::path> paths(options.files.begin(), options.files.end());
  std::vector<NotAdded> problems;
  const CueChoice choice{options.splitCue, static_cast<GapPlacement>(options.settings.cueGaps)};
  const std::vector<SourceToAdd> sources = ExpandPaths(paths, options.recursive, problems);
  const std::vector<std::shared_ptr<FileEntry>> upToDate = UpToDateRows(options, sources);
  std::vector<std::vector<std::unique_ptr<FileEntry>>> added(sources.size());
  std::vector<NotAdded> failed(sources.size());
  ParallelFor(sources.size(), ProbeThreads(sources.size()), [&](size_t i) {
    if (upToDate.empty() || !upToDate[i]) added[i] = AddOne(sources[i], choice, failed[i]);
  });
  for (size_t i = 0; i < sources.size(); ++i) {
    if (!upToDate.empty() && upToDate[i]) {
      rows.push_back(upToDate[i]);
      continue;
    }
    for (auto& entry : added[i]) rows.push_back(std::move(entry));
    if (added[i].empty()) problems.push_back({sources[i].path, failed[i].reason});  // named as the user gave it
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
int ReportEnd(const TerminalView& view, bool allAdded) {
  const RunTally tally = view.Tally();
  if (interrupted) {
    Complain(std::string("interrupted (") + strsignal(interrupted) + ")");
    return kExitBySignal + interrupted;
  }
  const bool done = !tally.canceled && !tally.stopped;
  if (!allAdded) {
    // The rows may all be done; the job as given is not.
    Complain((done ? RunCountsText(tally) : EndOfRunText(tally)) + "; not every file given could be added (named above)");
  } else if (tally.rows > 1 || !AllConverted(tally)) {
    // Several files, or anything but all of them converted: say how it ended.
    Complain(EndOfRunText(tally));
  }
  return view.FailedCount() == 0 ? kExitOk : kExitFailed;
}

// How an existing output is settled when the plan meets one.
OverwriteChoice OverwriteOf(OverwritePolicy policy) {
  switch (policy) {
    case OverwritePolicy::Overwrite: return OverwriteChoice::OverwriteAll;
    case OverwritePolicy::Skip: return OverwriteChoice::SkipAll;
    case OverwritePolicy::Rename: return OverwriteChoice::KeepBoth;
    case OverwritePolicy::Ask: break;
  }
  return OverwriteChoice::Ask;  // on the terminal; without one the view says no
}

// "1:02:03" or "4:05": a plan's audio.
std::string DurationText(double seconds) {
  const auto whole = static_cast<long long>(std::max(0.0, seconds));
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

// One line per job, then the totals and the room on each file system.
void PrintPlan(const RunPlan& plan, std::FILE* results) {
  const auto print = [results](const std::string& line) {
    std::fprintf(results, "%s\n", ForStream(results, line).c_str());
  };
  for (const PlannedJob& job : plan.jobs) {
    char word[16];
    std::snprintf(word, sizeof word, "%-9s ", ActionWord(job.action));
    std::string line = word + job.source->path.string();
    if (job.action == PlannedAction::Refuse) line += ": " + job.reason;
    else line += " -> " + job.output.string();
    if (Writes(job.action) && !job.copyReason.empty()) line += "  (copied: " + job.copyReason + ")";
    else if (Writes(job.action)) line += "  (about " + BytesText(job.estimatedBytes) + ")";
    else if (job.action != PlannedAction::Refuse) line += ": " + job.reason;
    print(line);
  }
  const PlanTotals& totals = plan.totals;
  std::string sum = "plan: " + GroupedNumber(totals.files) + (totals.files == 1 ? " file, " : " files, ") +
                    GroupedNumber(totals.toWrite) + " to write (" + DurationText(totals.seconds) + " of audio)";
  if (totals.skipped > 0) sum += ", " + GroupedNumber(totals.skipped) + " skipped";
  if (totals.refused > 0) sum += ", " + GroupedNumber(totals.refused) + " failing";
  print(sum);
  for (const PlannedSpace& space : totals.spaces) print("  " + SpaceText(space) + (space.Fits() ? "" : ": does not fit"));
}

// The first file system the plan's outputs do not fit on, named; true when
// they fit everywhere.
bool SayWhetherItFits(const RunPlan& plan) {
  for (const PlannedSpace& space : plan.totals.spaces) {
    if (space.Fits()) continue;
    Complain(DoesNotFitText(space) + " (--no-space-check starts the run anyway)");
    return false;
  }
  return true;
}

// --plan: what the run would do; nothing is written, not even a folder.
int ShowPlan(const RunRequest& request, const CliOptions& options, JsonLineWriter* lines) {
  const RunPlan plan = MakeRunPlan(request);
  const bool fits = options.noSpaceCheck || SayWhetherItFits(plan);
  if (lines != nullptr) lines->WritePlan(plan, plan.totals.Fits());
  else PrintPlan(plan, stdout);
  return fits && plan.totals.refused == 0 ? kExitOk : kExitFailed;
}

// `allAdded`: every file given became a row; else the last word says so, as
// a run of the rows alone must not read as the whole job done.
// --shard: the rows of this worker's share, named as the whole list's plan
// names them; its "share" line opens the results. False when the share
// holds no row.
bool TakeShare(RunRequest& request, const ShardSpec& shard, JsonLineWriter* lines) {
  // A share started again (a retried task) does only what is left, and
  // numbers names as the run that made the outputs did.
  request.library.skipUpToDate = true;
  // The joining of the results reads the names wherever it runs.
  std::error_code ignored;
  request.outputFolder = fs::absolute(request.outputFolder, ignored);
  const size_t listSize = request.rows.size();
  ShareOfRun share = ShareOf(request, MakeRunPlan(request), shard);
  if (lines != nullptr) lines->WriteShare(shard, listSize, share.listId, std::move(share.listRows));
  request = std::move(share.request);
  if (!request.rows.empty()) return true;
  Complain("share " + std::to_string(shard.index) + " of " + std::to_string(shard.count) +
           ": no file of the list falls to it");
  return false;
}

using FileOwner = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

int Convert(RunRequest request, const CliOptions& options, bool allAdded) {
  const bool interactive = isatty(STDERR_FILENO) && isatty(STDIN_FILENO);
  request.overwrite = OverwriteOf(options.overwrite);
  FileOwner resultsFile(nullptr, &std::fclose);
  if (options.resultsFile) {
    resultsFile.reset(std::fopen(options.resultsFile->c_str(), "w"));
    if (!resultsFile) {
      Complain("cannot write " + *options.resultsFile + ": " + std::strerror(errno));
      return kExitFailed;
    }
  }
  std::optional<JsonLineWriter> lines;
  if (resultsFile) lines.emplace(resultsFile.get());
  else if (options.json) lines.emplace(stdout);
  if (options.fromPlan) {
    std::string error;
    const auto outputs = ReadPlannedOutputs(*options.fromPlan, request.rows, error);
    if (!outputs) {
      Complain("--from-plan: " + error);
      return kExitUsage;
    }
    request.plannedOutputs = *outputs;
  }
  if (options.shard && !TakeShare(request, *options.shard, lines ? &*lines : nullptr)) {
    if (lines) lines->WriteRunEnd({}, kExitOk);
    return kExitOk;
  }
  if (options.plan) return ShowPlan(request, options, lines ? &*lines : nullptr);
  // The run carries out this plan: names, tags and times are read once.
  auto plan = std::make_shared<const RunPlan>(MakeRunPlan(request));
  if (!options.noSpaceCheck && !SayWhetherItFits(*plan)) return kExitFailed;
  request.plan = std::move(plan);

  ConversionControl control;
  std::unique_ptr<TerminalView> view;
  if (lines)
    view = std::make_unique<JsonView>(control, options.overwrite, interactive, *lines, resultsFile ? stdout : stderr);
  else view = std::make_unique<TerminalView>(control, options.overwrite, interactive, stdout);
  CatchStopSignals();
  activeView = view.get();
  switch (control.Start(std::move(request), view.get())) {
    case StartOutcome::Started: break;
    case StartOutcome::NoOutputFolder:
      activeView = nullptr;
      Complain(control.refusal());
      return kExitFailed;
    default: activeView = nullptr; Complain("nothing to convert"); return kExitFailed;
  }
  Supervise(control, *view);
  activeView = nullptr;
  view->Finish();
  int status = ReportEnd(*view, allAdded);
  if (status == kExitOk && !allAdded) status = kExitFailed;
  if (lines) lines->WriteRunEnd(view->Tally(), status);
  return status;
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
  // Each run makes a private folder for its intermediate files here; a
  // plan writes nothing, not even the test of whether it could.
  // Where a run would put them, for the plan's count of their space.
  const char* tmpdir = std::getenv("TMPDIR");
  fs::path temporary = tmpdir != nullptr && *tmpdir != '\0' ? fs::path(tmpdir) : fs::path("/tmp");
  if (!options.plan) {
    std::string warning;
    temporary = TemporaryFolder(warning);
    if (!warning.empty()) Complain(warning);
    if (temporary.empty()) return kExitFailed;
  }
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
    status = Convert(std::move(request), options, allListed);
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
  if (options->listProfiles) {
    for (const Profile& profile : ListProfiles())
      std::printf("%-12s %s (%s)\n", profile.name.c_str(), profile.description.c_str(), profile.file.c_str());
    return kExitOk;
  }
  if (options->mergeResults) return MergeResults(options->files, options->settings, stdout, stderr);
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
  if (given.mirror) {
    ShowDiagnostics(options->verbose);
    std::string warning;
    const fs::path temporary = TemporaryFolder(warning);
    if (!warning.empty()) Complain(warning);
    if (temporary.empty() || !TargetAvailable(given.settings)) return kExitFailed;
    return RunMirrorCommand(given, temporary);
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
