#pragma once
// The tags of one source as the program carries them from source to output:
// every key with every value (TagLib's property-map names, UTF-8) and the
// attached pictures with their bytes untouched. Nothing here depends on
// TagLib, so the engine and the front ends can hold a record freely.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// ID3v2 / FLAC picture types that the code names.
inline constexpr int kPictureOther = 0;
inline constexpr int kPictureFrontCover = 3;

struct TagPicture {
  int type = kPictureFrontCover;  // ID3v2 APIC / FLAC picture type, 0..20
  std::string mimeType;           // "image/jpeg", ...; may be empty
  std::string description;        // UTF-8
  std::vector<uint8_t> data;      // the image file's bytes, unchanged

  bool operator==(const TagPicture&) const = default;
};

struct TagRecord {
  using Fields = std::map<std::string, std::vector<std::string>>;

  // Upper-case keys ("TITLE", "ARTIST", "TRACKNUMBER", ...), each with its
  // values in the source's order; a key never maps to an empty list.
  Fields fields;
  // The front cover first, then the others in the source's order.
  std::vector<TagPicture> pictures;
  // What the reader left out or changed, one sentence each ("2 pictures
  // (30.0 MiB) left out: ..."), for the row's remark; never written.
  std::vector<std::string> notices;

  bool Empty() const { return fields.empty() && pictures.empty(); }
  bool operator==(const TagRecord&) const = default;
};
