#include "tags/tag_limits.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Keys a listener looks for first: when a row carries too many values, these
// keep theirs.
constexpr std::string_view kFirstKeys[] = {
    "TITLE",      "ARTIST",     "ALBUM",      "ALBUMARTIST", "TRACKNUMBER", "TRACKTOTAL", "DISCNUMBER",
    "DISCTOTAL",  "DATE",       "GENRE",      "COMPOSER",    "COMMENT",     "COPYRIGHT",  "ORGANIZATION",
};

// The length of the UTF-8 sequence at `i`, or 0 when none starts there.
size_t Utf8SequenceAt(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t length = 0;
  unsigned lowest = 0;  // below it a sequence is overlong
  if (c >= 0xC2 && c <= 0xDF) length = 2, lowest = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) length = 3, lowest = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) length = 4, lowest = 0x10000;
  else return 0;
  if (i + length > text.size()) return 0;
  unsigned code = c & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i + k) & 0x3F);
  }
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

uint64_t FieldBytes(const std::string& key, const std::string& value) { return key.size() + value.size(); }

void RepairTexts(TagRecord& record) {
  TagRecord::Fields repairedFields;
  std::set<std::string> repairedKeys;
  for (auto& [key, values] : record.fields) {
    bool repaired = false;
    std::string goodKey = RepairUtf8(key, repaired);
    for (std::string& value : values) value = RepairUtf8(value, repaired);
    if (repaired) repairedKeys.insert(goodKey);
    auto& target = repairedFields[goodKey];
    target.insert(target.end(), values.begin(), values.end());
  }
  record.fields = std::move(repairedFields);
  for (TagPicture& picture : record.pictures) {
    bool repaired = false;
    picture.mimeType = RepairUtf8(picture.mimeType, repaired);
    picture.description = RepairUtf8(picture.description, repaired);
    if (repaired) repairedKeys.insert("a picture's description");
  }
  for (const std::string& key : repairedKeys)
    record.notices.push_back("invalid UTF-8 in " + key + " replaced by U+FFFD");
}

// Drops empty values and a value's repeats under the same key (ID3v2.4 gives
// a year twice when a tag holds both TYER and TDRC), then keys left empty.
void DropEmptyAndRepeats(TagRecord::Fields& fields) {
  for (auto it = fields.begin(); it != fields.end();) {
    std::vector<std::string>& values = it->second;
    std::set<std::string> seen;
    std::vector<std::string> kept;
    for (const std::string& value : values)
      if (!value.empty() && seen.insert(value).second) kept.push_back(value);
    values = std::move(kept);
    it = values.empty() || it->first.empty() ? fields.erase(it) : std::next(it);
  }
}

// Keys in the order their values are kept: the common ones first.
std::vector<std::string> KeysByPriority(const TagRecord::Fields& fields) {
  std::vector<std::string> keys;
  keys.reserve(fields.size());
  for (const std::string_view key : kFirstKeys)
    if (fields.count(std::string(key)) != 0) keys.emplace_back(key);
  for (const auto& [key, values] : fields)
    if (std::find(std::begin(kFirstKeys), std::end(kFirstKeys), key) == std::end(kFirstKeys)) keys.push_back(key);
  return keys;
}

// Keeps at most kMaxTagValues values and kMaxRowTagBytes bytes of them.
// Returns the bytes kept.
uint64_t CapValues(TagRecord& record) {
  size_t count = 0, droppedByCount = 0, droppedBySize = 0;
  uint64_t bytes = 0;
  TagRecord::Fields kept;
  for (const std::string& key : KeysByPriority(record.fields)) {
    for (std::string& value : record.fields.at(key)) {
      if (count >= kMaxTagValues) {
        ++droppedByCount;
      } else if (bytes + FieldBytes(key, value) > kMaxRowTagBytes) {
        ++droppedBySize;
      } else {
        ++count;
        bytes += FieldBytes(key, value);
        kept[key].push_back(std::move(value));
      }
    }
  }
  record.fields = std::move(kept);
  if (droppedByCount != 0)
    record.notices.push_back(Count(droppedByCount, "value", "values") + " left out: a file's tags may hold at most " +
                             std::to_string(kMaxTagValues) + " values");
  if (droppedBySize != 0)
    record.notices.push_back(Count(droppedBySize, "value", "values") + " left out: the tags of a file may take at most " +
                             ByteSize(kMaxRowTagBytes));
  return bytes;
}

