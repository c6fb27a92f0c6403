/*
 * Turns what a run learned about each audio CD into two texts, a log and a CUE sheet, and writes
 * them beside the first converted track. The recorder's Read stores a row under its run index,
 * Ended adds the output path to that stored row, and Write groups the rows by disc, sorts them by
 * start sector and hands each disc to the two formatters. Read has to come before Ended for a row,
 * and both before Write. The rows are shared between threads under one mutex, while the formatters
 * work only on the disc they are given.
 */
#include "engine/cd_rip_report.h"

#include <QCryptographicHash>
#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <system_error>

#include "cdaudio/accuraterip.h"
#include "cdaudio/disc_toc.h"
#include "cdaudio/drive_offsets.h"
#include "cdaudio/musicbrainz.h"

namespace fs = std::filesystem;

namespace {

// The writer and the checker both build the checksum line from these, so changing one makes logs
// already written fail the check. The salt is hashed but does not appear in the line.
constexpr std::string_view kChecksumOpening = "==== Log checksum ";
constexpr std::string_view kChecksumClosing = " ====\n";
constexpr std::string_view kChecksumSalt = "Zentavo rip log\n";

// A missing key and a key with an empty list both give an empty string; of several values only the
// first is used.
std::string Tag(const FileEntry& entry, const char* key) {
  const auto found = entry.cdTags.find(key);
  return found != entry.cdTags.end() && !found->second.empty() ? found->second.front() : std::string();
}

std::string SectorList(const std::vector<int64_t>& blocks) {
  if (blocks.empty()) return "none";
  std::string text;
  for (const int64_t block : blocks) text += (text.empty() ? "" : ", ") + std::to_string(block);
  return text;
}

// Full scale is 32768, so 16384 prints as "50.0 %" and 32767 rounds to "100.0 %".
std::string PeakText(uint16_t peak) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f %%", 100.0 * peak / 32768.0);
  return text;
}

// "mm:ss:ff" as sheets count, frames from the file's start.
std::string CueTime(int64_t frames) {
  char text[16];
  // There are 75 frames in a second and 4500 in a minute: 10000 frames give 02:13:25. Minutes are
  // not carried into hours, so a long image simply counts past 59.
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(frames / 4500),
                static_cast<long long>(frames / 75 % 60), static_cast<long long>(frames % 75));
  return text;
}

// A sheet's quoted text: its quotes become apostrophes, line breaks blanks.
std::string Quoted(std::string text) {
  for (char& c : text) {
    if (c == '"') c = '\'';
    if (c == '\n' || c == '\r') c = ' ';
  }
  return "\"" + text + "\"";
}

// Also used for index numbers, which a sheet writes with two digits as well.
std::string TrackNumberText(int number) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", number);
  return text;
}

// What the disc's rows say in common: the first that says it.
const CdTrackReport* FirstRead(const CdRipDisc& disc) {
  // A row that failed may have nothing to say about the drive, so it is passed over. The pointer
  // leads into `disc` and lasts only as long as it does.
  for (const CdRipTrack& track : disc.tracks)
    if (track.report.read) return &track.report;
  return nullptr;
}

std::string OffsetLine(const CdTrackReport& report) {
  return OffsetText(report.readOffset) + (report.offsetOfDrive ? " (the one found for this drive)" : "");
}

