/*
 * Reads the text of a CUE sheet into a CueSheet and finds the audio files it names. ReadCueSheet
 * loads the bytes, ParseCueSheet turns them into UTF-8 and feeds them line by line to a
 * SheetParser, and ResolveCueFiles then fills in the paths. The parser appends to the sheet as it
 * goes, so the last file and the last track are the ones still open. A track is checked when the
 * next TRACK line closes it, and the last one by Finish; after a successful parse each track
 * therefore has an INDEX 01, which cutting relies on. Failures return false with a text for the
 * user.
 */
#include "probe/cue_sheet.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

#include "probe/source_file.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxTrackNumber = 99;
constexpr int kMaxIndexNumber = 99;
constexpr int64_t kSecondsPerMinute = 60;
// Minutes a sheet may count up to: far beyond any disc, small enough that
// every position stays far from overflowing.
constexpr int64_t kMaxMinutes = 100'000;

// Windows-1252's characters for bytes 0x80..0x9F (0: unassigned, kept as
// the Latin-1 control character).
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The code point is cut into groups of six bits from the right, and the lead byte tells how many
// follow: U+20AC becomes E2 82 AC. Surrogates are not caught here; Utf16ToUtf8 replaces them
// before it calls.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the length; 0 marks a byte that cannot start a character,
    // such as a stray continuation byte.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // C0 and C1 could encode nothing but ASCII in two bytes, so they are refused. The length test
    // must come before the loop below, which would otherwise read past the end of a character cut
    // short.
    if (length == 0 || (length == 2 && c < 0xC2) || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      // This is what usually exposes Windows-1252 text: its "é" is E9, which looks like the start
      // of three bytes, but a plain letter follows.
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  auto unit = [&](size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  // Units are two bytes each; an odd byte at the end is dropped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // Both halves carry ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        // The extra step of i then skips the low half, which would otherwise be read again as a
        // lone surrogate.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;  // a lone surrogate
    AppendUtf8(out, c);
  }
  return out;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    // Outside 0x80..0x9F a byte is its own code point, as E9 is U+00E9, and a 0 from the table
    // falls back to the same rule.
    const char16_t high = c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : 0;
    AppendUtf8(out, high != 0 ? high : c);
  }
  return out;
}

