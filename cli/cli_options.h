#pragma once
// The command line of zentavo-convert: what to convert, to what, and where.

#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/run_shard.h"

enum class OverwritePolicy { Ask, Skip, Overwrite, Rename };

struct CliOptions {
  Settings settings;  // defaults from settings.ini, then the options
  OverwritePolicy overwrite = OverwritePolicy::Ask;
  bool list = false;
  bool showTags = false;  // print the tags each FILE would give its output
  bool loudness = false;  // print each FILE's and album's loudness and gains
  bool verbose = false;
  bool help = false;
  bool version = false;
  bool recursive = false;  // a folder argument stands for the files in and below it
  std::vector<std::string> files;
  // --cd: the tracks of the audio CD in this device; empty: in any drive.
  std::optional<std::string> cdDevice;
  // --cd --verify alone: the tracks are read and checked, nothing written.
  bool cdCheckOnly = false;
  // --cd --find-offset: the drive's read offset found and stored, nothing converted.
  bool findOffset = false;
  // --cd --cd-image: the whole disc as one output, its sheet beside it.
  bool cdImage = false;
  // --release: the MusicBrainz release a looked-up disc is named from.
  std::string release;
  // CUE sheets: an image with a sheet gives its tracks (a .cue file always does).
  bool splitCue = false;
  // --files-from: more FILEs, one a line (NUL-separated with -0); "-" is
  // standard input.
  std::optional<std::string> filesFrom;
  bool nulSeparated = false;
  // --plan (--dry-run): print what a run would do, write nothing.
  bool plan = false;
  // --no-space-check: start a run whose outputs may not fit.
  bool noSpaceCheck = false;
  // --json: the plan and the run as JSON lines on standard output.
  bool json = false;
  // --shard: this worker's share of a run split across machines; --shard-count
  // gives the count where the scheduler does not (Kubernetes).
  std::optional<std::string> shardText;
  std::optional<size_t> shardCount;
  std::optional<ShardSpec> shard;  // resolved once every option is read
  // --results: the run's JSON lines go to this file.
  std::optional<std::string> resultsFile;
  // --from-plan: the outputs are named as this plan file names them.
  std::optional<std::string> fromPlan;
  // --merge-results: the FILEs are results files of one split run.
  bool mergeResults = false;
  // --mirror SOURCE_DIR: keep -o's folder in step with it.
  std::optional<std::string> mirror;
  bool outputGiven = false;  // -o was given (a mirror never falls back on the default folder)
  bool watch = false;        // --watch: and keep doing so as the sources change
  double settleSeconds = 10;  // --settle: how long a file must stay unchanged
  bool adopt = false;        // --adopt: take over an output folder without a manifest
  bool noPrune = false;      // --no-prune: remove nothing
  bool copyCovers = false;   // --covers: each source folder's cover beside its outputs
  // --list-profiles: the profiles --profile finds, listed; nothing converted.
  bool listProfiles = false;
};

// Parses argv over the given defaults. nullopt with `error` set on a usage
// error.
std::optional<CliOptions> ParseCliOptions(int argc, char** argv, const Settings& defaults,
                                          std::string& error);

std::string CliHelpText();
