/*
 * Turns a line-based text description into a configured simulated drive and can make it the
 * program's source of CD drives. The text passes through a bounded file read, is cut into lines,
 * and each line's first word picks a function from a table that fills one shared description.
 * Lines take effect in file order, so a directive that refers to a track finds only tracks
 * declared above it. The loader then checks the image, builds the drive and hands it the faults
 * that were set. Failures come back as an empty result plus a message, and a half-filled
 * description is dropped.
 */
#include "cdaudio/simulated_cd_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "cdaudio/cd_drive_opener.h"
#include "cdaudio/mmc_commands.h"

namespace {

// A directive's words: the first few split at blanks, the rest of the line as is.
class Fields {
 public:
  // Holds a view, not a copy: the line's text must outlive this object and the words taken from
  // it.
  explicit Fields(std::string_view line) : rest_(line) {}
  std::string_view Next() {
    Skip();
    // With no blank left this is npos and the word is the whole remainder, hence the advance by
    // word.size() rather than by the position. At the end of the line the word is empty, which is
    // how callers see a missing field.
    const size_t end = rest_.find_first_of(" \t\r\v\f");
    const std::string_view word = rest_.substr(0, end);
    rest_.remove_prefix(word.size());
    return word;
  }
  // Blanks inside the text stay, so file names and titles can contain them.
  std::string_view Rest() {
    Skip();
    return rest_;
  }
  // Skips blanks first, so trailing blanks, or the '\r' of a CRLF line, do not count as an extra
  // field.
  bool AtEnd() { return Rest().empty(); }

 private:
  void Skip() {
    // When only blanks remain there is no start, and everything left is dropped.
    const size_t start = rest_.find_first_not_of(" \t\r\v\f");
    rest_.remove_prefix(start == std::string_view::npos ? rest_.size() : start);
  }
  std::string_view rest_;
};

// A decimal number of digits only within [low, high]; out of range (however
// many digits) is no number.
template <typename Int>
std::optional<Int> Number(std::string_view text, Int low, Int high) {
  int64_t value = 0;
  // Eighteen digits always fit in int64_t, so the conversion cannot overflow and the range test
  // below sees the true value. Signs are refused here; leading zeros pass, so "007" is 7.
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < static_cast<int64_t>(low) || value > static_cast<int64_t>(high)) return std::nullopt;
  return static_cast<Int>(value);
}

// 99*60*75 + 59*75 + 74 - 150 = 445500 + 4425 + 74 - 150 = 449849. The directive table spells this
// number out in its messages, so changing the constant stops the build until they are changed too.
static_assert(kLastSimulatedBlock == 449849, "the messages below name the last block");

std::optional<int32_t> Block(std::string_view text) { return Number<int32_t>(text, 0, kLastSimulatedBlock); }
std::optional<int> TrackNumber(std::string_view text) { return Number<int>(text, 1, 99); }

// One directive per function: false when the line does not hold what the
// directive needs.
using Apply = bool (*)(Fields&, SimulatedCdDescription&);

bool ApplyImage(Fields& fields, SimulatedCdDescription& d) {
  d.image = std::string(fields.Rest());
  return !d.image.empty();
}

bool ApplyTrack(Fields& fields, SimulatedCdDescription& d) {
  const auto number = TrackNumber(fields.Next());
  const std::string_view kind = fields.Next();
  const auto start = Block(fields.Next());
  if (!number || (kind != "audio" && kind != "data") || !start || !fields.AtEnd()) return false;
  // Strictly rising numbers also rule out duplicates, so a later lookup by number has at most one
  // match.
  if (!d.disc.tracks.empty() && *number <= d.disc.tracks.back().number) return false;
  // The values follow the member order of SimulatedTrack: number, start, data, pregap,
  // preEmphasis, isrc. Reordering that struct means reordering this list.
  d.disc.tracks.push_back({static_cast<uint8_t>(*number), *start, kind == "data", std::nullopt, false, {}});
  return true;
}

bool ApplyLeadOut(Fields& fields, SimulatedCdDescription& d) {
  d.disc.leadOut = Block(fields.Next());
  return d.disc.leadOut && fields.AtEnd();
}

