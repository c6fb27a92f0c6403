#include "engine/run_plan.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "codecs/channel_stage.h"
#include "codecs/encoder_choices.h"
#include "codecs/pcm_limits.h"
#include "codecs/same_format.h"
#include "engine/library_sync.h"
#include "engine/name_pattern.h"
#include "engine/output_path.h"
#include "engine/parallel_for.h"
#include "engine/run_texts.h"
#include "probe/file_entry.h"
#include "tags/tag_reader.h"

namespace fs = std::filesystem;

const char* ActionWord(PlannedAction action) {
  switch (action) {
    case PlannedAction::Convert: return "convert";
    case PlannedAction::Overwrite: return "overwrite";
    case PlannedAction::Ask: return "ask";
    case PlannedAction::SkipUpToDate:
    case PlannedAction::SkipExists: return "skip";
    case PlannedAction::Refuse: return "fail";
  }
  return "fail";
}

bool Writes(PlannedAction action) {
  return action == PlannedAction::Convert || action == PlannedAction::Overwrite || action == PlannedAction::Ask;
}

bool PlanTotals::Fits() const {
  return std::all_of(spaces.begin(), spaces.end(), [](const PlannedSpace& space) { return space.Fits(); });
}

namespace {

// Output bytes per byte of the source's PCM, for the lossless targets: a
// 30 s stereo 16-bit mix of pink noise and two tones, as the targets'
// default settings write it (FLAC 2,591,064, ALAC 2,586,179, WavPack
// 2,706,279 bytes of 5,292,078). Music usually packs a little worse than
// that mix; an estimate that errs small would let a full disk through, so
// the figures are rounded up.
struct LosslessRatio {
  AudioFormat target;
  double ratio;
};
constexpr LosslessRatio kLosslessRatios[] = {
    {AudioFormat::Flac, 0.60}, {AudioFormat::Alac, 0.60}, {AudioFormat::WavPack, 0.62},
    {AudioFormat::Wav, 1.0},   {AudioFormat::Aiff, 1.0},
};

// The header of the WAV files this program writes, and the room a
// container's headers take besides the audio.
constexpr uint64_t kContainerBytes = 4096;

}  // namespace

uint64_t EstimatedOutputBytes(const FileEntry& source, const EncoderSettings& encoder) {
  const double seconds = std::max(0.0, source.duration);
  for (const LosslessRatio& lossless : kLosslessRatios) {
    if (lossless.target != encoder.target) continue;
    uint16_t bits = source.bitsPerSample != 0 ? source.bitsPerSample : 16;
    if (encoder.target == AudioFormat::Wav && encoder.wavBits != 0) bits = encoder.wavBits;
    bits = LimitedBits(encoder, bits);
    const double pcm = seconds * LimitedRate(encoder, source.sampleRate) * TargetChannels(encoder, source.channels) *
                       (bits / 8.0);
    return static_cast<uint64_t>(std::ceil(pcm * lossless.ratio)) + kContainerBytes;
  }
  return static_cast<uint64_t>(std::ceil(seconds * NominalKbps(encoder) * 1000 / 8)) + kContainerBytes;
}

