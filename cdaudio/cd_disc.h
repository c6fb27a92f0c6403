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

// READ SUB-CHANNEL's catalogue number (track 0) or a track's ISRC; empty
// when the disc has none or the drive does not say. Only digits and capital
// letters are taken: anything else is no code.
std::string ReadSubChannelCode(ScsiTransport& drive, uint8_t format, uint8_t track);

// The disc's kind from READ TOC's ATIP format: pressed discs have none.
CdDiscKind ReadDiscKind(ScsiTransport& drive);

struct CdDiscTrack {
  uint8_t number = 0;
  int32_t start = 0;     // first block (INDEX 01)
  uint32_t sectors = 0;  // length in sectors of 2352 bytes, to the next INDEX 01
  std::string title;     // CD-Text, UTF-8; empty when the disc has none
  // What the track's output is tagged with, from a disc lookup; empty: the
  // title and album above.
  std::map<std::string, std::vector<std::string>> tags;
  // Where its INDEX 00 starts, by the sub-channel; none when it has no
  // pregap (or the drive gives no sub-channel). The gap lies at the end of
  // the track before it.
  std::optional<int32_t> pregapStart;
  bool preEmphasis = false;  // flagged in the table of contents
  std::string isrc;          // from the sub-channel; empty: none
};

struct CdDisc {
  std::string device;
  DiscToc toc;        // as the drive gave it, for the disc's ids
  std::string album;  // CD-Text
  std::vector<CdDiscTrack> tracks;  // audio tracks only, in disc order
  // Audio in the first track's pregap, before its INDEX 01, when it is not
  // digital silence: number 0, from block 0.
  std::optional<CdDiscTrack> hiddenTrack;
  CdDiscKind kind = CdDiscKind::Pressed;
  std::string catalog;  // the media catalogue number (UPC/EAN); empty: none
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

// Where a track's pregap goes among the rows, as with CUE sheets.
enum class CdGapRule {
  Previous,  // the end of the track before (as the table of contents has it)
  Next,      // the start of its own track
  Omit,      // nowhere
};
// The settings' code (0, 1, 2) as a rule; Previous for any other.
CdGapRule CdGapRuleOf(uint16_t code);

// Finds each audio track's INDEX 00 by the Q sub-channel, searching back
// from its INDEX 01 towards the track before (the table of contents does not
// hold it), and the hidden track before the first track's INDEX 01. Leaves
// the disc as it is where the drive gives no sub-channel.
void FindPregaps(ScsiTransport& drive, CdDisc& disc);

// One row per track: "Track01" or "01 - Title", 44100 Hz 16-bit stereo, the
// CD badge, the device, start sector and sector count, and its tags (those
// of a lookup, else CD-Text's title and album and the track number). A
// hidden track comes first, as "00 - Hidden track"; the pregaps go by `gaps`.
std::vector<std::unique_ptr<FileEntry>> MakeCdTrackEntries(const CdDisc& disc, CdGapRule gaps = CdGapRule::Previous);

// One row for the whole disc, "DISC": from block 0 (or the first track's
// start when it starts there) to the last audio track's end, every pregap
// in it, tagged with the album; its tracks go to the sheet beside it.
std::unique_ptr<FileEntry> MakeCdImageEntry(const CdDisc& disc);
