#pragma once
// The command line's audio CD extras: the disc's ids after a listing, and
// reading and checking the tracks without writing outputs.

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/run_request.h"

// The AccurateRip server's address from ZENTAVO_ACCURATERIP_URL when set.
void ApplyAccurateRipUrlFromEnvironment(CdRequest& cd);

// The ids of the disc in `device` (empty: the first drive with an audio CD),
// "KIND<TAB>ID" a line. False with the reason on `errors` when there is none.
bool PrintDiscIds(const std::string& device, std::FILE* results, std::FILE* errors);

// Reads each CD row of `rows` into a private file below `temporary` and
// deletes it: one line per track on `results`, "NAME<TAB>v1<TAB>v2<TAB>VERDICT",
// failures named on `errors`. The exit status: 0, or 1 when a track failed.
int CheckCdTracks(const EntryList& rows, const CdRequest& cd, const std::filesystem::path& temporary,
                  std::FILE* results, std::FILE* errors);