bool ApplyAlbum(Fields& fields, SimulatedCdDescription& d) {
  d.disc.album = std::string(fields.Rest());
  return true;
}

bool ApplyTitle(Fields& fields, SimulatedCdDescription& d) {
  const auto number = TrackNumber(fields.Next());
  if (!number) return false;
  const auto index = static_cast<std::size_t>(*number);
  // Grows the list only when needed and leaves skipped titles empty: "title 3 X" as the first
  // title gives three entries, the first two empty. The track itself need not be declared.
  if (d.disc.titles.size() < index) d.disc.titles.resize(index);
  d.disc.titles[index - 1] = std::string(fields.Rest());
  return true;
}

bool ApplyMedium(Fields& fields, SimulatedCdDescription& d) {
  const std::string_view state = fields.Next();
  // There is no word for a ready disc; without this line the medium stays unset and the loader
  // leaves the drive's own state alone.
  if (state == "nodisc")
    d.medium = SimulatedMedium::NoDisc;
  else if (state == "notready")
    d.medium = SimulatedMedium::BecomingReady;
  else
    return false;
  return fields.AtEnd();
}

bool ApplyBadSector(Fields& fields, SimulatedCdDescription& d) {
  d.badSector = Block(fields.Next());
  // The count is optional, but once a word is there it must be a valid number; a bad one fails the
  // line instead of being taken as no count.
  if (const std::string_view failures = fields.Next(); !failures.empty()) {
    d.badFailures = Number<int>(failures, 0, kMaxSimulatedFailures);
    if (!d.badFailures) return false;
  }
  return d.badSector && fields.AtEnd();
}

bool ApplyOffset(Fields& fields, SimulatedCdDescription& d) {
  std::string_view text = fields.Next();
  // The sign is taken off by hand because Number accepts digits only. "-588" becomes magnitude 588
  // and then -588; "+6" and a lone "-" are refused.
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  const auto magnitude = Number<int32_t>(text, 0, kMaxSimulatedOffset);
  if (!magnitude) return false;
  d.readOffset = negative ? -*magnitude : *magnitude;
  return fields.AtEnd();
}

bool ApplyUnstable(Fields& fields, SimulatedCdDescription& d) {
  d.unstableSector = Block(fields.Next());
  if (const std::string_view wrong = fields.Next(); !wrong.empty()) {
    // Starts at 1, unlike the failure count of a bad sector, which may be 0.
    d.unstableWrongReads = Number<int>(wrong, 1, kMaxSimulatedFailures);
    if (!d.unstableWrongReads) return false;
  }
  return d.unstableSector && fields.AtEnd();
}

// The declared track numbered `number`; null when there is none.
SimulatedTrack* DeclaredTrack(SimulatedCdDescription& d, std::optional<int> number) {
  // Callers pass TrackNumber's result straight in, so an invalid number and an undeclared track
  // both end as null. The pointer goes into the track vector and holds only until another track is
  // added; callers use it within one directive.
  if (!number) return nullptr;
  for (SimulatedTrack& track : d.disc.tracks) {
    if (track.number == *number) return &track;
  }
  return nullptr;
}

bool ApplyPregap(Fields& fields, SimulatedCdDescription& d) {
  SimulatedTrack* track = DeclaredTrack(d, TrackNumber(fields.Next()));
  const auto block = Block(fields.Next());
  // With track 1 at block 0 and track 2 at 15000, "pregap 2 14850" passes: 14850 is below 15000
  // and above 0. The null test must come before track->start is read.
  if (track == nullptr || !block || !fields.AtEnd() || *block >= track->start) return false;
  // Inside the track before, after its INDEX 01; the first track's pregap is
  // the blocks before it.
  if (track == &d.disc.tracks.front() || *block <= (track - 1)->start) return false;
  track->pregap = block;
  return true;
}

bool ApplyPreEmphasis(Fields& fields, SimulatedCdDescription& d) {
  SimulatedTrack* track = DeclaredTrack(d, TrackNumber(fields.Next()));
  if (track == nullptr || track->data || !fields.AtEnd()) return false;
  track->preEmphasis = true;
  return true;
}

