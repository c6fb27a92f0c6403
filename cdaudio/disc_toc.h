#pragma once
// The disc's table of contents as READ TOC format 0 gives it, and the audio
// tracks it describes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cdaudio/mmc_commands.h"

// One descriptor of the table: a track, or the lead-out (number 0xAA).
struct TocEntry {
  uint8_t track = 0;
  uint8_t control = 0;  // Q sub-channel control bits
  int32_t start = 0;    // logical block address of the track's first sector
};

struct DiscToc {
  uint8_t firstTrack = 0;
  uint8_t lastTrack = 0;
  std::vector<TocEntry> tracks;  // in disc order, without the lead-out
  int32_t leadOut = 0;           // first block after the last session's last track
};

// Control bit of a data track; audio tracks have it clear.
inline constexpr uint8_t kControlDataTrack = 0x04;
// Control bit of an audio track mastered with pre-emphasis (50/15 us).
inline constexpr uint8_t kControlPreEmphasis = 0x01;
inline constexpr uint8_t kMaxTrackNumber = 99;
inline constexpr std::size_t kTocDescriptorBytes = 8;
// The header and a descriptor for each of 99 tracks and the lead-out.
inline constexpr std::size_t kMaxTocBytes = 4 + (kMaxTrackNumber + 1) * kTocDescriptorBytes;

// Between the last audio track of an enhanced CD's first session and the
// data track of its second lie that session's lead-out (90 s), the next
// lead-in (60 s) and the data track's pre-gap (2 s): 11400 sectors.
inline constexpr int32_t kSessionGapSectors = (90 + 60 + 2) * 75;
// Block addresses count from 00:02:00, after the first pre-gap.
inline constexpr int32_t kMsfBlockOffset = 150;

inline bool IsDataTrack(const TocEntry& entry) { return (entry.control & kControlDataTrack) != 0; }

// The answer to READ TOC format 0 with addresses in blocks (msf false) or
// minute/second/frame. nullopt when it is not a consistent table: a length
// beyond the bytes, track numbers out of order or outside 1..99, addresses
// that go backwards, no lead-out.
std::optional<DiscToc> ParseToc(std::span<const uint8_t> answer, bool msf);

// The same table as a drive answers it: the bytes ParseToc reads.
std::vector<uint8_t> MakeTocAnswer(const DiscToc& toc, bool msf);

struct AudioTrack {
  uint8_t number = 0;
  int32_t start = 0;
  uint32_t sectors = 0;
};

// The audio tracks with their lengths in sectors: each runs to the next
// track's start, the last to the lead-out. Data tracks are left out, wherever
// they are: first (mixed mode) or in a later session (enhanced CD), where the
// audio track before them ends a session gap earlier.
std::vector<AudioTrack> AudioTracks(const DiscToc& toc);

// "m:ss.ff" of a sector count (75 frames a second).
std::string FramesText(int64_t frames);