namespace {

// The tags every row's name is made from, read on a few threads: a long
// list of files on a slow disk would otherwise make the plan wait on each.
// A row whose tags cannot be read gets no record and the reason instead.
struct ReadTags {
  std::vector<std::shared_ptr<const TagRecord>> tags;
  std::vector<std::string> failures;
};

ReadTags ReadAllTags(const EntryList& rows) {
  ReadTags read{std::vector<std::shared_ptr<const TagRecord>>(rows.size()), std::vector<std::string>(rows.size())};
  constexpr size_t kRowsPerThread = 64;
  const size_t threads = std::min<size_t>(rows.size() / kRowsPerThread + 1, std::thread::hardware_concurrency());
  ParallelFor(rows.size(), threads, [&](size_t i) {
    try {
      read.tags[i] = std::make_shared<const TagRecord>(ReadSourceTags(*rows[i]));
    } catch (const std::exception& e) {
      read.failures[i] = e.what();
    } catch (...) {
      read.failures[i] = "unexpected failure";
    }
  });
  return read;
}

// The folder a row's output name starts from: the output folder, or beside
// its source when asked and the source has a folder (a CD track has none).
fs::path BaseFolder(const RunRequest& request, const FileEntry& entry) {
  if (!request.besideSources || entry.decoder == SourceDecoder::CdAudio) return request.outputFolder;
  std::error_code ignored;
  const fs::path folder = fs::absolute(entry.path, ignored).parent_path();
  return folder.empty() ? request.outputFolder : folder;
}

// The name the row's output would get, before any number.
fs::path WantedOutput(const RunRequest& request, AudioFormat target, const FileEntry& entry, const TagRecord* tags) {
  const std::string& pattern = request.library.namePattern;
  const fs::path base = BaseFolder(request, entry);
  if (pattern.empty() || tags == nullptr) {
    const fs::path folder =
        request.besideSources ? base : RowOutputFolder(request.outputFolder.string(), entry, request.keepFolders);
    return BuildOutputPath(folder.string(), entry.name, ToInt(target));
  }
  // A pattern names the folders itself: it wins over the kept layout.
  return base / PatternOutputName(pattern, *tags, entry.name, entry.path.parent_path().filename().string(),
                                  OutputExtension(target));
}

// Whether the output's folder, links followed, lies in the output folder;
// nullopt with `reason` when the path cannot be followed at all.
std::optional<bool> InsideOutputFolder(const fs::path& outputFolder, const fs::path& output, std::string& reason) {
  std::error_code error;
  const fs::path folder = fs::weakly_canonical(fs::absolute(outputFolder), error);
  fs::path parent;
  if (!error) parent = fs::weakly_canonical(fs::absolute(output.parent_path()), error);
  if (error == std::errc::filename_too_long) {
    reason = output.string() + ": the path is longer than this system allows (" + std::to_string(PATH_MAX) +
             " bytes)";
    return std::nullopt;
  }
  if (error) {
    reason = "cannot follow " + output.parent_path().string() + ": " + error.message();
    return std::nullopt;
  }
  const fs::path below = parent.lexically_relative(folder);
  return !below.empty() && *below.begin() != "..";
}

// Whether something is there under `output`: nullopt with `reason` when the
// file system cannot say (no permission on the folder).
std::optional<bool> SomethingThere(const fs::path& output, std::string& reason) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(output, error);
  if (error && status.type() != fs::file_type::not_found) {
    // ENOTDIR and friends mean "nothing there".
    if (error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory &&
        error != std::errc::filename_too_long) {
      reason = "cannot look at " + output.string() + ": " + error.message();
      return std::nullopt;
    }
  }
  return fs::exists(status);
}

// Settles the job when nothing is under its output's name (convert) or the
// file system cannot say (fail); false when something is there.
bool SettledByWhatIsThere(PlannedJob& job) {
  const std::optional<bool> there = SomethingThere(job.output, job.reason);
  if (there && *there) return false;
  job.action = there ? PlannedAction::Convert : PlannedAction::Refuse;
  return true;
}

// What happens to a row whose output name is settled.
void DecideAction(const RunRequest& request, PlannedJob& job) {
  const OutputAge age = request.library.skipUpToDate ? CompareOutputAge(job.output, job.source->path)
                                                     : OutputAge::Unknown;
  if (age == OutputAge::Newer) {
    job.action = PlannedAction::SkipUpToDate;
    job.reason = run_text::kUpToDate;
    return;
  }
  if (SettledByWhatIsThere(job)) return;
  // Keeping a library in step replaces a stale output unasked, unless the
  // run was told to keep whatever exists.
  if (request.overwrite == OverwriteChoice::SkipAll || request.overwrite == OverwriteChoice::Skip) {
    job.action = PlannedAction::SkipExists;
    job.reason = ExistsAndKeptText(job.output);
  } else if (age == OutputAge::Older || request.overwrite == OverwriteChoice::OverwriteAll ||
             request.overwrite == OverwriteChoice::Overwrite) {
    job.action = PlannedAction::Overwrite;
  } else {
    job.action = PlannedAction::Ask;
  }
}

// Keeping what exists: the row takes the first numbered name that neither
// an earlier row nor anything on disk has.
void NumberPastExisting(RunPaths& paths, PlannedJob& job) {
  for (;;) {
    paths.AddOutput(job.output);  // what is there counts as taken
    const fs::path next = paths.FreeName(job.wanted);
    if (paths.Taken(next)) {
      job.action = PlannedAction::Refuse;
      job.reason = job.wanted.string() + " exists and no numbered name is free";
      return;
    }
    job.output = next;
    if (SettledByWhatIsThere(job)) return;
  }
}

// The folder that stands for `output`'s file system: its own, or the
// nearest one above it that exists (the run makes the rest).
fs::path ExistingFolderOf(const fs::path& output) {
  std::error_code ignored;
  fs::path folder = fs::absolute(output, ignored).parent_path();
  while (!folder.empty() && !fs::is_directory(folder, ignored) && folder != folder.parent_path())
    folder = folder.parent_path();
  return folder.empty() ? fs::path("/") : folder;
}

