/*
 * Turns free text into one file-name part and sets names apart by number. SafeNamePart takes the
 * text character by character: DecodeAt reads one, Fate decides what becomes of it. The collected
 * part is then trimmed, checked for device names, cut and trimmed again, each step relying on the
 * one before. NumberedFileName shares only the cut.
 */
#include "app/file_name_part.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

namespace {

constexpr char kReplacement = '_';

enum class Kept { Character, Blank, Dropped, Replaced };

// What becomes of the code point `c` in a name.
Kept Fate(uint32_t c) {
  static constexpr std::string_view kRefused = "/\\:*?\"<>|";
  if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029)
    return Kept::Blank;
  // Tested after the blanks, since tab (0x09) and 0x85 lie in these ranges too and would vanish,
  // joining the words around them.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return Kept::Dropped;
  // Marks and embeddings, overrides and isolates that reorder what is shown.
  if (c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
    return Kept::Dropped;
  // The bound keeps the cast from folding higher code points onto ASCII: U+013A would turn into
  // 0x3A, a colon.
  if (c < 0x80 && kRefused.find(static_cast<char>(c)) != std::string_view::npos) return Kept::Replaced;
  return Kept::Character;
}

// The length of the well-formed UTF-8 character at `text[i]` and its code
// point; 0 when the bytes there are none.
size_t DecodeAt(std::string_view text, size_t i, uint32_t& point) {
  const auto c = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  if (c < 0x80) length = 1;
  else if (c >= 0xC2 && c <= 0xDF) length = 2;
  else if (c >= 0xE0 && c <= 0xEF) length = 3;
  else if (c >= 0xF0 && c <= 0xF4) length = 4;
  else return 0;
  if (i + length > text.size()) return 0;
  // The shift leaves the lead byte's payload bits. For C3 A9, 0xC3 & 0x1F is 3, and the loop makes
  // (3 << 6) | 0x29 = 0xE9.
  point = length == 1 ? c : c & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    point = (point << 6) | (next & 0x3F);
  }
  if ((length == 3 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
      (length == 4 && (point < 0x10000 || point > 0x10FFFF)))
    return 0;
  return length;
}

void TrimEnds(std::string& text) {
  text.erase(0, text.find_first_not_of(' '));
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
}

// Windows keeps these names for devices, with any extension.
bool IsDeviceName(std::string_view stem) {
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  std::string upper;
  for (char c : stem) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (!upper.empty() && upper.back() == ' ') upper.pop_back();
  if (std::find(kPlain.begin(), kPlain.end(), upper) != kPlain.end()) return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

// At most `maxBytes`, never ending inside a UTF-8 character.
void CutToBytes(std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return;
  // text[end] is the first byte to go; if it continues a character, the cut moves back to that
  // character's start. 61 C3 A9 with a limit of 2 keeps only 61.
  size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

}  // namespace

std::string SafeNamePart(std::string_view text, size_t maxBytes) {
  std::string part;
  part.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t point = 0;
    const size_t length = DecodeAt(text, i, point);
    if (length == 0) {
      part += kReplacement;
      // One byte at a time, so that a good character right after a broken one is still found.
      ++i;
      continue;
    }
    switch (Fate(point)) {
      case Kept::Character: part.append(text.substr(i, length)); break;
      case Kept::Blank: part += ' '; break;
      case Kept::Replaced: part += kReplacement; break;
      case Kept::Dropped: break;
    }
    i += length;
  }
  TrimEnds(part);
  // Without a dot the whole part is the stem. The mark goes before the dot, "con.txt" becoming
  // "con_.txt", because an extension does not free a device name.
  const size_t stemEnd = std::min(part.find('.'), part.size());
  if (IsDeviceName(std::string_view(part).substr(0, stemEnd))) part.insert(stemEnd, 1, kReplacement);
  CutToBytes(part, maxBytes);
  // The cut may have bared a blank or dot: "ab cd" cut to 3 bytes ends in a blank.
  TrimEnds(part);
  if (part.empty()) part = std::string(1, kReplacement);
  return part;
}

std::string NumberedFileName(std::string_view fileName, int number) {
  const size_t dot = fileName.rfind('.');
  // A leading dot starts a name, not an extension (".hidden").
  const bool hasExtension = dot != std::string_view::npos && dot != 0;
  std::string stem(fileName.substr(0, hasExtension ? dot : fileName.size()));
  const std::string_view extension = hasExtension ? fileName.substr(dot) : std::string_view();
  const std::string tail = " (" + std::to_string(number) + ")" + std::string(extension);
  // The tail is never shortened. One of kMaxNameBytes or more leaves no stem, and the test keeps
  // the unsigned subtraction from wrapping.
  if (stem.size() + tail.size() > kMaxNameBytes) CutToBytes(stem, kMaxNameBytes > tail.size() ? kMaxNameBytes - tail.size() : 0);
  return stem + tail;
}