void AppendTrack(std::string& log, const CdRipTrack& track) {
  const CdTrackReport& r = track.report;
  if (!track.imageTracks.empty()) log += "Disc image (" + std::to_string(track.imageTracks.size()) + " tracks)\n";
  else if (track.place.track == 0) log += "Hidden track (before track 1)\n";
  else log += "Track " + TrackNumberText(track.place.track) + "\n";
  if (!track.title.empty()) log += "  Title: " + track.title + "\n";
  if (!track.place.isrc.empty()) log += "  ISRC: " + track.place.isrc + "\n";
  log += "  File: " + (track.output.empty() ? std::string("(none)") : track.output.filename().string()) + "\n";
  // The last sector is inclusive: start 100 with 50 sectors reads "100 to 149". The start is
  // widened first so that the sum is done in 64 bits.
  log += "  Range: sectors " + std::to_string(track.start) + " to " +
         std::to_string(int64_t{track.start} + track.sectors - 1) + " (" + FramesText(track.sectors) + ")\n";
  if (track.place.index00 < track.place.index01 && track.place.track != 0) {
    log += "  Pregap: " + FramesText(track.place.index01 - track.place.index00) + "\n";
  }
  if (r.preEmphasis) log += std::string("  Pre-emphasis: ") + (r.deEmphasised ? "de-emphasised" : "kept, tagged PRE_EMPHASIS") + "\n";
  if (r.read) {
    log += "  Peak level: " + PeakText(r.peak) + "\n";
    if (r.secure) log += "  Test CRC: " + Hex32(r.testCrc) + "\n";
    log += "  Copy CRC: " + Hex32(r.copyCrc) + "\n";
    // The checksums appear with a verdict when there is one, and as "not looked up" when only the
    // disc id is known. With neither, or for track number 0, the line is left out.
    if (r.trackNumber != 0 && !r.verdict.empty()) {
      log += "  AccurateRip v1: " + Hex32(r.v1) + ", v2: " + Hex32(r.v2) + ": " + r.verdict + "\n";
    } else if (r.trackNumber != 0 && r.discId) {
      log += "  AccurateRip v1: " + Hex32(r.v1) + ", v2: " + Hex32(r.v2) + " (not looked up)\n";
    }
    log += "  Sectors re-read: " + SectorList(r.rereadSectors) + "\n";
    log += "  Sectors that never read the same twice: " + SectorList(r.unsettled) + "\n";
  }
  if (!track.readOk) log += "  Copy failed: " + track.failure + "\n";
  else log += track.output.empty() ? "  Read, but no output (cancelled, or the output failed)\n" : "  Copy OK\n";
  log += "\n";
}

// `name` in `folder`, or "DISC (2).log" and on when that is taken: another
// disc's log in the same folder stays.
fs::path FreePath(const fs::path& folder, const fs::path& name) {
  fs::path path = folder / name;
  std::error_code error;
  // The link itself is examined, not its target, so even a dangling link counts as taken and is
  // not written through. A status that cannot be read ends the search with the current name.
  for (int n = 2; fs::exists(fs::symlink_status(path, error)); ++n) {
    path = folder / (name.stem().string() + " (" + std::to_string(n) + ")" + name.extension().string());
  }
  return path;
}

// The one FILE of a whole-disc image and its every track, INDEX 00 where
// the image holds the gap.
void AppendImage(std::string& cue, const CdRipTrack& image, const fs::path& folder) {
  std::error_code error;
  fs::path name = fs::relative(image.output, folder, error);
  // With no relative path from the folder to the image, the bare file name is used.
  if (error || name.empty()) name = image.output.filename();
  cue += "FILE \"" + name.generic_string() + "\" WAVE\n";
  for (const FileEntry::CdPlace& place : image.imageTracks) {
    cue += "  TRACK " + TrackNumberText(place.track) + " AUDIO\n";
    if (!place.title.empty()) cue += "    TITLE " + Quoted(place.title) + "\n";
    if (!place.performer.empty()) cue += "    PERFORMER " + Quoted(place.performer) + "\n";
    if (!place.isrc.empty()) cue += "    ISRC " + place.isrc + "\n";
    if (place.preEmphasis) cue += "    FLAGS PRE\n";
    // A gap that begins before the image does would get a negative time, so its INDEX 00 is left
    // out. With the image at 0, index00 10000 and index01 10150 become 02:13:25 and 02:15:25.
    if (place.index00 < place.index01 && place.index00 >= image.start) {
      cue += "    INDEX 00 " + CueTime(place.index00 - image.start) + "\n";
    }
    cue += "    INDEX 01 " + CueTime(place.index01 - image.start) + "\n";
  }
}

}  // namespace

