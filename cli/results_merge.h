#pragma once
// --merge-results: the results files of the shares of one split run joined
// into the run's summary, exit status and playlist, as one machine would
// have given them.

#include <cstdio>
#include <string>
#include <vector>

#include "app/settings.h"

// Exit status 2 (and nothing written) when a file is missing, unreadable,
// of another version or another list, cut short, or when a share is
// missing or given twice; else the joined run's status (0, or 1 when a
// share had a failure). With settings.writePlaylist the playlist goes to
// the output folder, in list order. The summary goes to `out`, what is
// wrong to `err`.
int MergeResults(const std::vector<std::string>& files, const Settings& settings, std::FILE* out, std::FILE* err);
