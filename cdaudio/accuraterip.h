#pragma once
// AccurateRip: the disc's ids from its table of contents, each track's v1 and
// v2 checksums over its samples, and the database's entries for the disc
// (the "dBAR" file), matched against them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cdaudio/disc_toc.h"

inline constexpr uint32_t kCdSamplesPerSector = 588;
// The checksums leave out the first track's first 5 sectors but one sample
// and the last track's last 5 sectors: drives with any offset read the rest.
inline constexpr uint64_t kAccurateRipSkippedSamples = 5 * kCdSamplesPerSector;

struct AccurateRipDiscId {
  uint8_t audioTracks = 0;
  uint32_t id1 = 0;   // the sum of the audio tracks' and the lead-out's addresses
  uint32_t id2 = 0;   // the same, each times its track number
  uint32_t cddb = 0;  // the freedb disc id

  bool operator==(const AccurateRipDiscId&) const = default;
};

// The ids of the disc's audio tracks: their addresses in blocks and the
// disc's lead-out (on an enhanced CD the last session's, after the data
// track, not the audio session's end); the freedb id counts every track.
// nullopt when the disc has no audio track.
std::optional<AccurateRipDiscId> AccurateRipIdOf(const DiscToc& toc);

// "004-0002189a-00087f33-1f02e004"
std::string AccurateRipIdText(const AccurateRipDiscId& id);
// The database file's path below the server's base address:
// "a/9/8/dBAR-004-0002189a-00087f33-1f02e004.bin".
std::string AccurateRipFilePath(const AccurateRipDiscId& id);

// Which of the disc's audio tracks a track is, for the skipped samples.
struct AccurateRipTrackPlace {
  bool first = false;
  bool last = false;
};

// The v1 and v2 checksums of one track, summed as its samples come: 16-bit
// stereo little-endian, each sample a 32-bit word weighted by its position
// (from 1). `trackSamples` is the track's length, for the last track's end.
class AccurateRipChecksum {
 public:
  AccurateRipChecksum(AccurateRipTrackPlace place, uint64_t trackSamples);
  // Whole samples only: `pcm` holds a multiple of 4 bytes.
  void Add(std::span<const uint8_t> pcm);
  uint32_t V1() const { return v1_; }
  uint32_t V2() const { return v2_; }

 private:
  uint64_t firstCounted_;
  uint64_t lastCounted_;
  uint64_t position_ = 1;
  uint32_t v1_ = 0;
  uint32_t v2_ = 0;
};

// One pressing's entry in the database: its ids and a checksum per track.
struct AccurateRipPressing {
  AccurateRipDiscId id;
  struct Track {
    uint8_t confidence = 0;  // how many rips agreed
    uint32_t checksum = 0;
    uint32_t frame450 = 0;   // of one sector, for finding offsets; unused here
  };
  std::vector<Track> tracks;
};

// The database file: one or more pressings, each a 13-byte header (track
// count, id1, id2, cddb id, little-endian) and 9 bytes per track
// (confidence, checksum, frame-450 checksum). nullopt when it is not one.
std::optional<std::vector<AccurateRipPressing>> ParseAccurateRipFile(std::span<const uint8_t> bytes);

enum class AccurateRipStatus {
  Accurate,
  NotInDatabase,
  DoesNotMatch,
  Offline,  // not checked: no answer from the server
};

struct AccurateRipVerdict {
  AccurateRipStatus status = AccurateRipStatus::Offline;
  int confidence = 0;  // Accurate: the matching entry's
  int version = 0;     // Accurate: 2 when the v2 checksum matched, else 1
};

// The verdict for the track at `index` (0 = first audio track) of disc `id`
// from the database's pressings; none: the disc is not in the database.
AccurateRipVerdict MatchAccurateRip(const std::vector<AccurateRipPressing>* pressings,
                                    const AccurateRipDiscId& id, std::size_t index, uint32_t v1, uint32_t v2);

// "accurate (confidence 12)", "not in database", "does not match",
// "not checked (offline)".
std::string AccurateRipVerdictText(const AccurateRipVerdict& verdict);

// "0123abcd"
std::string Hex32(uint32_t value);
