#include "tags/tag_text.h"

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 21> kPictureTypeNames = {
    "Other",        "File Icon",         "Other File Icon", "Front Cover",        "Back Cover",
    "Leaflet Page", "Media",             "Lead Artist",     "Artist",             "Conductor",
    "Band",         "Composer",          "Lyricist",        "Recording Location", "During Recording",
    "During Performance", "Movie Screen Capture", "Coloured Fish", "Illustration", "Band Logo",
    "Publisher Logo",
};

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string PictureTypeName(int type) {
  if (type < 0 || static_cast<size_t>(type) >= kPictureTypeNames.size()) return "Type " + std::to_string(type);
  return std::string(kPictureTypeNames[static_cast<size_t>(type)]);
}

std::string FormatTagLines(const TagRecord& tags) {
  std::string out;
  for (const auto& [key, values] : tags.fields)
    for (const std::string& value : values) out += key + "=" + Escaped(value) + "\n";
  for (const TagPicture& picture : tags.pictures) {
    out += "PICTURE=" + PictureTypeName(picture.type) + ", " +
           (picture.mimeType.empty() ? std::string("unknown type") : Escaped(picture.mimeType)) + ", " +
           std::to_string(picture.data.size()) + " bytes";
    if (!picture.description.empty()) out += ", " + Escaped(picture.description);
    out += "\n";
  }
  for (const std::string& notice : tags.notices) out += "# note: " + Escaped(notice) + "\n";
  return out;
}
