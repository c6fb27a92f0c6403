/*
 * Brings an output folder in step with a source folder, once or repeatedly under a watch.
 * RunMirrorCommand calls MirrorOnce, which either prints a plan or hands the surveyed sources to
 * BringInStep, with callbacks that lead back to ConvertOne and the tag reader. Describe fills in
 * the output path and choices text of a source that was seen. A stop travels from the signal
 * handler through stopRequested, which is given to the passes and tested by the watch loop, and
 * through activeWatcher, which wakes a waiting watch.
 */
#include "cli/mirror_command.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>

#include "engine/name_pattern.h"
#include "engine/run_conversion.h"
#include "mirror/mirror_choices.h"
#include "mirror/mirror_run.h"
#include "mirror/mirror_safety.h"
#include "mirror/source_watcher.h"
#include "probe/file_detection.h"
#include "tags/tag_reader.h"

namespace fs = std::filesystem;

namespace {

// Nothing here sets it back to false, so a stop that arrives during a pass also ends the watch
// loop after that pass.
std::atomic<bool> stopRequested{false};
// Null except while the watch loop runs, which is why the handler tests it. RunMirrorCommand keeps
// the ownership.
std::atomic<SourceWatcher*> activeWatcher{nullptr};

// SIGINT and SIGTERM end the mirror between sources; a watch wakes up.
void OnStop(int) {
  stopRequested.store(true);
  if (SourceWatcher* watcher = activeWatcher.load()) watcher->Stop();
}

// The zeroed flags leave SA_RESTART off, so a blocking call that a signal interrupts can return
// with EINTR instead of waiting on. SIGHUP, sent when the terminal closes, is treated like the
// other two.
void CatchStop() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void Say(std::FILE* stream, const std::string& text) { std::fprintf(stream, "%s\n", text.c_str()); }

void Complain(const std::string& text) { Say(stderr, "zentavo-convert: " + text); }

// Where the mirror's choices put the output of `seen`: the name pattern's
// name when there is one, else the source's own path with the target's
// extension.
void Describe(const Settings& settings, const fs::path& sourceFolder, SourceSeen& seen) {
  // Built without rows, only to derive the encoder, loudness and tag choices from the settings by
  // the same function ConvertOne uses for its real run.
  const RunRequest request = MakeRunRequest(settings, {}, {});
  seen.choices = MirrorChoicesText(request.encoder, request.loudness, request.copyTags);
  const std::string extension(FormatInfo(request.encoder.target).extension);
  const fs::path source(seen.sourcePath);
  if (settings.namePattern.empty()) {
    // With the extension "mp3", "Band/Live/01.flac" becomes "Band/Live/01.mp3": the folders of the
    // source are kept.
    seen.outputPath = fs::path(source).replace_extension("." + extension).string();
    return;
  }
  // Tags cost a read of the file, so they are fetched only when a pattern needs them. For
  // "Band/Live/01.flac" the pattern gets the stem "01" and the folder "Live"; a source at the top
  // gives an empty folder name.
  const TagRecord tags = ReadFileTags(sourceFolder / source);
  seen.outputPath = PatternOutputName(settings.namePattern, tags, source.stem().string(),
                                      source.parent_path().filename().string(), extension)
                        .string();
}

// One source converted by the engine in a folder of its own, then copied
// into the mirror's unfinished file.
bool ConvertOne(const Settings& mirrorSettings, const fs::path& work, const fs::path& source, const fs::path& staged,
                std::string& reason) {
  std::error_code error;
  // Emptied first because a source that fails returns before the removal at the end, and a
  // leftover file would be taken for this source's output.
  fs::remove_all(work, error);
  fs::create_directories(work, error);
  Settings settings = mirrorSettings;
  // The changes are made to a copy, so the mirror's own settings stay as they were. The output has
  // to land directly in the work folder, since the scan below does not enter subfolders, and a
  // playlist beside it could be picked up instead.
  settings.outputFolder = work.string();
  settings.namePattern.clear();
  settings.keepFolders = false;
  settings.skipUpToDate = false;
  settings.writePlaylist = false;
  settings.trashSources = false;
  settings.lanes = 1;
  std::shared_ptr<FileEntry> row = AddFile(source);
  if (!row) {
    reason = "cannot be read as audio";
    return false;
  }
  std::atomic<RunState> state{RunState::Idle};
  RunConversion(MakeRunRequest(settings, {row}, work.parent_path()), nullptr, state);
  fs::path converted;
  // The last regular file found wins, so the run must leave just one. With none, the path stays
  // empty and the check below reports a failure.
  for (const auto& entry : fs::directory_iterator(work, error)) {
    if (entry.is_regular_file()) converted = entry.path();
  }
  if (row->state != EntryState::Done || converted.empty()) {
    reason = "the conversion failed (run with -v for the decoders' and encoders' words)";
    return false;
  }
  // A copy also works when the temporary folder and the mirror lie on different file systems,
  // where a rename would fail.
  if (!fs::copy_file(converted, staged, fs::copy_options::overwrite_existing, error)) {
    reason = "cannot write " + staged.string() + ": " + error.message();
    return false;
  }
  fs::remove_all(work, error);
  return true;
}

// Null means the source gets no line and no count in the plan. Without a default label the
// compiler can warn when a new kind of change is not handled here.
const char* PlanWord(SourceChange change) {
  switch (change) {
    case SourceChange::New:
    case SourceChange::AudioChanged:
    case SourceChange::ChoicesChanged: return "convert";
    case SourceChange::TagsOnly:
    case SourceChange::CoverOnly: return "retag";
    case SourceChange::RenamedByPattern:
    case SourceChange::Moved: return "move";
    case SourceChange::Gone: return "remove";
    case SourceChange::Unreadable: return "keep";
    case SourceChange::Unchanged: return nullptr;
  }
  return nullptr;
}

void PrintPlan(const std::vector<ClassifiedSource>& classified) {
  std::map<std::string, int> counts;
  for (const ClassifiedSource& change : classified) {
    const char* word = PlanWord(change.change);
    if (!word) continue;
    ++counts[word];
    std::string line = std::string(word) + "\t" + change.sourcePath;
    // For a source that is gone the line names the output to be removed, with no arrow and no
    // reason.
    if (change.change == SourceChange::Gone) line = std::string(word) + "\t" + change.outputPath;
    else line += " -> " + change.outputPath + " (" + SourceChangeName(change.change) + ")";
    Say(stdout, line);
  }
  std::string summary = "plan:";
  for (const char* word : {"convert", "retag", "move", "remove", "keep"}) {
    // The lookup creates a zero for a word that did not occur, so the summary has the same five
    // counts each time. Two new sources and one gone give "plan: 2 convert 0 retag 0 move 1 remove
    // 0 keep".
    summary += " " + std::to_string(counts[word]) + " " + word;
  }
  Say(stdout, summary);
}

std::string OutcomeText(const MirrorOutcome& outcome) {
  return "mirror: " + std::to_string(outcome.converted) + " converted, " + std::to_string(outcome.retagged) +
         " retagged, " + std::to_string(outcome.moved) + " moved, " + std::to_string(outcome.removed) +
         " removed, " + std::to_string(outcome.unchanged) + " unchanged";
}

// The plan of a mirror not made yet: every source is new. Nothing is
// written, not even the output folder or its manifest; what the first run
// would refuse is said.
bool PlanNewMirror(const CliOptions& options, const MirrorFolders& folders) {
  std::string reason;
  std::error_code ignored;
  if (fs::exists(folders.output, ignored) && !CheckUnlistedOutputFolder(folders.output, folders.adopt, reason)) {
    Complain(reason);
    return false;
  }
  SourceWalk walk;
  if (!WalkSources(folders.source, walk, reason)) {
    Complain(reason);
    return false;
  }
  // An unreadable source is reported but does not make the plan fail.
  for (const auto& [path, why] : walk.unreadable) Complain(path + ": " + why);
  std::vector<ClassifiedSource> classified;
  for (SourceSeen& seen : walk.sources) {
    Describe(options.settings, folders.source, seen);
    // Null stands in for an earlier record of the source, which a mirror without a manifest cannot
    // have.
    classified.push_back(ClassifySource(nullptr, seen));
  }
  PrintPlan(classified);
  return true;
}

// One pass: open, survey, then show the plan or bring the folder in step.
bool MirrorOnce(const CliOptions& options, const MirrorFolders& folders, const fs::path& temporary) {
  std::string reason;
  std::error_code ignored;
  // Has to come before the session is opened, so that planning a new mirror stays on the path that
  // only reads.
  if (options.plan && !fs::exists(folders.output / Manifest::kFileName, ignored)) return PlanNewMirror(options, folders);
  auto session = MirrorSession::Open(folders, stopRequested, reason);
  if (!session) {
    Complain(reason);
    return false;
  }
  if (session->Recovered().completed + session->Recovered().dropped > 0) {
    Say(stderr, "mirror: completed what an interrupted run left (" + std::to_string(session->Recovered().completed) +
                    " kept, " + std::to_string(session->Recovered().dropped) + " dropped)");
  }
  SourceWalk walk;
  std::vector<ClassifiedSource> classified;
  const auto describe = [&](SourceSeen& seen) { Describe(options.settings, folders.source, seen); };
  if (!session->Survey(describe, walk, classified, reason)) {
    Complain(reason);
    return false;
  }
  for (const auto& [path, why] : walk.unreadable) Complain(path + ": " + why + " (its output is kept)");
  if (options.plan) {
    PrintPlan(classified);
    return true;
  }
  // The process id keeps two mirrors that run at the same time out of each other's work folder.
  const fs::path work = temporary / ("zentavo-mirror-" + std::to_string(::getpid()));
  MirrorActions actions;
  // Captures locals by reference, so the callback may be used only until this pass returns;
  // BringInStep is done by then.
  actions.convert = [&](const fs::path& from, const fs::path& to, std::string& why) {
    return ConvertOne(options.settings, work, from, to, why);
  };
  actions.tagsOf = [](const fs::path& from) { return ReadFileTags(from); };
  actions.target = static_cast<AudioFormat>(options.settings.exportFormat);
  actions.prune = !options.noPrune;
  actions.confirmed = options.overwrite == OverwritePolicy::Overwrite;
  actions.copyCovers = options.copyCovers;
  const MirrorOutcome outcome = BringInStep(*session, walk.sources, classified, actions, stopRequested);
  for (const std::string& failure : outcome.failures) Complain(failure);
  if (!outcome.refusal.empty()) Complain(outcome.refusal);
  Say(stdout, OutcomeText(outcome));
  // A refusal counts as not in step even when no single source failed.
  return !outcome.Failed() && outcome.refusal.empty();
}

}  // namespace

