#pragma once
// Hashes of a source file's audio payload and of its tags, taken from the
// container's structure without decoding: a file whose tags were rewritten
// keeps its audio hash, a file encoded anew gets a new one. XXH3, 64 bits.
//
// What counts as the audio, per container (found by its first bytes, not its
// name):
//   FLAC     STREAMINFO and the frames after the metadata blocks; tags are the
//            VORBIS_COMMENT and PICTURE blocks (padding and seek tables are
//            neither: a tag editor resizes them freely).
//   MP3      the frames between ID3v2 at the start and APEv2/Lyrics3/ID3v1 at
//            the end, without a Xing/Info/VBRI header frame (which a tag
//            writer may rebuild); tags are those tags.
//   Ogg      the packets of the first stream except its comment packet (the
//            second), by packet bytes, not pages: a longer comment moves the
//            page boundaries and sequence numbers of everything after it.
//   MP4/M4A  the sample tables of sound tracks (chunk offsets aside: they move
//            when the metadata grows) and the mdat payload; tags are ilst.
//   WAV      fmt and data chunks; tags are every other chunk (LIST, id3 ...).
//   AIFF     COMM and SSND chunks; tags are every other chunk.
//   WavPack  the blocks before APEv2/ID3v1 at the end; tags are those tags.
// Any other file, or one whose structure does not parse, is all audio with
// no tags: any change to it is then a change of audio (a conversion again).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

enum class PayloadFormat { Flac, Mp3, Ogg, Mp4, Wav, Aiff, WavPack, Whole };

struct ContentHashes {
  PayloadFormat format = PayloadFormat::Whole;
  uint64_t audio = 0;
  uint64_t tags = 0;
  bool operator==(const ContentHashes&) const = default;
};

// A byte range of the file and whether it belongs to the tags or the audio.
struct PayloadSpan {
  uint64_t offset = 0;
  uint64_t size = 0;
  bool tags = false;
};

struct PayloadLayout {
  PayloadFormat format = PayloadFormat::Whole;
  std::vector<PayloadSpan> spans;  // in hashing order
};

// The layout of the file at `path`; nullopt with `reason` when it cannot be read.
std::optional<PayloadLayout> ReadPayloadLayout(const std::filesystem::path& path, std::string& reason);

// Both hashes of the file at `path`; nullopt with `reason` when it cannot be read.
std::optional<ContentHashes> HashContent(const std::filesystem::path& path, std::string& reason);

const char* PayloadFormatName(PayloadFormat format);
