/*
 * Turns a pattern such as "{artist}/{title}" and a source's tags into a relative output path.
 * ParsePattern cuts the pattern into pieces, PatternOutputName groups them into parts at the
 * slashes, FilledPart fills each part with what FieldValue finds, and SafeNamePart then treats
 * each part by itself. Splitting comes before filling, so a slash inside a tag value cannot open a
 * folder. NamePatternError runs the same parser, so checking a pattern and using it follow one
 * grammar.
 */
#include "engine/name_pattern.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxPadding = 9;

const char* const kUnknownArtist = "Unknown Artist";
const char* const kUnknownAlbum = "Unknown Album";

// One "{field:width}" of a pattern.
struct FieldUse {
  std::string name;
  size_t width = 0;  // zero padding of numbers; 0: none
};

// The pattern in pieces: literal text, a field, or the slash between parts.
struct Piece {
  // The kind decides which member counts: `text` for Text, `field` for Field, neither for Slash.
  enum class Kind { Text, Field, Slash } kind = Kind::Text;
  std::string text;
  FieldUse field;
};

// False for empty text, so a caller that gets true may convert the text or use size() - 1.
// Comparing with '0' and '9' keeps out locale rules and bytes of multibyte characters.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsField(std::string_view name) {
  const auto& fields = NameFields();
  return std::find(fields.begin(), fields.end(), name) != fields.end();
}

// "{name}" or "{name:0N}" without its braces; nullopt with `error` set.
std::optional<FieldUse> ParseField(std::string_view inside, std::string& error) {
  FieldUse use;
  const size_t colon = inside.find(':');
  use.name = std::string(inside.substr(0, colon));
  if (!IsField(use.name)) {
    error = "unknown field {" + std::string(inside) + "}";
    return std::nullopt;
  }
  if (colon == std::string_view::npos) return use;
  const std::string_view width = inside.substr(colon + 1);
  // The order matters: digits first and at most two of them, so std::stoul can neither throw nor
  // overflow. "02" gives 2, while "12", "002" and the empty width of "{track:}" are refused.
  if (!AllDigits(width) || width.size() > 2 || std::stoul(std::string(width)) > kMaxPadding) {
    error = "{" + std::string(inside) + "}: a field pads to a width of digits from 1 to 9, as in {track:02}";
    return std::nullopt;
  }
  use.width = std::stoul(std::string(width));
  return use;
}

std::vector<Piece> ParsePattern(std::string_view pattern, std::string& error) {
  std::vector<Piece> pieces;
  // Appends to the text piece at the end or starts a new one, so a run of literal characters is
  // always a single piece. FilledPart relies on this when it drops a neighbouring text whole.
  auto text = [&pieces]() -> std::string& {
    if (pieces.empty() || pieces.back().kind != Piece::Kind::Text) pieces.push_back({});
    return pieces.back().text;
  };
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '/') {
      pieces.push_back({Piece::Kind::Slash, {}, {}});
    } else if (pattern[i] == '{') {
      const size_t close = pattern.find('}', i);
      if (close == std::string_view::npos) {
        error = "a { is not closed";
        return {};
      }
      const std::optional<FieldUse> use = ParseField(pattern.substr(i + 1, close - i - 1), error);
      if (!use) return {};
      pieces.push_back({Piece::Kind::Field, {}, *use});
      i = close;
    } else {
      // A "}" without a "{" before it also lands here and stays literal.
      text() += pattern[i];
    }
  }
  return pieces;
}

// The order of `keys` is their priority. A blank value does not count: an ARTIST of spaces lets
// ALBUMARTIST answer. The value found is returned untrimmed.
std::string FirstValue(const TagRecord& tags, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto found = tags.fields.find(key);
    if (found == tags.fields.end()) continue;
    for (const std::string& value : found->second)
      if (value.find_first_not_of(" \t") != std::string::npos) return value;
  }
  return {};
}

// "03/12" gives "3" (part 0) or "12" (part 1); text that is no number stays.
std::string NumberPart(const std::string& value, size_t part) {
  const size_t slash = value.find('/');
  std::string piece =
      part == 0 ? value.substr(0, slash) : (slash == std::string::npos ? "" : value.substr(slash + 1));
  // For a blank piece the search gives npos and this erases everything; in the next line npos + 1
  // wraps to 0, which is harmless on an empty string.
  piece.erase(0, piece.find_first_not_of(" \t"));
  piece.erase(piece.find_last_not_of(" \t") + 1);
  if (!AllDigits(piece)) return piece;
  // Stopping at size() - 1 keeps the last digit, so "007" becomes "7" and "000" becomes "0"
  // instead of an empty value, which would count as missing.
  piece.erase(0, std::min(piece.find_first_not_of('0'), piece.size() - 1));
  return piece;
}

// The first four digits in a row of a date ("2003-05-01", "May 2003").
std::string YearOf(const std::string& date) {
  // Writing the bound as i + 4 keeps a date shorter than four characters from wrapping the
  // unsigned size.
  for (size_t i = 0; i + 4 <= date.size(); ++i)
    if (AllDigits(std::string_view(date).substr(i, 4))) return date.substr(i, 4);
  return {};
}

struct Source {
  const TagRecord& tags;
  const std::string& fileName;
  const std::string& folderName;
};

