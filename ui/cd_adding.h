#pragma once
// "Add CD tracks" in steps off the dialog's thread: finding the disc and
// asking MusicBrainz about it, then, once a release is chosen, naming the
// tracks from it and fetching its front cover. The choice between several
// releases happens in between, on the dialog's thread.

#include <optional>
#include <string>
#include <vector>

#include "cdaudio/cd_disc.h"
#include "cdaudio/musicbrainz.h"

struct CdFound {
  std::optional<CdDisc> disc;
  std::string reason;  // why there is no disc
  std::string discId;  // MusicBrainz's, when looked up
  std::vector<MusicBrainzRelease> releases;
  // Set once the tracks are named (or left with CD-Text's names): the rows
  // can be added.
  bool settled = false;
  std::string note;  // a word for the status line ("no cover art: ...")
};

// The disc in the first drive that holds one, with the releases that match
// it (MusicBrainzServiceUrl) when `online`. Settled when there is nothing to
// choose from.
CdFound FindCdAndReleases(bool online);

// Names the disc from the release at `row` of found.releases (none: -1, the
// CD-Text names stay) and, with `coverArt`, gives it the release's front
// cover (CoverArtServiceUrl). Settles it.
CdFound SettleCdRelease(CdFound found, int row, bool coverArt);
