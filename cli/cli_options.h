#pragma once
// The command line of zentavo-convert: what to convert, to what, and where.

#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"

enum class OverwritePolicy { Ask, Skip, Overwrite };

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
};

// Parses argv over the given defaults. nullopt with `error` set on a usage
// error.
std::optional<CliOptions> ParseCliOptions(int argc, char** argv, const Settings& defaults,
                                          std::string& error);

std::string CliHelpText();
