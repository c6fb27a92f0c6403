#pragma once
// Where the disc lookups go: the real web services, or the servers named in
// the environment (a test's local server, a mirror). Both front ends read
// the same variables through these.

#include <string>

inline constexpr const char* kMusicBrainzUrlVariable = "ZENTAVO_MUSICBRAINZ_URL";
inline constexpr const char* kAccurateRipUrlVariable = "ZENTAVO_ACCURATERIP_URL";
inline constexpr const char* kCoverArtUrlVariable = "ZENTAVO_COVERART_URL";

// ZENTAVO_MUSICBRAINZ_URL when set, else kMusicBrainzBaseUrl.
std::string MusicBrainzServiceUrl();
// ZENTAVO_ACCURATERIP_URL when set, else kAccurateRipBaseUrl.
std::string AccurateRipServiceUrl();
// ZENTAVO_COVERART_URL when set, else kCoverArtArchiveBaseUrl.
std::string CoverArtServiceUrl();