// 13 digits.
bool ApplyCatalog(Fields& fields, SimulatedCdDescription& d) {
  const std::string_view code = fields.Next();
  // Only length and digits are checked. The code is kept as text, so leading zeros survive.
  if (code.size() != 13 || code.find_first_not_of("0123456789") != std::string_view::npos || !fields.AtEnd()) return false;
  d.disc.catalog = std::string(code);
  return true;
}

// Country (2 letters), owner (3 letters or digits), year (2 digits), number (5 digits).
bool ApplyIsrc(Fields& fields, SimulatedCdDescription& d) {
  SimulatedTrack* track = DeclaredTrack(d, TrackNumber(fields.Next()));
  const std::string_view code = fields.Next();
  const auto upperOrDigit = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  // The length test must stay first: the indexing and ranges after it rely on 12 characters.
  // "USABC2400017" splits into US, ABC, 24 and 00017. The casts are needed because isupper is
  // undefined for negative char values.
  const bool wellFormed = code.size() == 12 && std::isupper(static_cast<unsigned char>(code[0])) &&
                          std::isupper(static_cast<unsigned char>(code[1])) &&
                          std::all_of(code.begin() + 2, code.begin() + 5, upperOrDigit) &&
                          code.substr(5).find_first_not_of("0123456789") == std::string_view::npos;
  if (track == nullptr || track->data || !wellFormed || !fields.AtEnd()) return false;
  track->isrc = std::string(code);
  return true;
}

bool ApplyRecordable(Fields& fields, SimulatedCdDescription& d) {
  const std::string_view kind = fields.Next();
  if (kind == "cdr")
    d.disc.recordable = SimulatedRecordable::CdR;
  else if (kind == "cdrw")
    d.disc.recordable = SimulatedRecordable::CdRw;
  else
    return false;
  return fields.AtEnd();
}

// INQUIRY's fields: printable ASCII of at most `width` characters.
bool IdentityText(Fields& fields, std::size_t width, std::string& out) {
  const std::string_view text = fields.Rest();
  if (text.empty() || text.size() > width) return false;
  for (const char c : text) {
    // Bytes from 0x80 up are refused whether char is signed or not: they are then either negative,
    // and below 0x20, or above 0x7E.
    if (c < 0x20 || c > 0x7E) return false;
  }
  out = std::string(text);
  return true;
}
// The widths here and in the next two functions are repeated as text in the directive table and
// must be changed together.
bool ApplyVendor(Fields& fields, SimulatedCdDescription& d) { return IdentityText(fields, 8, d.disc.identity.vendor); }
bool ApplyModel(Fields& fields, SimulatedCdDescription& d) { return IdentityText(fields, 16, d.disc.identity.model); }
bool ApplyRevision(Fields& fields, SimulatedCdDescription& d) {
  return IdentityText(fields, 4, d.disc.identity.revision);
}

bool ApplyDamagedPack(Fields& fields, SimulatedCdDescription& d) {
  d.damagedPack = Number<std::size_t>(fields.Next(), 0, kMaxSimulatedPack);
  return d.damagedPack && fields.AtEnd();
}

// One row per directive. `expected` goes into the error message as it stands when `apply` returns
// false.
struct Directive {
  std::string_view word;
  Apply apply;
  const char* expected;
};