// The space of the file system `output` goes to (its folder, or the nearest
// folder above it that exists), made when it is the first of its file system.
PlannedSpace& SpaceOf(std::vector<PlannedSpace>& spaces, std::unordered_map<std::string, dev_t>& devices,
                      const fs::path& output) {
  const std::string parent = output.parent_path().string();
  auto known = devices.find(parent);
  if (known == devices.end()) {
    const fs::path folder = ExistingFolderOf(output);
    struct stat info {};
    const dev_t device = stat(folder.c_str(), &info) == 0 ? info.st_dev : 0;
    known = devices.emplace(parent, device).first;
    const bool seen = std::any_of(spaces.begin(), spaces.end(), [&](const auto& s) { return s.device == device; });
    if (!seen) {
      PlannedSpace space;
      space.device = device;
      space.folder = folder;
      struct statvfs vfs {};
      if (statvfs(folder.c_str(), &vfs) == 0) space.available = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
      spaces.push_back(space);
    }
  }
  for (PlannedSpace& space : spaces)
    if (space.device == known->second) return space;
  return spaces.back();  // not reached: every device seen has its space
}

// The intermediate WAV of a row: its decoded PCM, as wide as the source's
// samples (32 bits at most).
uint64_t IntermediateBytes(const PlannedJob& job) {
  const FileEntry& source = *job.source;
  const uint16_t bits = std::clamp<uint16_t>(source.bitsPerSample != 0 ? source.bitsPerSample : 16, 16, 32);
  return static_cast<uint64_t>(std::max(0.0, job.seconds) * source.sampleRate * source.channels * (bits / 8.0)) +
         kContainerBytes;
}

// The intermediate files at the run's worst moment: the largest rows, one
// per lane; with album normalising, an album's rows all wait for its gain
// while the other lanes go on.
uint64_t MostIntermediateBytes(const RunRequest& request, const std::vector<PlannedJob>& jobs) {
  const bool albumsWait = request.loudness.mode == LoudnessMode::Album && request.loudness.normalizeLufs;
  std::vector<uint64_t> largest;                 // the largest rows, for the lanes
  std::map<size_t, uint64_t> albums;             // by album group
  for (const PlannedJob& job : jobs) {
    if (!Writes(job.action)) continue;
    const uint64_t bytes = IntermediateBytes(job);
    largest.push_back(bytes);
    if (albumsWait && job.albumGroup) albums[*job.albumGroup] += bytes;
  }
  const size_t lanes = std::clamp<size_t>(request.lanes, 1, std::max<size_t>(largest.size(), 1));
  std::partial_sort(largest.begin(), largest.begin() + std::min(lanes, largest.size()), largest.end(),
                    std::greater<>());
  uint64_t most = 0;
  for (size_t i = 0; i < std::min(lanes, largest.size()); ++i) most += largest[i];
  for (const auto& [group, bytes] : albums) most = std::max(most, bytes + (lanes > 1 ? largest.front() * (lanes - 1) : 0));
  return most;
}

// Where a run without an intermediate folder of its own will keep its
// intermediate files, found without making anything (a plan writes nothing).
fs::path PlannedTemporaryFolder() {
  std::error_code error;
  const char* variable = std::getenv("TMPDIR");
  if (variable != nullptr && fs::path(variable).is_absolute() && fs::is_directory(variable, error)) return variable;
  return "/tmp";
}

void SumUp(const RunRequest& request, RunPlan& plan) {
  PlanTotals& totals = plan.totals;
  std::unordered_map<std::string, dev_t> devices;  // by output folder
  totals.files = plan.jobs.size();
  for (const PlannedJob& job : plan.jobs) {
    if (job.action == PlannedAction::Refuse) ++totals.refused;
    if (!Writes(job.action)) {
      if (job.action != PlannedAction::Refuse) ++totals.skipped;
      continue;
    }
    ++totals.toWrite;
    totals.seconds += std::max(0.0, job.seconds);
    totals.bytes += job.estimatedBytes;
    SpaceOf(totals.spaces, devices, job.output).bytes += job.estimatedBytes;
  }
  totals.intermediateBytes = MostIntermediateBytes(request, plan.jobs);
  if (totals.intermediateBytes == 0) return;
  const fs::path folder = request.intermediateFolder.empty() ? PlannedTemporaryFolder() : request.intermediateFolder;
  SpaceOf(totals.spaces, devices, folder / "intermediate.wav").intermediateBytes += totals.intermediateBytes;
}

void GroupAlbums(const RunRequest& request, RunPlan& plan) {
  if (request.loudness.mode != LoudnessMode::Album) return;
  plan.albumKeys = AlbumKeys(request.rows, request.loudness.albumByFolder);
  std::map<std::string, size_t> groups;
  for (PlannedJob& job : plan.jobs)
    job.albumGroup = groups.try_emplace(plan.albumKeys[job.row].id, groups.size()).first->second;
}

