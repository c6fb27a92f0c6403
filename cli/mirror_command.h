#pragma once
// zentavo-convert --mirror SOURCE_DIR -o OUTPUT_DIR: brings the output
// folder in step with the source folder once, or with --watch keeps doing so
// as the sources change.

#include <filesystem>

#include "cli/cli_options.h"

// The exit status: 0 when the mirror is in step, 1 on a failure or refusal.
int RunMirrorCommand(const CliOptions& options, const std::filesystem::path& temporary);