std::string RipLogChecksum(std::string_view textBeforeChecksumLine) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArrayView(kChecksumSalt.data(), static_cast<qsizetype>(kChecksumSalt.size())));
  hash.addData(QByteArrayView(textBeforeChecksumLine.data(), static_cast<qsizetype>(textBeforeChecksumLine.size())));
  // The hex digits are lower case, and the checker compares them as text, so a log with upper-case
  // digits would not pass.
  return hash.result().toHex().toStdString();
}

bool RipLogChecksumHolds(std::string_view log) {
  // The last opening counts, so the same words inside a title do no harm. Everything from there to
  // the end must match exactly: text added after the line, or a missing final newline, fails the
  // check.
  const std::size_t at = log.rfind(kChecksumOpening);
  if (at == std::string_view::npos) return false;
  const std::string expected =
      std::string(kChecksumOpening) + RipLogChecksum(log.substr(0, at)) + std::string(kChecksumClosing);
  return log.substr(at) == expected;
}

std::string FormatRipLog(const CdRipDisc& disc, std::string_view when) {
  std::string log = std::string("Zentavo Audio Converter ") + ZENTAVO_VERSION + ", audio CD rip log\n";
  log += "Date: " + std::string(when) + "\n\n";
  if (!disc.performer.empty()) log += "Performer: " + disc.performer + "\n";
  if (!disc.album.empty()) log += "Album: " + disc.album + "\n";
  if (!disc.performer.empty() || !disc.album.empty()) log += "\n";
  if (const CdTrackReport* r = FirstRead(disc)) {
    log += "Drive: " + (r->drive.empty() ? std::string("(it does not say)") : r->drive) + "\n";
    log += "Read offset: " + OffsetLine(*r) + " samples\n";
    log += std::string("Read mode: ") +
           (r->secure ? "secure (every sector read until two reads agree, the cache emptied in between)"
                      : "burst (each sector read once)") + "\n";
    log += std::string("Disc: ") + CdDiscKindText(r->discKind) +
           (r->discKind != CdDiscKind::Pressed ? " (a copy: AccurateRip compares it with the pressed discs)" : "") + "\n\n";
    if (r->toc) {
      log += "Disc ids\n";
      // Without an AccurateRip id both this line and the freedb one are dropped, since the freedb
      // value is part of that id; the MusicBrainz id is still written.
      if (const auto id = AccurateRipIdOf(*r->toc)) {
        log += "  AccurateRip: " + AccurateRipIdText(*id) + "\n";
        log += "  freedb: " + Hex32(id->cddb) + "\n";
      }
      log += "  MusicBrainz: " + MusicBrainzDiscId(*r->toc) + "\n";
      // A report was found, so there is at least one track and front() is valid.
      if (!disc.tracks.front().place.catalog.empty()) log += "  Catalogue number: " + disc.tracks.front().place.catalog + "\n";
      log += "\n";
    }
  }
  int accurate = 0;
  int failed = 0;
  for (const CdRipTrack& track : disc.tracks) {
    AppendTrack(log, track);
    // Adds 1 when the verdict starts with "accurate" in lower case, so this count depends on the
    // verdict's wording. The failed count covers reading only: a row that was read but has no
    // output is not in it.
    accurate += track.report.verdict.starts_with("accurate");
    failed += !track.readOk;
  }
  log += std::to_string(disc.tracks.size()) + " tracks, " + std::to_string(failed) + " failed, " +
         std::to_string(accurate) + " accurate by AccurateRip\n\n";
  // `log` itself stays unchanged while the line is joined on, so the hash covers exactly the text
  // before the line.
  return log + std::string(kChecksumOpening) + RipLogChecksum(log) + std::string(kChecksumClosing);
}