// An album's gain needs every row of the album measured in one run: when
// any of its rows is to be written, its up-to-date rows are written again
// too (a changed track, or a run killed while it renamed an album's files).
void RedoUnfinishedAlbums(const RunRequest& request, RunPlan& plan) {
  std::set<size_t> unfinished;
  for (const PlannedJob& job : plan.jobs)
    if (job.albumGroup && job.action != PlannedAction::SkipUpToDate) unfinished.insert(*job.albumGroup);
  for (PlannedJob& job : plan.jobs) {
    if (!job.albumGroup || !unfinished.count(*job.albumGroup) || job.action != PlannedAction::SkipUpToDate) continue;
    job.action = PlannedAction::Overwrite;
    job.reason.clear();
    job.estimatedBytes = EstimatedOutputBytes(*job.source, request.encoder);
  }
}

}  // namespace

RunPlan MakeRunPlan(const RunRequest& request) {
  RunPlan plan;
  const EntryList& rows = request.rows;
  const bool patterned = !request.library.namePattern.empty();
  ReadTags tags;
  if (patterned) tags = ReadAllTags(rows);

  // Never over a source of this run or an output an earlier row makes.
  RunPaths paths;
  for (const auto& entry : rows) paths.AddSource(entry->path);
  plan.jobs.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    PlannedJob& job = plan.jobs.emplace_back();
    job.row = i;
    job.source = rows[i];
    job.target = request.encoder.target;
    job.seconds = rows[i]->duration;
    if (patterned && !tags.failures[i].empty()) {
      job.action = PlannedAction::Refuse;
      job.reason = tags.failures[i];
      continue;
    }
    if (patterned) job.tags = tags.tags[i];
    // A copy is never measured: with loudness asked for, every row converts.
    if (!request.loudness.Measures()) {
      const CopyDecision copy = DecideCopy(*rows[i], request.encoder);
      job.copyReason = copy.reason;
      if (!copy.reason.empty()) job.target = copy.format;
    }
    job.wanted = WantedOutput(request, job.target, *rows[i], job.tags.get());
    job.output = i < request.plannedOutputs.size() ? request.plannedOutputs[i] : paths.FreeName(job.wanted);
    if (paths.Taken(job.output)) {
      job.action = PlannedAction::Refuse;
      job.reason = job.wanted.string() + " is a source of this run and no numbered name is free";
      continue;
    }
    // A pattern's folder may be a link someone put there; a plan made
    // beforehand is a file anyone may have edited.
    const bool given = i < request.plannedOutputs.size();
    const fs::path base = BaseFolder(request, *rows[i]);
    if (given || patterned) {
      const std::optional<bool> inside = InsideOutputFolder(base, job.output, job.reason);
      if (!inside || !*inside) {
        job.action = PlannedAction::Refuse;
        if (inside && given)
          job.reason = job.output.string() + " lies outside the output folder " + base.string();
        else if (inside)
          job.reason = job.output.string() + " leads outside the output folder through a link";
        continue;
      }
    }
    DecideAction(request, job);
    if (job.action == PlannedAction::Ask && request.overwrite == OverwriteChoice::KeepBoth && !given)
      NumberPastExisting(paths, job);
    // An up-to-date output keeps its name: a later row of the same name
    // takes the next number, as when it was made.
    if (Writes(job.action) || job.action == PlannedAction::SkipUpToDate) paths.AddOutput(job.output);
    if (Writes(job.action))
      job.estimatedBytes = job.copyReason.empty() ? EstimatedOutputBytes(*rows[i], request.encoder) : rows[i]->fileSize;
  }
  GroupAlbums(request, plan);
  RedoUnfinishedAlbums(request, plan);
  SumUp(request, plan);
  return plan;
}

std::string BytesText(uint64_t bytes) {
  constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string SpaceText(const PlannedSpace& space) {
  std::string text = BytesText(space.bytes) + " on " + space.folder.string();
  if (space.intermediateBytes > 0) text += " and " + BytesText(space.intermediateBytes) + " of intermediate files";
  text += space.available ? " (" + BytesText(*space.available) + " free)" : " (free space unknown)";
  return text;
}

std::string DoesNotFitText(const PlannedSpace& space) {
  std::string text = "the outputs do not fit: about " + BytesText(space.bytes + space.intermediateBytes) +
                     " to write on " + space.folder.string();
  if (space.intermediateBytes > 0) text += " (" + BytesText(space.intermediateBytes) + " of them intermediate files)";
  return text + ", " + BytesText(space.available.value_or(0)) + " free";
}
