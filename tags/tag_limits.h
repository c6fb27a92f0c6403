#pragma once
// What one row may carry in tags. A source may hold more than any output can
// store or any reader can open (pictures of gigabytes, thousands of pictures,
// a hundred thousand values); what passes these bounds is left out, and the
// record says so in a notice. The bounds also keep the memory a row's tags
// take, in the reader and in the writer, below about five times
// kMaxRowTagBytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tags/tag_record.h"

// A picture must fit one FLAC picture block (24-bit length) with its fixed
// fields, MIME type and description, so that every target holds it.
inline constexpr uint64_t kMaxFlacBlockBytes = (1u << 24) - 1;
inline constexpr uint64_t kFlacPictureFieldBytes = 32;
// The most picture data every target holds with a MIME type and description
// of up to 64 bytes: what a cover fetched for a CD may take.
inline constexpr uint64_t kMaxCoverDataBytes = kMaxFlacBlockBytes - kFlacPictureFieldBytes - 64;
// All keys, values and pictures of a row together. Far below the 256 MiB an
// ID3v2 tag can state in its 28-bit size, and below what a RIFF chunk or MP4
// atom can state.
inline constexpr uint64_t kMaxRowTagBytes = 64u << 20;
// Values of all keys together; reading and writing stay fast below this.
inline constexpr size_t kMaxTagValues = 10000;
// Each picture becomes a stream in FFmpeg, which opens no file of more than
// 1,000 streams; real files carry a cover and a few booklet pages.
inline constexpr size_t kMaxPictures = 100;
// A compressed ID3v2 frame may expand to this many times its size (always
// to 1 MiB) and never past one picture's bound.
inline constexpr uint64_t kMaxExpansionRatio = 100;
inline constexpr uint64_t kAlwaysExpandableBytes = 1u << 20;

// The bytes a picture takes in a FLAC picture block.
uint64_t FlacPictureBlockBytes(const TagPicture& picture);
bool PictureFitsOneBlock(const TagPicture& picture);
// The largest a compressed frame of `compressedBytes` may expand to.
uint64_t MaxExpandedBytes(uint64_t compressedBytes);

// `text` with each byte sequence that is not UTF-8 replaced by U+FFFD;
// `repaired` is set when anything was replaced.
std::string RepairUtf8(const std::string& text, bool& repaired);

// Repairs, tidies and caps the keys and values as FitToLimits does; returns
// the bytes they take.
uint64_t FitFields(TagRecord& record);

// Which pictures, in the order given, a row keeps when its keys and values
// already take `usedBytes`; a notice for each kind of picture left out.
struct PictureShape {
  uint64_t dataBytes = 0;
  uint64_t textBytes = 0;  // MIME type and description
};
std::vector<bool> SelectPictures(const std::vector<PictureShape>& pictures, uint64_t usedBytes,
                                 std::vector<std::string>& notices);

// Brings `record` within the bounds above and makes it tidy: invalid UTF-8
// repaired, empty values and repeats of a value under the same key dropped,
// keys left without values removed. Each thing left out or repaired adds a
// notice to record.notices.
void FitToLimits(TagRecord& record);

// Empty when `record` is within the bounds above, else what passes them:
// the writer's guard, as a record from the reader always is.
std::string CheckLimits(const TagRecord& record);

// "16.0 MiB", "300 KiB", "12 bytes": sizes in notices.
std::string ByteSize(uint64_t bytes);
