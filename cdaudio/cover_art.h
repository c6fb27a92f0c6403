#pragma once
// The front cover of a MusicBrainz release from the Cover Art Archive:
// <base>/release/<MBID>/front, redirects followed over http and https only,
// accepted only when its bytes are a JPEG or PNG image.

#include <optional>
#include <string>
#include <vector>

#include "cdaudio/cd_disc.h"
#include "tags/tag_record.h"

inline constexpr const char* kCoverArtArchiveBaseUrl = "https://coverartarchive.org";

struct CoverArtFetch {
  std::optional<TagPicture> front;  // a front cover with its MIME type
  std::string error;                // why there is none ("HTTP 404", ...)
};

// "image/jpeg" or "image/png" by the bytes' signature; empty for anything else.
std::string ImageMimeType(const std::vector<uint8_t>& bytes);

// Fetches the release's front cover from the archive at `baseUrl`; `error`
// says why not when there is none. Never throws.
CoverArtFetch FetchFrontCover(const std::string& baseUrl, const std::string& releaseId);

// Gives every track of `disc` the release's front cover. Empty when it did;
// otherwise the note to show ("no cover art: ..."), and the disc goes on
// without one.
std::string AttachFrontCover(CdDisc& disc, const std::string& baseUrl, const std::string& releaseId);