struct Dropped {
  size_t count = 0;
  uint64_t bytes = 0;
  void Add(const PictureShape& p) { ++count, bytes += p.dataBytes; }
  void Say(const std::string& reason, std::vector<std::string>& notices) const {
    if (count != 0)
      notices.push_back(Count(count, "picture", "pictures") + " (" + ByteSize(bytes) + ") left out: " + reason);
  }
};

PictureShape ShapeOf(const TagPicture& p) { return {p.data.size(), p.mimeType.size() + p.description.size()}; }

}  // namespace

uint64_t FlacPictureBlockBytes(const TagPicture& picture) {
  return kFlacPictureFieldBytes + picture.mimeType.size() + picture.description.size() + picture.data.size();
}

bool PictureFitsOneBlock(const TagPicture& picture) { return FlacPictureBlockBytes(picture) <= kMaxFlacBlockBytes; }

uint64_t MaxExpandedBytes(uint64_t compressedBytes) {
  const uint64_t byRatio = std::max(kAlwaysExpandableBytes, compressedBytes * kMaxExpansionRatio);
  return std::min(byRatio, kMaxFlacBlockBytes);
}

std::string RepairUtf8(const std::string& text, bool& repaired) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t length = Utf8SequenceAt(text, i);
    if (length == 0) {
      out += kReplacementCharacter;
      repaired = true;
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

std::vector<bool> SelectPictures(const std::vector<PictureShape>& pictures, uint64_t usedBytes,
                                 std::vector<std::string>& notices) {
  Dropped tooBig, tooMany, overBudget;
  std::vector<bool> keep(pictures.size(), false);
  size_t kept = 0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const PictureShape& p = pictures[i];
    if (kFlacPictureFieldBytes + p.dataBytes + p.textBytes > kMaxFlacBlockBytes) {
      tooBig.Add(p);
    } else if (kept >= kMaxPictures) {
      tooMany.Add(p);
    } else if (usedBytes + p.dataBytes + p.textBytes > kMaxRowTagBytes) {
      overBudget.Add(p);
    } else {
      usedBytes += p.dataBytes + p.textBytes;
      keep[i] = true;
      ++kept;
    }
  }
  tooBig.Say("a picture may take at most 16 MiB", notices);
  tooMany.Say("a file's tags may hold at most " + std::to_string(kMaxPictures) + " pictures", notices);
  overBudget.Say("the tags of a file may take at most " + ByteSize(kMaxRowTagBytes), notices);
  return keep;
}

uint64_t FitFields(TagRecord& record) {
  RepairTexts(record);
  DropEmptyAndRepeats(record.fields);
  return CapValues(record);
}

void FitToLimits(TagRecord& record) {
  const uint64_t fieldBytes = FitFields(record);
  std::vector<PictureShape> shapes;
  for (const TagPicture& picture : record.pictures) shapes.push_back(ShapeOf(picture));
  const std::vector<bool> keep = SelectPictures(shapes, fieldBytes, record.notices);
  std::vector<TagPicture> kept;
  for (size_t i = 0; i < keep.size(); ++i)
    if (keep[i]) kept.push_back(std::move(record.pictures[i]));
  record.pictures = std::move(kept);
}

std::string CheckLimits(const TagRecord& record) {
  size_t values = 0;
  uint64_t bytes = 0;
  for (const auto& [key, list] : record.fields) {
    values += list.size();
    for (const std::string& value : list) bytes += FieldBytes(key, value);
  }
  for (const TagPicture& picture : record.pictures) {
    if (!PictureFitsOneBlock(picture)) return "a picture takes " + ByteSize(picture.data.size()) + ", more than 16 MiB";
    bytes += ShapeOf(picture).dataBytes + ShapeOf(picture).textBytes;
  }
  if (values > kMaxTagValues) return std::to_string(values) + " values, more than " + std::to_string(kMaxTagValues);
  if (record.pictures.size() > kMaxPictures)
    return std::to_string(record.pictures.size()) + " pictures, more than " + std::to_string(kMaxPictures);
  if (bytes > kMaxRowTagBytes) return "the tags take " + ByteSize(bytes) + ", more than " + ByteSize(kMaxRowTagBytes);
  return {};
}

std::string ByteSize(uint64_t bytes) {
  char text[32];
  if (bytes >= (1u << 20)) {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1u << 20));
  } else if (bytes >= (1u << 10)) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / (1u << 10));
  } else {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  }
  return text;
}