// A new directive needs a row here and its word in kDirectiveWords. Of the limits written in these
// messages only 449849 is tied to its constant by an assertion; the others have to be kept in step
// by hand.
const Directive kDirectives[] = {
    {"image", &ApplyImage, "image FILE"},
    {"track", &ApplyTrack,
     "track N audio|data START, N from 1 to 99 above the track before, START a block from 0 to 449849"},
    {"leadout", &ApplyLeadOut, "leadout BLOCK, a block from 0 to 449849"},
    {"album", &ApplyAlbum, "album TEXT"},
    {"title", &ApplyTitle, "title N TEXT, N from 1 to 99"},
    {"medium", &ApplyMedium, "medium nodisc|notready"},
    {"badsector", &ApplyBadSector,
     "badsector BLOCK [FAILURES], a block from 0 to 449849, at most 1000000 failures"},
    {"damagedpack", &ApplyDamagedPack, "damagedpack INDEX, from 0 to 65535"},
    {"offset", &ApplyOffset, "offset SAMPLES, from -5000 to 5000"},
    {"unstable", &ApplyUnstable,
     "unstable BLOCK [WRONGREADS], a block from 0 to 449849, from 1 to 1000000 wrong reads"},
    {"pregap", &ApplyPregap,
     "pregap N BLOCK, after track N's line (not the first track's), BLOCK before its start and after the start of the track before"},
    {"preemphasis", &ApplyPreEmphasis, "preemphasis N, after the line of audio track N"},
    {"recordable", &ApplyRecordable, "recordable cdr|cdrw"},
    {"catalog", &ApplyCatalog, "catalog DIGITS, 13 digits"},
    {"isrc", &ApplyIsrc, "isrc N CODE, after the line of audio track N, CODE as CCOOOYYNNNNN"},
    {"vendor", &ApplyVendor, "vendor TEXT, 1 to 8 printable ASCII characters"},
    {"model", &ApplyModel, "model TEXT, 1 to 16 printable ASCII characters"},
    {"revision", &ApplyRevision, "revision TEXT, 1 to 4 printable ASCII characters"},
};

constexpr const char* kDirectiveWords =
    "image, track, leadout, album, title, medium, badsector, damagedpack, offset, unstable, pregap, preemphasis, "
    "recordable, catalog, isrc, vendor, model or revision";

// The line's directive applied; otherwise what the line should have held.
std::optional<std::string> ApplyLine(std::string_view line, SimulatedCdDescription& description) {
  Fields fields(line);
  const std::string_view word = fields.Next();
  // A blank line, or one that held only a comment, counts as applied.
  if (word.empty()) return std::nullopt;
  for (const Directive& directive : kDirectives) {
    if (directive.word != word) continue;
    // The function continues in the same Fields, just after the directive's word. Success is the
    // empty result here; a value is the complaint.
    if (directive.apply(fields, description)) return std::nullopt;
    return std::string(directive.expected);
  }
  return std::string("one of ") + kDirectiveWords;
}

// Owner of the description's descriptor.
struct DescriptorCloser {
  // Negative when open failed, and then nothing is closed. A copy would close the same descriptor
  // twice, so there must be only one object per descriptor.
  int fd;
  ~DescriptorCloser() {
    if (fd >= 0) close(fd);
  }
};