// Commands and keys are compared in upper case, so "Track" and "TRACK" are the same. The unsigned
// char matters: toupper is undefined for negative values, which bytes above 0x7F can be as char.
std::string Upper(std::string_view word) {
  std::string out(word);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// A line's words; a quoted word keeps its spaces. False on an open quote.
bool SplitWords(std::string_view line, std::vector<std::string>& words) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    // A quote counts at the start of a word and is plain text inside one. The closing quote ends
    // the word even without a space after it, and "" gives an empty word, which File refuses as a
    // name.
    if (line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      words.emplace_back(line.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    size_t end = i;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
    words.emplace_back(line.substr(i, end - i));
    i = end;
  }
  return true;
}

// Takes plain digits, without sign or spaces. Nine digits at most keep the sum far from
// overflowing before the limit is tested. `value` may be changed even when the result is false.
bool ParseNumber(std::string_view text, int64_t limit, int64_t& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= limit;
}

// "mm:ss:ff" as CD frames.
bool ParseTime(std::string_view text, int64_t& frames) {
  const size_t first = text.find(':');
  // With no first colon, `second` is npos as well, so one test covers both. A third colon ends up
  // in the last part, where ParseNumber refuses it.
  const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  int64_t minutes = 0, seconds = 0, fraction = 0;
  if (!ParseNumber(text.substr(0, first), kMaxMinutes, minutes) ||
      !ParseNumber(text.substr(first + 1, second - first - 1), kSecondsPerMinute - 1, seconds) ||
      !ParseNumber(text.substr(second + 1), kCueFramesPerSecond - 1, fraction)) {
    return false;
  }
  // "03:25:40" gives (3 × 60 + 25) × 75 + 40 = 15415 frames.
  frames = (minutes * kSecondsPerMinute + seconds) * kCueFramesPerSecond + fraction;
  return true;
}

// Fills a sheet from lines given in order, and must not be used further once Line has returned
// false. It holds a reference, so the sheet has to outlive it. What is open is read from the ends
// of the sheet's own lists; beyond that it remembers the line number for errors and the error
// itself.
class SheetParser {
 public:
  explicit SheetParser(CueSheet& sheet) : sheet_(sheet) {}

  bool Line(int number, const std::vector<std::string>& words);
  bool Finish();
  const std::string& Error() const { return error_; }

 private:
  bool Fail(std::string text) {
    // Names whatever line_ holds. CheckTrack moves line_ back first when the fault lies on an
    // earlier line than the one being read.
    error_ = "line " + std::to_string(line_) + ": " + std::move(text);
    return false;
  }
  bool Text(const std::vector<std::string>& words, std::string& field);
  bool File(const std::vector<std::string>& words);
  bool Track(const std::vector<std::string>& words);
  bool Index(const std::vector<std::string>& words);
  bool Gap(const std::vector<std::string>& words, bool before);
  bool Remark(const std::vector<std::string>& words);
  bool CheckTrack(const CueTrack& track);

  CueSheet& sheet_;
  int line_ = 0;
  std::string error_;
};

bool SheetParser::Line(int number, const std::vector<std::string>& words) {
  line_ = number;
  if (words.empty()) return true;
  const std::string command = Upper(words[0]);
  // Null until the first TRACK line. That decides whether TITLE, PERFORMER and SONGWRITER describe
  // the disc or the open track. The pointer must not be used after Track has run, which may move
  // the list's elements.
  CueTrack* track = sheet_.tracks.empty() ? nullptr : &sheet_.tracks.back();
  if (command == "FILE") return File(words);
  if (command == "TRACK") return Track(words);
  if (command == "INDEX") return Index(words);
  if (command == "PREGAP") return Gap(words, true);
  if (command == "POSTGAP") return Gap(words, false);
  if (command == "REM") return Remark(words);
  if (command == "CATALOG") return Text(words, sheet_.catalog);
  if (command == "ISRC") return track == nullptr ? Fail("ISRC outside a TRACK") : Text(words, track->isrc);
  if (command == "TITLE") return Text(words, track ? track->title : sheet_.title);
  if (command == "PERFORMER") return Text(words, track ? track->performer : sheet_.performer);
  if (command == "SONGWRITER") return Text(words, track ? track->songwriter : sheet_.songwriter);
  return true;  // FLAGS, CDTEXTFILE and the like change nothing here
}

bool SheetParser::Text(const std::vector<std::string>& words, std::string& field) {
  if (words.size() < 2) return Fail(words[0] + " without a value");
  field = words[1];
  return true;
}

bool SheetParser::File(const std::vector<std::string>& words) {
  if (words.size() < 2 || words[1].empty()) return Fail("FILE without a name");
  // The path stays empty until ResolveCueFiles. INDEX lines that follow refer to this entry by its
  // position in the list.
  sheet_.files.push_back({words[1], {}, line_});
  return true;
}

bool SheetParser::Track(const std::vector<std::string>& words) {
  if (sheet_.files.empty()) return Fail("TRACK before any FILE");
  int64_t number = 0;
  // A third word, the track's kind, is required, and the number must be 1 to 99.
  if (words.size() < 3 || !ParseNumber(words[1], kMaxTrackNumber, number) || number == 0) {
    return Fail("cannot read the TRACK line");
  }
  if (!sheet_.tracks.empty()) {
    // This TRACK line closes the track before it, which has to be checked while it is still the
    // last in the list.
    if (!CheckTrack(sheet_.tracks.back())) return false;
    // Numbers may start above 1 and leave gaps, but a repeated one is refused.
    if (number <= sheet_.tracks.back().number) return Fail("track numbers must rise");
  }
  CueTrack track;
  track.number = static_cast<int>(number);
  // A track of another kind is kept as well: its start still ends the track before it, though
  // CutTracks gives it no range.
  track.audio = Upper(words[2]) == "AUDIO";
  track.line = line_;
  sheet_.tracks.push_back(std::move(track));
  return true;
}

bool SheetParser::Index(const std::vector<std::string>& words) {
  if (sheet_.tracks.empty()) return Fail("INDEX outside a TRACK");
  int64_t number = 0;
  int64_t frames = 0;
  if (words.size() < 3 || !ParseNumber(words[1], kMaxIndexNumber, number)) return Fail("cannot read the INDEX line");
  if (!ParseTime(words[2], frames)) return Fail("cannot read the time \"" + words[2] + "\"");
  CueTrack& track = sheet_.tracks.back();
  // The position belongs to the latest FILE, not to the file the track began in. A FILE line
  // between INDEX 00 and INDEX 01 thus puts the gap into one file and the track into the next.
  const CuePosition position{frames, sheet_.files.size() - 1, line_};
  if (number == 0) {
    if (track.index00 || track.index01) return Fail("INDEX 00 must come first in its track");
    track.index00 = position;
  } else if (number == 1) {
    if (track.index01) return Fail("a second INDEX 01");
    // Positions count from the start of their own file, so they can be compared only within one
    // file. Equal positions pass and mean an empty gap.
    if (track.index00 && track.index00->file == position.file && track.index00->value > frames) {
      return Fail("INDEX 01 lies before INDEX 00");
    }
    track.index01 = position;
  }
  // Indexes from 02 up are checked for form but not stored, as they cut nothing.
  return true;
}

bool SheetParser::Gap(const std::vector<std::string>& words, bool before) {
  if (sheet_.tracks.empty()) return Fail(words[0] + " outside a TRACK");
  int64_t frames = 0;
  if (words.size() < 2 || !ParseTime(words[1], frames)) return Fail("cannot read the " + words[0] + " line");
  (before ? sheet_.tracks.back().pregap : sheet_.tracks.back().postgap) = frames;
  return true;
}

bool SheetParser::Remark(const std::vector<std::string>& words) {
  // A remark without both a key and a value is free text, not an error.
  if (words.size() < 3) return true;
  const std::string key = Upper(words[1]);
  // A value may be written without quotes and with spaces: the rest of it.
  std::string value = words[2];
  // The words are joined by single spaces, so a wider run of blanks in an unquoted value shrinks
  // to one.
  for (size_t i = 3; i < words.size(); ++i) value += " " + words[i];
  if (key == "GENRE") sheet_.genre = value;
  if (key == "DATE") sheet_.date = value;
  if (key == "DISCNUMBER") sheet_.discNumber = value;
  if (key == "COMMENT") sheet_.comment = value;
  return true;
}

// A finished track: it has its start, and it does not start before the one
// before it in the same file.
bool SheetParser::CheckTrack(const CueTrack& track) {
  if (!track.index01) {
    // A missing INDEX 01 shows up no earlier than the next TRACK or the end of the sheet, so the
    // error is pointed back at the track's own line.
    line_ = track.line;
    return Fail("track " + std::to_string(track.number) + " has no INDEX 01");
  }
  const size_t count = sheet_.tracks.size();
  // The look at the previous track needs `track` to be the last in the list. That previous track
  // has passed this check already, so its index01 can be read without a test.
  if (count < 2 || &track != &sheet_.tracks[count - 1]) return true;
  const CuePosition& previous = *sheet_.tracks[count - 2].index01;
  // The gap counts as part of the track here: an INDEX 00 before the previous track's INDEX 01 is
  // refused even when this track's INDEX 01 lies after it.
  const CuePosition& first = track.index00 ? *track.index00 : *track.index01;
  if (first.file == previous.file && first.value < previous.value) {
    line_ = first.line;
    return Fail("track " + std::to_string(track.number) + " starts before track " +
                std::to_string(sheet_.tracks[count - 2].number));
  }
  return true;
}

bool SheetParser::Finish() {
  if (sheet_.tracks.empty()) return Fail("the sheet has no TRACK");
  // No TRACK line follows the last track to close it, so it is checked here.
  if (!CheckTrack(sheet_.tracks.back())) return false;
  return true;
}

std::string LowerExtension(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

bool IsRegularFile(const fs::path& path) {
  std::error_code error;
  // The overload with an error code makes a missing or unreadable path a plain false instead of an
  // exception.
  return fs::is_regular_file(path, error);
}

// Whether `path` (followed through links) lies inside `folder`.
bool StaysInside(const fs::path& folder, const fs::path& path) {
  std::error_code error;
  // Links are resolved and ".." is folded on both sides before comparing; weakly_canonical also
  // accepts a path whose last parts do not exist yet.
  const fs::path root = fs::weakly_canonical(folder, error);
  if (error) return false;
  const fs::path target = fs::weakly_canonical(path, error);
  if (error) return false;
  // Whole path components are compared, not characters: /m/ab/x seen from /m/a is ../ab/x and so
  // outside, although the text begins alike.
  const fs::path relative = target.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::string CueTextToUtf8(std::string_view bytes) {
  // The marks are tested first, since a UTF-16 sheet would otherwise fail as UTF-8 and be read as
  // Windows-1252. Bytes after a UTF-8 mark are taken without a check.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  else if (bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(bytes.substr(2), false);
  else if (bytes.starts_with("\xFE\xFF")) return Utf16ToUtf8(bytes.substr(2), true);
  else if (!IsValidUtf8(bytes)) return Cp1252ToUtf8(bytes);
  return std::string(bytes);
}

bool ParseCueSheet(std::string_view bytes, CueSheet& sheet, std::string& error) {
  // Clears what an earlier call left. After a failure the sheet holds the lines read so far and
  // should not be used.
  sheet = {};
  const std::string text = CueTextToUtf8(bytes);
  SheetParser parser(sheet);
  std::vector<std::string> words;
  int number = 0;
  size_t start = 0;
  // With <=, a text ending in a line break yields one more, empty line, which does no harm; empty
  // text gives a single empty line and then fails in Finish for lack of a TRACK.
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    ++number;
    const std::string_view line(text.data() + start, end - start);
    if (!SplitWords(line, words)) {
      error = "line " + std::to_string(number) + ": a quote is not closed";
      return false;
    }
    if (!parser.Line(number, words)) {
      error = parser.Error();
      return false;
    }
    // "\r\n" ends one line, not two.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  if (!parser.Finish()) {
    error = parser.Error();
    return false;
  }
  return true;
}

std::optional<fs::path> ResolveCueFile(const fs::path& folder, std::string_view name, bool& outside) {
  std::string written(name);
  std::replace(written.begin(), written.end(), '\\', '/');  // sheets written on Windows
  const fs::path named(written);
  // On POSIX systems a name with a drive letter, such as C:\rips\x.wav, counts as relative and is
  // not found as written, but its last part, x.wav, is still looked for beside the sheet.
  const fs::path asWritten = named.is_absolute() ? named : folder / named;
  // Describes the name as written, and stays set even if a file beside the sheet is found below.
  // It has a meaning for the caller only when the result is nullopt.
  outside = !StaysInside(folder, asWritten);
  if (!outside && IsRegularFile(asWritten)) return asWritten;
  // Beside the sheet means inside its folder: a link there leading out is
  // as far out as the name it replaces.
  const fs::path beside = folder / named.filename();
  // A name ending in a slash has no last part, and `beside` would be the folder itself.
  if (named.filename().empty()) return std::nullopt;
  if (IsRegularFile(beside) && StaysInside(folder, beside)) return beside;
  // The same stem with another audio extension: the image was converted
  // after the sheet was written.
  static constexpr std::string_view kAudio[] = {".flac", ".wv", ".ape", ".wav", ".tta", ".m4a",
                                                ".ogg",  ".opus", ".mp3", ".aif", ".aiff", ".w64"};
  const std::string own = LowerExtension(named);
  // The list's order is the preference: with both x.flac and x.mp3 there, x.flac is taken. The
  // written extension has been tried above already.
  for (std::string_view extension : kAudio) {
    if (extension == own) continue;
    fs::path candidate = beside;
    candidate.replace_extension(extension);
    if (IsRegularFile(candidate) && StaysInside(folder, candidate)) return candidate;
  }
  return std::nullopt;
}

bool ResolveCueFiles(const fs::path& sheetPath, CueSheet& sheet, std::string& error) {
  // A bare "disc.cue" has no parent path, and an empty folder could not be resolved; "." stands
  // for the current one.
  const fs::path folder = sheetPath.parent_path().empty() ? fs::path(".") : sheetPath.parent_path();
  for (CueFile& file : sheet.files) {
    bool outside = false;
    const auto found = ResolveCueFile(folder, file.name, outside);
    if (!found) {
      error = "line " + std::to_string(file.line) + ": \"" + file.name + "\" " +
              (outside ? "lies outside the sheet's folder" : "is not there");
      return false;
    }
    file.path = *found;
  }
  return true;
}

bool ReadCueSheet(const fs::path& path, CueSheet& sheet, std::string& error) {
  const auto bytes = ReadWholeFile(path, kMaxCueSheetBytes);
  if (!bytes) {
    error = "cannot read the sheet (or it is larger than 1 MiB)";
    return false;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Resolving needs the FILE names that parsing collects, so it runs second, and not at all after
  // a parse error.
  return ParseCueSheet(text, sheet, error) && ResolveCueFiles(path, sheet, error);
}

bool HasCueExtension(const fs::path& path) { return LowerExtension(path) == ".cue"; }