std::string FormatDiscCue(const CdRipDisc& disc, const fs::path& folder) {
  std::string cue = std::string("REM COMMENT \"Zentavo Audio Converter ") + ZENTAVO_VERSION + "\"\n";
  if (const CdTrackReport* r = FirstRead(disc); r && r->toc) {
    if (const auto id = AccurateRipIdOf(*r->toc)) cue += "REM DISCID " + Hex32(id->cddb) + "\n";
  }
  if (!disc.tracks.empty() && !disc.tracks.front().place.catalog.empty()) {
    cue += "CATALOG " + disc.tracks.front().place.catalog + "\n";
  }
  if (!disc.performer.empty()) cue += "PERFORMER " + Quoted(disc.performer) + "\n";
  if (!disc.album.empty()) cue += "TITLE " + Quoted(disc.album) + "\n";

  // Every index of every track at its place on the disc; each goes in the
  // file that holds that block, and one no file holds (a gap left out) is
  // said as a PREGAP.
  struct Index {
    const CdRipTrack* track;
    int number;
    int32_t block;
  };
  std::vector<Index> indexes;
  for (const CdRipTrack& track : disc.tracks) {
    // Track 0 gets no TRACK entry, but its file still gets a FILE line below, and track 1's INDEX
    // 00 can fall inside it.
    if (track.place.track == 0) continue;
    // INDEX 00 goes in ahead of INDEX 01, and the loop below keeps that order, so a gap is written
    // before the index it leads to.
    if (track.place.index00 < track.place.index01) indexes.push_back({&track, 0, track.place.index00});
    indexes.push_back({&track, 1, track.place.index01});
  }
  const auto holder = [&](int32_t block) -> const CdRipTrack* {
    // The end is exclusive: a file at 1000 with 500 sectors holds 1000 to 1499. Rows without an
    // output hold nothing.
    for (const CdRipTrack& row : disc.tracks)
      if (!row.output.empty() && block >= row.start && block < row.start + static_cast<int64_t>(row.sectors)) return &row;
    return nullptr;
  };
  const CdRipTrack* open = nullptr;  // the track whose TRACK line came last
  const auto startTrack = [&](const CdRipTrack& track) {
    // `open` is kept across FILE lines, because a track's gap may end one file and its music begin
    // the next. With file 1 holding 0 to 9999 and track 2 at index00 9850, index01 10000, TRACK 02
    // and INDEX 00 02:11:25 go under file 1, and only INDEX 01 00:00:00 under file 2.
    if (open == &track) return;
    open = &track;
    cue += "  TRACK " + TrackNumberText(track.place.track) + " AUDIO\n";
    if (!track.title.empty()) cue += "    TITLE " + Quoted(track.title) + "\n";
    if (!track.performer.empty()) cue += "    PERFORMER " + Quoted(track.performer) + "\n";
    if (!track.place.isrc.empty()) cue += "    ISRC " + track.place.isrc + "\n";
    // The flag tells a player to undo the emphasis, so samples already de-emphasised must not
    // carry it.
    if (track.place.preEmphasis && !track.report.deEmphasised) cue += "    FLAGS PRE\n";
  };
  for (const CdRipTrack& row : disc.tracks) {
    if (row.output.empty()) continue;
    if (!row.imageTracks.empty()) {
      // An image lists its tracks from its own places, not from `indexes`.
      AppendImage(cue, row, folder);
      continue;
    }
    std::error_code error;
    fs::path name = fs::relative(row.output, folder, error);
    if (error || name.empty()) name = row.output.filename();
    // A file's name stays as it is, quotes and all: readers take the
    // name up to the last quote of the line.
    cue += "FILE \"" + name.generic_string() + "\" WAVE\n";
    for (const Index& index : indexes) {
      const CdRipTrack* in = holder(index.block);
      if (in == &row) {
        startTrack(*index.track);
        cue += "    INDEX " + TrackNumberText(index.number) + " " + CueTime(index.block - row.start) + "\n";
      } else if (in == nullptr && index.number == 0 && holder(index.track->place.index01) == &row) {
        startTrack(*index.track);
        // The gap is in no file, so only its length is given, under the file that holds INDEX 01:
        // index00 9850 and index01 10000 give 00:02:00.
        cue += "    PREGAP " + CueTime(index.track->place.index01 - index.block) + "\n";
      }
    }
  }
  return cue;
}

