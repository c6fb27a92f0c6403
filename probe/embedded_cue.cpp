#include "probe/embedded_cue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "probe/header_readers.h"
#include "probe/source_file.h"

namespace fs = std::filesystem;

namespace {

constexpr int kVorbisCommentBlock = 4;
constexpr int kCueSheetBlock = 5;
constexpr uint32_t kMaxBlockBytes = 1 << 20;  // a sheet larger than this is not one
constexpr int kMaxBlocks = 1000;
constexpr size_t kCatalogBytes = 128;
constexpr size_t kTrackListOffset = 128 + 8 + 259;  // catalog, lead-in, flags and reserved
constexpr size_t kTrackBytes = 36;                   // offset, number, ISRC, flags, reserved, index count
constexpr size_t kIndexBytes = 12;
constexpr size_t kIsrcBytes = 12;

uint64_t BigEndian(const std::string& bytes, size_t at, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

uint32_t LittleEndian32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The text after "CUESHEET=" in a Vorbis comment block; empty when none.
std::string CueSheetComment(const std::string& block) {
  if (block.size() < 8) return {};
  size_t at = 4 + static_cast<size_t>(LittleEndian32(block, 0));  // past the vendor string
  if (at + 4 > block.size()) return {};
  const uint32_t count = LittleEndian32(block, at);
  at += 4;
  for (uint32_t i = 0; i < count && at + 4 <= block.size(); ++i) {
    const size_t length = LittleEndian32(block, at);
    at += 4;
    if (length > block.size() - at) return {};
    const std::string_view comment(block.data() + at, length);
    at += length;
    if (comment.size() > 9) {
      std::string key(comment.substr(0, 9));
      std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      if (key == "CUESHEET=") return std::string(comment.substr(9));
    }
  }
  return {};
}

// The Vorbis comment and CUESHEET blocks of a FLAC file.
bool ReadFlacBlocks(const fs::path& path, std::string& comments, std::string& cueBlock) {
  FileHandle file = OpenSourceFile(path);
  const auto length = file ? SourceLength(file.get()) : std::nullopt;
  const auto start = length ? FlacSignatureOffset(file.get(), *length) : std::nullopt;
  if (!start) return false;
  uint64_t at = *start + 4;
  for (int i = 0; i < kMaxBlocks; ++i) {
    uint8_t header[4];
    if (!ReadAt(file.get(), at, header, sizeof header)) return false;
    const bool last = (header[0] & 0x80) != 0;
    const int type = header[0] & 0x7F;
    const uint32_t size = uint32_t{header[1]} << 16 | uint32_t{header[2]} << 8 | header[3];
    at += sizeof header;
    if ((type == kVorbisCommentBlock || type == kCueSheetBlock) && size <= kMaxBlockBytes) {
      std::string& into = type == kVorbisCommentBlock ? comments : cueBlock;
      into.resize(size);
      if (!ReadAt(file.get(), at, into.data(), size)) return false;
    }
    at += size;
    if (last) break;
  }
  return true;
}

}  // namespace

bool ParseFlacCueSheetBlock(const std::string& block, CueSheet& sheet, std::string& error) {
  sheet = {};
  sheet.unitsPerSecond = 0;
  error = "the CUESHEET block is cut short";
  if (block.size() < kTrackListOffset + 1) return false;
  sheet.catalog = std::string(block.c_str(), strnlen(block.c_str(), kCatalogBytes));
  const size_t count = static_cast<unsigned char>(block[kTrackListOffset]);
  sheet.files.push_back({"", {}, 0});
  size_t at = kTrackListOffset + 1;
  for (size_t t = 0; t < count; ++t) {
    if (at + kTrackBytes > block.size()) return false;
    const uint64_t offset = BigEndian(block, at, 8);
    CueTrack track;
    track.number = static_cast<unsigned char>(block[at + 8]);
    track.isrc = std::string(block.c_str() + at + 9, strnlen(block.c_str() + at + 9, kIsrcBytes));
    track.audio = (static_cast<unsigned char>(block[at + 21]) & 0x80) == 0;
    const size_t indexes = static_cast<unsigned char>(block[at + kTrackBytes - 1]);
    at += kTrackBytes;
    if (at + indexes * kIndexBytes > block.size()) return false;
    for (size_t i = 0; i < indexes; ++i, at += kIndexBytes) {
      const uint64_t position = offset + BigEndian(block, at, 8);
      const int number = static_cast<unsigned char>(block[at + 8]);
      // Offsets beyond any real length would overflow the cut's arithmetic.
      if (position > (uint64_t{1} << 48)) return false;
      const CuePosition where{static_cast<int64_t>(position), 0, 0};
      if (number == 0) track.index00 = where;
      if (number == 1) track.index01 = where;
    }
    if (t + 1 == count) break;  // the lead-out
    error = "track " + std::to_string(track.number) + " of the CUESHEET block is out of order";
    if (!track.index01 || track.number == 0 || (!sheet.tracks.empty() && (track.number <= sheet.tracks.back().number ||
                                                    track.index01->value < sheet.tracks.back().index01->value))) {
      return false;
    }
    sheet.tracks.push_back(std::move(track));
  }
  error = "the CUESHEET block has no tracks";
  if (sheet.tracks.empty()) return false;
  error.clear();
  return true;
}

bool ReadEmbeddedCueSheet(const fs::path& image, CueSheet& sheet, std::string& error) {
  std::string comments, block;
  error.clear();
  if (!ReadFlacBlocks(image, comments, block)) return false;
  bool found = false;
  if (const std::string text = CueSheetComment(comments); !text.empty()) {
    found = ParseCueSheet(text, sheet, error);
    if (found && sheet.files.size() > 1) {
      error = "line " + std::to_string(sheet.files[1].line) + ": an embedded sheet names one file only";
      found = false;
    }
  } else if (!block.empty()) {
    found = ParseFlacCueSheetBlock(block, sheet, error);
  }
  if (!found) return false;
  for (CueFile& file : sheet.files) {
    file.path = image;
    if (file.name.empty()) file.name = image.filename().string();
  }
  return true;
}
