#include "cli/cd_check.h"

#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <system_error>

#include "cdaudio/accuraterip.h"
#include "cdaudio/cd_disc.h"
#include "cdaudio/cd_track_reader.h"
#include "cdaudio/cd_verification.h"
#include "cdaudio/cd_drive_opener.h"
#include "cdaudio/cover_art.h"
#include "cdaudio/drive_offsets.h"
#include "cdaudio/offset_finder.h"
#include "cdaudio/service_urls.h"
#include "codecs/stage_job.h"

namespace fs = std::filesystem;

namespace {

std::string Value(const TagRecord::Fields& tags, const char* key, const char* otherwise) {
  const auto found = tags.find(key);
  return found != tags.end() && !found->second.empty() ? found->second.front() : otherwise;
}

// A folder of this run's own, removed with what is in it.
class PrivateFolder {
 public:
  explicit PrivateFolder(const fs::path& parent) {
    std::string pattern = (parent / "zentavo-check-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~PrivateFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

MusicBrainzLookup NameDiscFromMusicBrainz(CdDisc& disc, const std::string& release, bool coverArt, std::FILE* notes) {
  const std::string discId = MusicBrainzDiscId(disc.toc);
  MusicBrainzLookup lookup = LookUpMusicBrainz(MusicBrainzServiceUrl(), discId);
  if (!lookup.answered) {
    std::fprintf(notes, "zentavo-convert: MusicBrainz: not looked up: %s\n", lookup.error.c_str());
    return lookup;
  }
  const MusicBrainzRelease* chosen = ChooseRelease(lookup.releases, release);
  if (chosen == nullptr) {
    std::fprintf(notes, "zentavo-convert: MusicBrainz: %s\n",
                 lookup.releases.empty() ? "disc not found" : ("no release " + release + " for this disc").c_str());
    return lookup;
  }
  NameDiscFromRelease(disc, *chosen, discId);
  std::fprintf(notes, "zentavo-convert: MusicBrainz: %s - %s%s\n", chosen->artist.c_str(), chosen->title.c_str(),
               lookup.releases.size() > 1 && release.empty()
                   ? (" (1 of " + std::to_string(lookup.releases.size()) + " releases; --release picks another)").c_str()
                   : "");
  if (coverArt) {
    const std::string note = AttachFrontCover(disc, CoverArtServiceUrl(), chosen->id);
    if (!note.empty()) std::fprintf(notes, "zentavo-convert: %s\n", note.c_str());
  }
  return lookup;
}

void PrintDiscIds(const CdDisc& disc, const MusicBrainzLookup& lookup, std::FILE* results) {
  if (const auto id = AccurateRipIdOf(disc.toc)) {
    std::fprintf(results, "AccurateRip disc id\t%s\n", AccurateRipIdText(*id).c_str());
    std::fprintf(results, "freedb disc id\t%s\n", Hex32(id->cddb).c_str());
  }
  std::fprintf(results, "MusicBrainz disc id\t%s\n", MusicBrainzDiscId(disc.toc).c_str());
  for (const MusicBrainzRelease& release : lookup.releases) {
    std::fprintf(results, "release\t%s\t%s\t%s\t%s\n", release.id.c_str(), release.artist.c_str(),
                 release.title.c_str(), release.date.c_str());
  }
}

int CheckCdTracks(const EntryList& rows, const CdRequest& cd, const fs::path& temporary, std::FILE* results,
                  std::FILE* errors) {
  const PrivateFolder folder(temporary);
  if (folder.path().empty()) {
    std::fprintf(errors, "zentavo-convert: cannot make a folder in %s\n", temporary.c_str());
    return 1;
  }
  const std::unique_ptr<AccurateRipDatabase> database =
      cd.lookup ? std::make_unique<AccurateRipDatabase>(cd.accurateRipUrl) : nullptr;
  int status = 0;
  bool prepared = false;
  for (const auto& row : rows) {
    if (row->decoder != SourceDecoder::CdAudio) continue;
    StageJob job;
    job.entry = row.get();
    job.intermediatePath = folder.path() / "track.wav";
    job.cdDrivePrepared = &prepared;
    job.cdRead = cd.read;
    CdTrackChecks checks;
    checks.database = database.get();
    job.cdChecks = &checks;
    std::string reason;
    const bool read = ReadCdTrack(job, reason);
    std::error_code ignored;
    fs::remove(job.intermediatePath, ignored);
    if (!read) {
      std::fprintf(errors, "zentavo-convert: cannot read %s: %s\n", row->name.c_str(), reason.c_str());
      status = 1;
      continue;
    }
    std::fprintf(results, "%s\t%s\t%s\t%s\n", row->name.c_str(), Value(checks.tags, kTagAccurateRipChecksumV1, "-").c_str(),
                 Value(checks.tags, kTagAccurateRipChecksum, "-").c_str(),
                 Value(checks.tags, kTagAccurateRipResult, "read; not looked up").c_str());
  }
  return status;
}

int FindCdReadOffset(const std::string& device, std::FILE* results, std::FILE* errors) {
  const DriveOffsetSearch found = FindDriveOffset(device, AccurateRipServiceUrl());
  if (found.drive) std::fprintf(results, "drive\t%s\n", found.drive->Text().c_str());
  if (!found.Found()) {
    std::fprintf(errors, "zentavo-convert: %s\n", found.Text().c_str());
    return 1;
  }
  std::fprintf(results, "read offset\t%s\t%s\n", OffsetText(found.search.offset).c_str(), found.Text().c_str());
  // Only this key changes: the rest of the file stays as the dialog left it.
  std::string warning;
  Settings settings = LoadUserSettings(&warning);
  DriveOffsets offsets = ParseDriveOffsets(settings.cdDriveOffsets);
  offsets[found.drive->Key()] = found.search.offset;
  settings.cdDriveOffsets = FormatDriveOffsets(offsets);
  if (!warning.empty() || !SaveUserSettings(settings)) {
    std::fprintf(errors, "zentavo-convert: the offset could not be stored in the settings%s\n",
                 warning.empty() ? "" : (": " + warning).c_str());
    return 1;
  }
  return 0;
}
