#include "cdaudio/service_urls.h"

#include <cstdlib>

#include "cdaudio/cd_verification.h"
#include "cdaudio/cover_art.h"
#include "cdaudio/musicbrainz.h"

namespace {

std::string FromEnvironment(const char* variable, const char* otherwise) {
  const char* url = std::getenv(variable);
  return url != nullptr && *url != '\0' ? url : otherwise;
}

}  // namespace

std::string MusicBrainzServiceUrl() { return FromEnvironment(kMusicBrainzUrlVariable, kMusicBrainzBaseUrl); }

std::string AccurateRipServiceUrl() { return FromEnvironment(kAccurateRipUrlVariable, kAccurateRipBaseUrl); }

std::string CoverArtServiceUrl() { return FromEnvironment(kCoverArtUrlVariable, kCoverArtArchiveBaseUrl); }