void CdRipRecorder::Read(std::size_t index, const FileEntry& entry, const CdTrackReport& report, bool ok,
                         const std::string& failure) {
  if (!entry.cdPlace && entry.cdImageTracks.empty()) return;  // a track file's row: no disc to tell of
  Row row;
  if (entry.cdPlace) row.track.place = *entry.cdPlace;
  row.track.imageTracks = entry.cdImageTracks;
  // The formatters look for the catalogue number in the first row's place, so an image takes it
  // from its first track.
  if (!entry.cdImageTracks.empty()) row.track.place.catalog = entry.cdImageTracks.front().catalog;
  row.track.start = entry.cdStartSector;
  row.track.sectors = entry.cdSectorCount;
  row.track.title = Tag(entry, "TITLE");
  row.track.performer = Tag(entry, "ARTIST");
  if (row.track.performer.empty()) row.track.performer = Tag(entry, "ALBUMARTIST");
  row.track.report = report;
  row.track.readOk = ok;
  row.track.failure = failure;
  row.album = Tag(entry, "ALBUM");
  const std::optional<AccurateRipDiscId> id = report.toc ? AccurateRipIdOf(*report.toc) : std::nullopt;
  // The id keeps two discs read in the same drive apart. Without one, the row is grouped by its
  // device alone.
  row.disc = entry.cdDevice + (id ? " " + AccurateRipIdText(*id) : std::string());
  // The row is built before the lock is taken, so lanes wait only for the store. A second Read for
  // the same index replaces the whole row, its output included.
  std::lock_guard lock(mutex_);
  rows_[index] = std::move(row);
}

void CdRipRecorder::Ended(std::size_t index, const fs::path& output) {
  std::lock_guard lock(mutex_);
  // An index Read did not store, such as a track file's row, is ignored.
  if (const auto found = rows_.find(index); found != rows_.end()) found->second.track.output = output;
}

std::vector<std::string> CdRipRecorder::Write() {
  std::lock_guard lock(mutex_);
  std::map<std::string, CdRipDisc> discs;
  for (const auto& [index, row] : rows_) {
    CdRipDisc& disc = discs[row.disc];
    // The first row in run order that has an album names the disc; the performer is chosen the
    // same way.
    if (disc.album.empty()) disc.album = row.album;
    if (disc.performer.empty()) disc.performer = row.track.performer;
    disc.tracks.push_back(row.track);
  }
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  char when[32];
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);

  std::vector<std::string> notes;
  for (auto& [key, disc] : discs) {
    // Run order need not be disc order, and the formatters take the first track and the first good
    // report from the front.
    std::sort(disc.tracks.begin(), disc.tracks.end(),
              [](const CdRipTrack& a, const CdRipTrack& b) { return a.start < b.start; });
    const auto first = std::find_if(disc.tracks.begin(), disc.tracks.end(),
                                    [](const CdRipTrack& t) { return !t.output.empty(); });
    if (first == disc.tracks.end()) continue;  // nothing converted: no folder to write in
    const fs::path folder = first->output.parent_path();
    // Both texts are finished before either file is opened. Each then looks for its own free name,
    // so the numbers of the log and the sheet can differ.
    for (const auto& [name, text] : {std::pair{kDiscLogName, FormatRipLog(disc, when)},
                                     std::pair{kDiscCueName, FormatDiscCue(disc, folder)}}) {
      const fs::path path = FreePath(folder, name);
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << text;
      // Closing first flushes the buffer, so a full disk shows in the test below just as a failed
      // open does.
      out.close();
      notes.push_back(out ? path.string() + " written" : "cannot write " + path.string());
    }
  }
  return notes;
}
