#pragma once
// What the tag reader and writer share: conversions between the program's
// UTF-8 strings and bytes and TagLib's types, and the names that several
// formats give the same key.

#include <taglib/tbytevector.h>
#include <taglib/tpropertymap.h>
#include <taglib/tstring.h>

#include <string>
#include <string_view>
#include <vector>

#include "tags/tag_record.h"

namespace tag_support {

inline std::string Utf8(const TagLib::String& text) { return text.to8Bit(true); }
inline TagLib::String FromUtf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

inline TagLib::ByteVector ToByteVector(const std::vector<uint8_t>& bytes) {
  return TagLib::ByteVector(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
}
inline std::vector<uint8_t> FromByteVector(const TagLib::ByteVector& bytes) {
  return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                              reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size());
}

TagLib::StringList ToStringList(const std::vector<std::string>& values);

// Adds every key of `map` that has a value and is not in the record yet.
void AddMissing(const TagLib::PropertyMap& map, TagRecord& record);
TagLib::PropertyMap ToPropertyMap(const TagRecord& record);

// Keys of a RIFF INFO chunk that readers agree on. TRACKNUMBER is also read
// from ITRK; it is written to IPRT, where TagLib and FFmpeg look.
struct InfoField {
  const char* id;
  const char* key;
};
inline constexpr InfoField kInfoFields[] = {
    {"INAM", "TITLE"},   {"IART", "ARTIST"},    {"IPRD", "ALBUM"},     {"ICMT", "COMMENT"},
    {"IGNR", "GENRE"},   {"ICRD", "DATE"},      {"IPRT", "TRACKNUMBER"}, {"ITRK", "TRACKNUMBER"},
    {"ICOP", "COPYRIGHT"}, {"ILNG", "LANGUAGE"},
};
// One INFO text holds several values joined by this.
inline constexpr std::string_view kInfoValueSeparator = "; ";

// ReplayGain keys have no property name in MP4 and ASF files; players use
// free-form atoms / attributes named after the Vorbis comment, in lower case.
inline constexpr std::string_view kReplayGainPrefix = "REPLAYGAIN_";
inline constexpr const char* kItunesFreeForm = "----:com.apple.iTunes:";
// A CD rip's AccurateRip keys have no MP4 property name either; taggers keep
// them as free-form atoms under the key itself (upper case).
inline constexpr std::string_view kAccurateRipPrefix = "ACCURATERIP";

// The free-form atom name for `key` (upper case) in an MP4 file when it has
// no property name there; empty for any other key.
std::string Mp4FreeFormName(const std::string& key);

std::string Lower(std::string text);
std::string Upper(std::string text);

}  // namespace tag_support