std::string FieldValue(const std::string& name, const Source& source) {
  const TagRecord& tags = source.tags;
  auto orElse = [](std::string value, const std::string& fallback) {
    return value.empty() ? fallback : value;
  };
  if (name == "artist") return orElse(FirstValue(tags, {"ARTIST", "ALBUMARTIST"}), kUnknownArtist);
  if (name == "albumartist") return orElse(FirstValue(tags, {"ALBUMARTIST", "ARTIST"}), kUnknownArtist);
  if (name == "album") return orElse(FirstValue(tags, {"ALBUM"}), kUnknownAlbum);
  if (name == "title") return orElse(FirstValue(tags, {"TITLE"}), source.fileName);
  if (name == "genre") return orElse(FirstValue(tags, {"GENRE"}), "Unknown Genre");
  if (name == "composer") return orElse(FirstValue(tags, {"COMPOSER"}), "Unknown Composer");
  if (name == "year") return YearOf(FirstValue(tags, {"DATE", "YEAR", "ORIGINALDATE"}));
  if (name == "track") return NumberPart(FirstValue(tags, {"TRACKNUMBER"}), 0);
  if (name == "disc") return NumberPart(FirstValue(tags, {"DISCNUMBER"}), 0);
  if (name == "tracktotal") {
    const std::string total = NumberPart(FirstValue(tags, {"TRACKTOTAL", "TOTALTRACKS"}), 0);
    // Without a total of its own, a TRACKNUMBER of "3/12" supplies "12".
    return total.empty() ? NumberPart(FirstValue(tags, {"TRACKNUMBER"}), 1) : total;
  }
  if (name == "filename") return source.fileName;
  if (name == "foldername") return source.folderName;
  return {};
}

std::string Padded(std::string value, size_t width) {
  // With width 2, "3" becomes "03"; "100" and "A3" stay as they are, since padding neither cuts
  // nor touches text.
  if (AllDigits(value) && value.size() < width) value.insert(0, width - value.size(), '0');
  return value;
}

}  // namespace

const std::vector<std::string_view>& NameFields() {
  static const std::vector<std::string_view> fields = {"artist", "albumartist", "album",    "title",
                                                       "track",  "tracktotal",  "disc",     "year",
                                                       "genre",  "composer",    "filename", "foldername"};
  return fields;
}

const std::vector<std::string_view>& OfferedNamePatterns() {
  static const std::vector<std::string_view> patterns = {
      "{artist}/{album}/{track:02} - {title}",
      "{albumartist}/{year} - {album}/{disc}-{track:02} {title}",
      "{artist} - {title}",
  };
  return patterns;
}

std::string NamePatternError(std::string_view pattern) {
  std::string error;
  ParsePattern(pattern, error);
  // A pattern of only slashes and spaces parses without error but would leave no part to name the
  // file.
  if (error.empty() && pattern.find_first_not_of("/ ") == std::string_view::npos)
    error = "the pattern is empty";
  return error;
}

namespace {

// One part's pieces filled in. Literal text after a field that has no
// value goes with it (up to the next field), and so does the text before it
// when it is its part's last field: "{track:02} - {title}" without a track
// number gives "Title", "{title} ({year})" without a year "Title".
std::string FilledPart(const std::vector<const Piece*>& pieces, const Source& source) {
  std::vector<std::string> values(pieces.size());
  std::vector<bool> dropped(pieces.size(), false);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i]->kind != Piece::Kind::Field) continue;
    values[i] = Padded(FieldValue(pieces[i]->field.name, source), pieces[i]->field.width);
    if (!values[i].empty()) continue;
    // "{disc}-{track:02}" without a disc loses the "-" too and gives "03" for track 3.
    if (i + 1 < pieces.size() && pieces[i + 1]->kind == Piece::Kind::Text) dropped[i + 1] = true;
    const bool lastField = std::none_of(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1, pieces.end(),
                                        [](const Piece* p) { return p->kind == Piece::Kind::Field; });
    // With i >= 2, only text that follows another field is dropped; text opening the part stays,
    // as "CD " does in "CD {disc}". In "{title} ({year})" the year is piece 2, so pieces 1 and 3
    // go.
    if (lastField && i >= 2 && pieces[i - 1]->kind == Piece::Kind::Text) dropped[i - 1] = true;
  }
  std::string part;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (dropped[i]) continue;
    part += pieces[i]->kind == Piece::Kind::Text ? pieces[i]->text : values[i];
  }
  return part;
}

}  // namespace

fs::path PatternOutputName(std::string_view pattern, const TagRecord& tags, const std::string& fileName,
                           const std::string& folderName, std::string_view extension) {
  std::string error;
  const std::vector<Piece> pieces = ParsePattern(pattern, error);
  const Source source{tags, fileName, folderName};
  // Starts with one part so that back() is valid before any slash. The pointers refer into
  // `pieces`, which must stay unchanged until the parts are filled.
  std::vector<std::vector<const Piece*>> partPieces(1);
  for (const Piece& piece : pieces) {
    if (piece.kind == Piece::Kind::Slash) partPieces.emplace_back();
    else partPieces.back().push_back(&piece);
  }
  std::vector<std::string> parts;
  for (const auto& part : partPieces) parts.push_back(FilledPart(part, source));
  // "a//b", a leading "/" and a blank part name no folder.
  std::erase_if(parts,
                [](const std::string& part) { return part.find_first_not_of(' ') == std::string::npos; });
  // A pattern with an error, or one whose parts all came out blank, falls back to the source's
  // name, so back() below has an element.
  if (!error.empty() || parts.empty()) parts = {fileName};

  fs::path name;
  for (size_t i = 0; i + 1 < parts.size(); ++i) name /= SafeNamePart(parts[i], kMaxNameBytes);
  // The file's own part leaves room for its extension and a number.
  const size_t suffix = (extension.empty() ? 0 : extension.size() + 1) + kNumberRoom;
  // Capping the suffix at kMaxNameBytes - 1 leaves at least one byte for the name and keeps the
  // unsigned subtraction from wrapping on a very long extension.
  std::string last = SafeNamePart(parts.back(), kMaxNameBytes - std::min(suffix, kMaxNameBytes - 1));
  if (!extension.empty()) last += "." + std::string(extension);
  return name / last;
}
