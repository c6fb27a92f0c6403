#pragma once
// MusicBrainz: the disc id from the table of contents (SHA-1 of the track
// addresses, in MusicBrainz's base64), the web service's answer for it
// (ws/2, JSON) read into releases, and a release's names and ids given to
// the disc's tracks as tags.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cdaudio/cd_disc.h"
#include "cdaudio/disc_toc.h"

inline constexpr const char* kMusicBrainzBaseUrl = "https://musicbrainz.org";

// "49HHV7Eb8UKF3aQiNmu1GR8vKTY-"; empty when the disc has no audio track.
std::string MusicBrainzDiscId(const DiscToc& toc);

struct MusicBrainzTrack {
  int position = 0;  // on its medium, from 1
  std::string title;
  std::string artist;  // the credit as written, joined
  std::vector<std::string> artistIds;
  std::string trackId;      // this release's track
  std::string recordingId;
};

struct MusicBrainzRelease {
  std::string id;
  std::string title;
  std::string artist;
  std::vector<std::string> artistIds;
  std::string date;
  std::string country;         // "GB", "XE", ...
  std::string disambiguation;  // the editors' word that tells alike releases apart
  std::string barcode;
  std::vector<std::string> labels;  // "Label CAT-123", one per label entry
  std::string releaseGroupId;
  int discNumber = 1;  // the medium that holds the disc
  int discCount = 1;
  std::vector<MusicBrainzTrack> tracks;  // of that medium
};

// The releases of the answer to /ws/2/discid/<id>?inc=artists+labels+recordings,
// each with the medium that holds disc `discId` (the first when none says
// so). nullopt when the text is not such an answer.
std::optional<std::vector<MusicBrainzRelease>> ParseMusicBrainzAnswer(std::string_view json,
                                                                      const std::string& discId);

struct MusicBrainzLookup {
  bool answered = false;  // false: the service could not be reached
  std::string error;      // why not, or what the service said
  std::vector<MusicBrainzRelease> releases;  // none: the disc is unknown
};

// Asks the service at `baseUrl` (kMusicBrainzBaseUrl, or a test's server)
// about the disc, with the program's user-agent, at most once a second
// however many discs are asked about.
MusicBrainzLookup LookUpMusicBrainz(const std::string& baseUrl, const std::string& discId);

// The release to use: the one with `wanted` as its id, else the first;
// nullptr when there is none (or `wanted` matches none).
const MusicBrainzRelease* ChooseRelease(const std::vector<MusicBrainzRelease>& releases, const std::string& wanted);

// Gives the disc the release's album and titles and each track its tags
// (ALBUM, ARTIST, ALBUMARTIST, TITLE, TRACKNUMBER, TRACKTOTAL, DATE,
// DISCNUMBER, MUSICBRAINZ_* ids); tracks the release lacks keep theirs.
void NameDiscFromRelease(CdDisc& disc, const MusicBrainzRelease& release, const std::string& discId);