int RunMirrorCommand(const CliOptions& options, const fs::path& temporary) {
  if (!options.outputGiven || options.settings.outputFolder.empty()) {
    Complain("--mirror needs the output folder: -o OUTPUT_DIR");
    return 2;
  }
  // Installed before the first pass, so that a stop during it is already noticed.
  CatchStop();
  const MirrorFolders folders{*options.mirror, options.settings.outputFolder, options.adopt, std::nullopt};
  bool ok = MirrorOnce(options, folders, temporary);
  if (!options.watch || options.plan || stopRequested.load()) return ok ? 0 : 1;

  std::string reason;
  // Fractions of a second survive down to the millisecond: 1.5 becomes 1500.
  const auto settle = std::chrono::milliseconds(static_cast<long>(options.settleSeconds * 1000));
  // The five minutes are also spelled out in the message below; change both together.
  auto watcher = SourceWatcher::Start(*options.mirror, {settle, std::chrono::minutes(5), 0}, reason);
  if (!watcher) {
    Complain(reason);
    return 1;
  }
  activeWatcher.store(watcher.get());
  if (watcher->FellBack()) Complain("not every folder can be watched; the whole source folder is looked at every 5 minutes");
  while (!stopRequested.load()) {
    // The paths that changed are not used further: a non-empty answer starts a whole new pass, an
    // empty one ends the watch.
    if (watcher->Next().empty()) break;
    ok = MirrorOnce(options, folders, temporary);
  }
  // Cleared before the watcher is destroyed at the return, so a later signal finds null instead of
  // a dead object. The exit status is that of the last pass.
  activeWatcher.store(nullptr);
  return ok ? 0 : 1;
}
