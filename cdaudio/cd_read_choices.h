#pragma once
// How a CD track is read: the drive's read offset and whether every sector
// is read until two reads agree.

#include <cstdint>
#include <map>
#include <string>

// Read offsets are given in samples (1/44100 s of stereo) as the drive offset
// lists give them; no drive needs more than this either way.
inline constexpr int32_t kMaxCdReadOffset = 2000;
// In secure mode a sector is read at most this often before it counts as
// one that never reads the same twice.
inline constexpr int kSecureSectorAttempts = 16;

struct CdReadChoices {
  // A drive with read offset +N delivers, for a block, the audio that
  // starts N samples before it; the reader then reads N samples later than
  // the table of contents says. Samples before the disc's first block or
  // beyond its lead-out, which drives cannot read, are silence.
  int32_t readOffset = 0;
  // Every sector read at least twice, the drive's cache emptied in between
  // by a read far away, and up to kSecureSectorAttempts reads until two agree.
  bool secure = false;
  // When no offset is given (readOffset 0), the one found for the drive
  // (INQUIRY's "VENDOR|MODEL|REVISION") applies, if any.
  std::map<std::string, int32_t> driveOffsets;
  // Tracks flagged with pre-emphasis are de-emphasised unless they keep it.
  bool keepPreEmphasis = false;
};
