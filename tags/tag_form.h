#pragma once
// How the tags of an output are written for the device that plays it: the
// ID3v2 version of MP3 and WAV outputs, and how large and in what form its
// pictures may be.

#include <cstdint>

// The JPEG quality --cover-jpeg takes without a value.
inline constexpr uint16_t kDefaultCoverJpegQuality = 90;

struct TagForm {
  bool id3v23 = false;            // MP3 and WAV: ID3v2.3 instead of 2.4
  uint16_t coverSize = 0;         // pixels, the longest side at most; 0: any
  uint16_t coverJpegQuality = 0;  // 1..100: pictures as baseline JPEG; 0: their own format

  bool operator==(const TagForm&) const = default;
};
