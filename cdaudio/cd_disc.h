#pragma once
// Finding an audio CD and listing its tracks: the drive is asked whether it
// holds a disc (TEST UNIT READY, REQUEST SENSE), then for its table of
// contents and CD-Text (READ TOC formats 0 and 5). Each audio track becomes a
// row that the track reader reads sector for sector.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cdaudio/cd_verification.h"
#include "cdaudio/disc_toc.h"
#include "cdaudio/scsi_transport.h"
#include "probe/file_entry.h"


enum class DriveReadiness {
  Ready,
  NoDisc,    // sense 02/3A
  NotReady,  // sense 02/04: spinning up or busy
  Failed,    // any other answer, or none
};

struct DriveStatus {
  DriveReadiness readiness = DriveReadiness::Failed;
  SenseData sense{};
};

// TEST UNIT READY; when it fails without sense data, REQUEST SENSE asks why.
DriveStatus CheckDriveReady(ScsiTransport& drive);

// The table of contents, asked for in block addresses, and in minutes,
// seconds and frames when the drive refuses that; nullopt when neither works.
std::optional<DiscToc> ReadDiscToc(ScsiTransport& drive);

// The disc's kind from READ TOC's ATIP format: pressed discs have none.
CdDiscKind ReadDiscKind(ScsiTransport& drive);

struct CdDiscTrack {
  uint8_t number = 0;
  int32_t start = 0;     // first block
  uint32_t sectors = 0;  // length in sectors of 2352 bytes
  std::string title;     // CD-Text, UTF-8; empty when the disc has none
  // What the track's output is tagged with, from a disc lookup; empty: the
  // title and album above.
  std::map<std::string, std::vector<std::string>> tags;
};

struct CdDisc {
  std::string device;
  DiscToc toc;        // as the drive gave it, for the disc's ids
  std::string album;  // CD-Text
  std::vector<CdDiscTrack> tracks;  // audio tracks only, in disc order
  std::shared_ptr<const TagPicture> frontCover;  // from a lookup; null: none
};

// The audio tracks of the disc in `drive` with their CD-Text titles. The
// table is asked for in block addresses, and in minutes, seconds and frames
// when the drive refuses that. nullopt with `reason` when the drive is not
// ready or the table cannot be read.
std::optional<CdDisc> ReadCdDisc(ScsiTransport& drive, const std::string& device, std::string& reason);

// The audio CD in `device`, or when it is empty, in the first of the system's
// CD drives that holds one. nullopt with `reason` ("no CD drive found", "no
// disc in …", "CD drive not ready …") when there is none.
std::optional<CdDisc> FindAudioCd(const std::string& device, std::string& reason);

// One row per track: "Track01" or "01 - Title", 44100 Hz 16-bit stereo, the
// CD badge, the device, start sector and sector count, and its tags (those
// of a lookup, else CD-Text's title and album and the track number).
std::vector<std::unique_ptr<FileEntry>> MakeCdTrackEntries(const CdDisc& disc);
