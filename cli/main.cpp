// zentavo-convert: the converter's engine from a shell.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/audio_format.h"
#include "app/converter_context.h"
#include "codecs/format_choices.h"
#include "app/known_folders.h"
#include "app/settings.h"
#include "cdaudio/cd_disc.h"
#include "cdaudio/simulated_cd_setup.h"
#include "cli/cli_options.h"
#include "cli/terminal_view.h"
#include "codecs/media_layer.h"
#include "engine/conversion_control.h"
#include "engine/run_clock.h"
#include "engine/run_texts.h"
#include "probe/column_texts.h"
#include "probe/adding_job.h"
#include "probe/file_detection.h"
#include "tags/tag_reader.h"
#include "tags/tag_text.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitBySignal = 128;  // + the signal's number, as a shell reports it

constexpr const char* kIntermediateFileName = "intermediate.wav";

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

void Complain(const std::string& text) { std::fprintf(stderr, "zentavo-convert: %s\n", text.c_str()); }

// Read, never written: the dialog owns settings.ini.
AppSettings DefaultsFromSettingsFile() {
  const fs::path file = QueryKnownFolder(KnownFolder::RoamingAppData) / kSettingsFolderName / kSettingsFileName;
  return LoadSettingsFile(file, QueryKnownFolder(KnownFolder::Music).string());
}

// Every file the arguments stand for, probed; the ones that cannot be listed
// are named together once all are tried. False when any could not be.
bool AddArguments(const CliOptions& options, ConverterContext& context, EntryList& rows) {
  const std::vector<fs::path> paths(options.files.begin(), options.files.end());
  std::vector<NotAdded> problems;
  for (const SourceToAdd& source : ExpandPaths(paths, options.recursive, problems)) {
    NotAdded problem;
    const SourceToAdd absolute{fs::absolute(source.path),
                               source.addedFrom.empty() ? fs::path() : fs::absolute(source.addedFrom)};
    if (std::unique_ptr<FileEntry> entry = AddPath(absolute, &context, problem)) rows.push_back(std::move(entry));
    else problems.push_back({source.path, problem.reason});  // named as the user gave it
  }
  if (problems.empty()) return true;
  std::string text = GroupedNumber(problems.size()) + (problems.size() == 1 ? " file" : " files") +
                     " could not be added:";
  for (const NotAdded& problem : problems) text += "\n  " + problem.path.string() + ": " + problem.reason;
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
    std::fprintf(results, "%s\n", line.c_str());
  }
  return kExitOk;
}

// What a row would copy; several files get a "# FILE" line each before theirs.
int PrintTags(const EntryList& rows, std::FILE* results) {
  for (const auto& row : rows) {
    if (rows.size() > 1) std::fprintf(results, "# %s\n", row->path.c_str());
    std::fputs(FormatTagLines(ReadSourceTags(*row)).c_str(), results);
  }
  return kExitOk;
}

// `allAdded`: every file given became a row; else the last word says so, as
// a run of the rows alone must not read as the whole job done.
int Convert(ConverterContext& context, const EntryList& rows, OverwritePolicy policy, bool keepGoing, bool allAdded,
            std::FILE* results) {
  const bool interactive = isatty(STDERR_FILENO) && isatty(STDIN_FILENO);
  TerminalView view(context, policy, interactive, results);
  context.events = &view;

  context.keepGoing = keepGoing;

  ConversionControl control(context);
  CatchStopSignals();
  switch (control.OnConvert(rows)) {
    case ConvertOutcome::Started: break;
    case ConvertOutcome::NoOutputFolder:
      Complain(control.refusal());
      return kExitFailed;
    default: Complain("nothing to convert"); return kExitFailed;
  }

  // The main thread turns Ctrl-C into a cancel and redraws the bars.
  auto lastDrawn = std::chrono::steady_clock::now();
  while (control.IsRunning()) {
    std::this_thread::sleep_for(kLoopStep);
    if (interrupted) control.RequestCancel();
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDrawn >= std::chrono::milliseconds(kClockPeriodMs)) {
      lastDrawn = now;
      view.Render();
    }
  }
  control.Join();
  view.Finish();
  context.events = nullptr;

  const std::string end = view.EndText();
  if (interrupted) {
    Complain(std::string("interrupted (") + strsignal(interrupted) + ")");
    return kExitBySignal + interrupted;
  }
  if (!allAdded) {
    const std::string converted = end == run_text::kDone ? std::to_string(rows.size()) + " converted" : end;
    Complain(converted + "; not every file given could be added (named above)");
  } else if (rows.size() > 1 || end != run_text::kDone) {
    // Several files, or anything but all of them converted: say how it ended.
    Complain(end);
  }
  return view.FailedCount() == 0 ? kExitOk : kExitFailed;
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
  if (const auto folder = FolderWithoutRecursive(*options)) {
    Complain(*folder);
    return kExitUsage;
  }

  // The back-ends write their diagnostics to standard output; it carries this
  // program's results instead, and the diagnostics go to stderr with
  // --verbose and nowhere otherwise.
  std::fflush(stdout);
  std::FILE* results = fdopen(dup(STDOUT_FILENO), "w");
  const int diagnostics = options->verbose ? dup(STDERR_FILENO) : open("/dev/null", O_WRONLY);
  if (results == nullptr || diagnostics < 0 || dup2(diagnostics, STDOUT_FILENO) < 0) {
    Complain("cannot set up the output streams");
    return kExitFailed;
  }
  close(diagnostics);
  media::SetLibraryLogging(options->verbose);

  if (std::string cdError; !UseSimulatedCdFromEnvironment(cdError) && !cdError.empty()) {
    Complain(cdError);
    return kExitFailed;
  }

  ConverterContext context;
  context.ApplySettings(options->settings);
  // Each run makes a private folder for its intermediate file here.
  std::string warning;
  const fs::path temporary = TemporaryFolder(warning);
  if (!warning.empty()) Complain(warning);
  if (temporary.empty()) return kExitFailed;
  context.tempWavPath = temporary / kIntermediateFileName;

  const AudioFormat target = AudioFormatFromCode(context.exportFormat);
  if (!options->list && !options->showTags && target != AudioFormat::Ogg && target != AudioFormat::Wav) {
    BitRateList unused{};
    if (!ProbeEncoder(target, unused, MediaLayerCatalogue())) {
      Complain("no encoder for the target format (code " + std::to_string(context.exportFormat) + ")");
      return kExitFailed;
    }
  }

  EntryList rows;
  bool allListed = AddArguments(*options, context, rows);
  if (options->cdDevice) {
    std::string reason;
    if (const auto disc = FindAudioCd(*options->cdDevice, reason)) {
      for (auto& track : MakeCdTrackEntries(*disc, &context)) rows.push_back(std::move(track));
    } else {
      Complain(reason);
      allListed = false;
    }
  }

  int status = kExitOk;
  if (options->list) {
    status = ListFiles(rows, results);
  } else if (options->showTags) {
    status = PrintTags(rows, results);
  } else if (!rows.empty()) {
    status = Convert(context, rows, options->overwrite, options->keepGoing, allListed, results);
  }
  if (status == kExitOk && !allListed) status = kExitFailed;
  std::fclose(results);
  return status;
}
