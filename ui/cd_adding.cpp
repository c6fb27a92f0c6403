#include "ui/cd_adding.h"

#include "cdaudio/cover_art.h"
#include "cdaudio/service_urls.h"

CdFound FindCdAndReleases(bool online) {
  CdFound found;
  found.disc = FindAudioCd(std::string(), found.reason);
  if (found.disc && online) {
    found.discId = MusicBrainzDiscId(found.disc->toc);
    found.releases = LookUpMusicBrainz(MusicBrainzServiceUrl(), found.discId).releases;
  }
  found.settled = !found.disc || found.releases.empty();
  return found;
}

CdFound SettleCdRelease(CdFound found, int row, bool coverArt) {
  found.settled = true;
  if (!found.disc || row < 0 || static_cast<std::size_t>(row) >= found.releases.size()) return found;
  const MusicBrainzRelease& release = found.releases[static_cast<std::size_t>(row)];
  NameDiscFromRelease(*found.disc, release, found.discId);
  if (coverArt) found.note = AttachFrontCover(*found.disc, CoverArtServiceUrl(), release.id);
  return found;
}
