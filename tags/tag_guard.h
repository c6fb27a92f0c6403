#pragma once
// For every reader of a source, not only the tag reader: FFmpeg parses the
// same ID3v2 tags and Vorbis comments when it opens a file (in the probe and
// the decoder), and spends the same memory and time on a hostile one. A
// reader that applies these patches to the bytes it reads (through its own
// I/O callbacks) skips what the tag reader skips: compressed ID3v2 frames
// that would expand past the bounds of tags/tag_limits.h and frames and
// pictures past a row's count and size (marked encrypted, which FFmpeg and
// TagLib skip), FLAC picture blocks past them (marked padding), and Vorbis
// comments past the value count (the count lowered). The audio's bytes are
// never patched; most files need no patch at all.

#include <cstdint>
#include <filesystem>
#include <vector>

struct BytePatch {
  int64_t offset = 0;
  uint8_t value = 0;
};

// The patches for the file at `path`, in order of offset; empty when it
// needs none or cannot be read.
std::vector<BytePatch> TagGuardPatches(const std::filesystem::path& path);
