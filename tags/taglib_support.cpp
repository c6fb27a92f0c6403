#include "tags/taglib_support.h"

#include <algorithm>
#include <cctype>

namespace tag_support {

TagLib::StringList ToStringList(const std::vector<std::string>& values) {
  TagLib::StringList list;
  for (const std::string& value : values) list.append(FromUtf8(value));
  return list;
}

void AddMissing(const TagLib::PropertyMap& map, TagRecord& record) {
  for (auto it = map.begin(); it != map.end(); ++it) {
    const std::string key = Utf8(it->first);
    if (key.empty() || it->second.isEmpty() || record.fields.count(key) != 0) continue;
    std::vector<std::string>& values = record.fields[key];
    for (const TagLib::String& value : it->second) values.push_back(Utf8(value));
  }
}

TagLib::PropertyMap ToPropertyMap(const TagRecord& record) {
  TagLib::PropertyMap map;
  for (const auto& [key, values] : record.fields) map.insert(FromUtf8(key), ToStringList(values));
  return map;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string Mp4FreeFormName(const std::string& key) {
  if (key.rfind(kReplayGainPrefix, 0) == 0) return kItunesFreeForm + Lower(key);
  if (key.rfind(kAccurateRipPrefix, 0) == 0) return kItunesFreeForm + key;
  return {};
}

}  // namespace tag_support
