#pragma once
// The command line's audio CD extras: the disc's ids after a listing, and
// reading and checking the tracks without writing outputs.

#include <cstdio>
#include <filesystem>
#include <string>

#include "cdaudio/cd_disc.h"
#include "cdaudio/musicbrainz.h"
#include "engine/run_request.h"

// Looks the disc up in MusicBrainz (ZENTAVO_MUSICBRAINZ_URL or the service)
// and names it from the release with id `release`, else the first; with
// `coverArt`, gives it the release's front cover from the Cover Art Archive
// (ZENTAVO_COVERART_URL or the archive). Says on `notes` what was found, and
// why there is no cover. The answer is kept for the listing.
MusicBrainzLookup NameDiscFromMusicBrainz(CdDisc& disc, const std::string& release, bool coverArt,
                                          std::FILE* notes);

// The disc's ids, "KIND<TAB>ID" a line, and the releases a lookup found,
// "release<TAB>MBID<TAB>ARTIST<TAB>TITLE<TAB>DATE".
void PrintDiscIds(const CdDisc& disc, const MusicBrainzLookup& lookup, std::FILE* results);

// Reads each CD row of `rows` into a private file below `temporary` and
// deletes it: one line per track on `results`, "NAME<TAB>v1<TAB>v2<TAB>VERDICT",
// failures named on `errors`. The exit status: 0, or 1 when a track failed.
int CheckCdTracks(const EntryList& rows, const CdRequest& cd, const std::filesystem::path& temporary,
                  std::FILE* results, std::FILE* errors);

// Finds the read offset of the drive `device` (empty: the first that holds
// an audio CD) from its disc and AccurateRip (ZENTAVO_ACCURATERIP_URL or the
// database), and stores it for that drive in the user's settings. Says on
// `results` "drive<TAB>NAME" and "read offset<TAB>+N<TAB>how it was found",
// on `errors` why none was found. The exit status: 0 when found and stored.
int FindCdReadOffset(const std::string& device, std::FILE* results, std::FILE* errors);