// The whole file when it is a regular file of at most the description's
// limit; otherwise nullopt with `problem`. Opened non-blocking, so a FIFO or
// a device never holds the program up.
std::optional<std::string> ReadDescription(const std::string& path, std::string& problem) {
  const DescriptorCloser file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  struct stat info {};
  // fstat runs only after a successful open, so errno belongs to whichever call failed. Checking
  // the descriptor rather than the path means the file examined is the very one read below.
  if (file.fd < 0 || fstat(file.fd, &info) != 0) {
    problem = std::strerror(errno);
    return std::nullopt;
  }
  const std::string tooLarge =
      "larger than " + std::to_string(kMaxSimulatedCdDescriptionBytes / 1024) + " KiB";
  if (!S_ISREG(info.st_mode)) {
    problem = "not a regular file";
    return std::nullopt;
  }
  if (static_cast<uint64_t>(info.st_size) > kMaxSimulatedCdDescriptionBytes) {
    problem = tooLarge;
    return std::nullopt;
  }
  // One byte past the limit: a file that grows meanwhile is refused too.
  std::string text(kMaxSimulatedCdDescriptionBytes + 1, '\0');
  size_t got = 0;
  // read may deliver less than asked, so this goes on until the end of the file or a full buffer,
  // and repeats a call that a signal interrupted.
  while (got < text.size()) {
    const ssize_t n = read(file.fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // True only when the extra byte was filled: 65536 bytes pass, 65537 do not.
  if (got > kMaxSimulatedCdDescriptionBytes) {
    problem = tooLarge;
    return std::nullopt;
  }
  text.resize(got);
  return text;
}

}  // namespace

std::optional<SimulatedCdDescription> ParseSimulatedCd(std::string_view text, std::string& error) {
  SimulatedCdDescription description;
  int number = 0;
  while (!text.empty()) {
    // Blank and comment lines are counted too, so the number in the message matches what an editor
    // shows.
    ++number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline. npos + 1 would wrap to 0, nothing would be removed and the
    // loop would never end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A '#' cuts the line wherever it stands, even inside a title or file name, so those cannot
    // contain one.
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    if (const auto expected = ApplyLine(line, description)) {
      error = "line " + std::to_string(number) + " is not understood; expected " + *expected;
      return std::nullopt;
    }
  }
  // Checked after the last line because the image line may stand anywhere in the text.
  if (description.image.empty()) {
    error = "no image line";
    return std::nullopt;
  }
  return description;
}

std::optional<SimulatedCdDrive> LoadSimulatedCd(const std::string& descriptionPath, std::string& error) {
  std::string problem;
  const auto text = ReadDescription(descriptionPath, problem);
  if (!text) {
    error = "cannot read the simulated CD description " + descriptionPath + ": " + problem;
    return std::nullopt;
  }
  const auto description = ParseSimulatedCd(*text, problem);
  if (!description) {
    error = "the simulated CD description " + descriptionPath + ": " + problem;
    return std::nullopt;
  }
  // An absolute image name replaces the folder, as path's operator/ does; a relative one is looked
  // up beside the description.
  const std::filesystem::path image =
      std::filesystem::path(descriptionPath).parent_path() / description->image;
  // The image's name is the description's text: not repeated here.
  std::error_code sizeError;
  const uintmax_t imageBytes = std::filesystem::file_size(image, sizeError);
  // On failure file_size returns the largest uintmax_t, so without the sizeError test an absent
  // image would be reported as too large. Blocks count from 0, so 449850 whole sectors are
  // allowed; the division ignores a partial one at the end.
  if (!sizeError && imageBytes / kCdSectorBytes > static_cast<uintmax_t>(kLastSimulatedBlock) + 1) {
    error = "the simulated CD description " + descriptionPath + ": its image is larger than a disc";
    return std::nullopt;
  }
  SimulatedCdDrive drive(image, description->disc);
  if (sizeError || drive.SectorCount() == 0) {
    error = "the simulated CD description " + descriptionPath + ": its image cannot be read";
    return std::nullopt;
  }
  // Only what the description set is passed on; the rest keeps the drive's defaults.
  if (description->medium) drive.SetMedium(*description->medium);
  if (description->badSector) drive.SetUnreadableSector(description->badSector, description->badFailures);
  if (description->damagedPack) drive.DamageCdTextPack(description->damagedPack);
  if (description->readOffset) drive.SetReadOffset(*description->readOffset);
  // The count is passed even when unset: leaving the argument out would select its default of one
  // wrong read, while an empty value makes every read differ.
  if (description->unstableSector) drive.SetUnstableSector(description->unstableSector, description->unstableWrongReads);
  return drive;
}

bool UseSimulatedCdFromEnvironment(std::string& error) {
  const char* description = std::getenv(kSimulatedCdVariable);
  // Leaves `error` untouched, whereas a failed load fills it. Since both return false, a caller
  // tells them apart by `error`, which must be empty beforehand.
  if (description == nullptr || *description == '\0') return false;
  const auto drive = LoadSimulatedCd(description, error);
  if (!drive) return false;
  const std::string device = std::string("simulated:") + description;
  // Installed only after a successful load, so a failure changes neither opener nor lister. The
  // lambda's copy shares its state with `drive` and keeps it alive after this function returns.
  SetCdDriveOpener([drive = *drive, device](const CdDriveAddress& address) -> std::unique_ptr<ScsiTransport> {
    // An empty device name accepts this drive; a different name gets nullptr.
    if (!address.device.empty() && address.device != device) return nullptr;
    return drive.Open();
  });
  // Lists the same string the opener compares with, so a device picked from the list can be
  // opened.
  SetCdDriveLister([device] { return std::vector<std::string>{device}; });
  return true;
}
