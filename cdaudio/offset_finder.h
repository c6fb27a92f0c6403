#pragma once
// Finding a drive's read offset from a disc that AccurateRip knows: the
// disc's tracks are read once each, a little beyond both ends, and every
// offset in the readable range is tried against the database's checksums.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cdaudio/cd_verification.h"
#include "cdaudio/drive_offsets.h"
#include "cdaudio/disc_toc.h"
#include "cdaudio/scsi_transport.h"

// At most this many of the disc's tracks are read; two that agree settle it.
inline constexpr std::size_t kOffsetTracksTried = 3;
inline constexpr int kOffsetTracksAgreeing = 2;

enum class OffsetSearchOutcome {
  Found,
  Offline,        // the database was not reached
  NotInDatabase,  // the disc is unknown: another disc is needed
  NoMatch,        // known, but no offset gives its checksums
  ReadFailed,
};

struct OffsetSearch {
  OffsetSearchOutcome outcome = OffsetSearchOutcome::Offline;
  int32_t offset = 0;           // Found: samples, as the offset lists give it
  std::vector<int> tracks;      // Found: the disc's tracks that matched with it
  int confidence = 0;           // Found: the least confidence among them
  std::string reason;           // ReadFailed: which sector
};

// Tries every offset from -maxOffset to +maxOffset on up to
// kOffsetTracksTried audio tracks of the disc that the database holds. An
// offset is found when it matches (v1 or v2) on kOffsetTracksAgreeing
// tracks, or on every track tried when the disc has fewer, and no other
// offset matches as many. The drive is read with no offset of its own.
OffsetSearch FindReadOffset(ScsiTransport& drive, const DiscToc& toc, AccurateRipDatabase& database,
                            int32_t maxOffset);

// "read offset +667 (tracks 1, 2 accurate, confidence 12)", "the disc is not
// in the AccurateRip database: try another one", ...
std::string OffsetSearchText(const OffsetSearch& search);

// The whole errand, for the command line and the dialog: the disc in
// `device` (empty: the first drive that holds an audio CD), its drive's
// name, and the search against the database at `accurateRipUrl`.
struct DriveOffsetSearch {
  std::optional<DriveIdentity> drive;  // none: `problem` says why nothing was read
  OffsetSearch search;
  std::string problem;
  bool Found() const { return drive && search.outcome == OffsetSearchOutcome::Found; }
  // What went wrong, or what was found.
  std::string Text() const { return !problem.empty() ? problem : OffsetSearchText(search); }
};
DriveOffsetSearch FindDriveOffset(const std::string& device, const std::string& accurateRipUrl);
