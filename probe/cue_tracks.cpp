/*
 * Turns a CUE sheet into rows, one for each audio track, where each row is a stretch of an image
 * file. AddCueSheet reads the sheet and hands it to MakeTrackRows, which probes the files,
 * requires one sample rate, has CutTracks work out the stretches and then builds the rows.
 * TrackStart and NextCut choose the two sides of each boundary from the same indexes and through
 * the same conversion, so a change to gap handling in one needs its match in the other. Errors
 * travel back as text through `error`, and the caller's rows are touched last.
 */
#include "probe/cue_tracks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "app/file_name_part.h"
#include "codecs/media_layer.h"
#include "probe/file_detection.h"
#include "probe/folder_walker.h"

namespace fs = std::filesystem;

namespace {

std::string AtLine(int line, const std::string& text) { return "line " + std::to_string(line) + ": " + text; }

std::string TrackName(const CueTrack& track) { return "track " + std::to_string(track.number); }

// Where the track after `next - 1` cuts file `file`: its INDEX 01, or its
// INDEX 00 when the gap does not stay with the track before; -1 when
// neither lies in that file.
int64_t NextCut(const CueSheet& sheet, size_t next, size_t file, uint32_t rate, GapPlacement gaps) {
  // The last track has no successor, so -1 lets it run to the end of its file.
  if (next >= sheet.tracks.size()) return -1;
  const CueTrack& track = sheet.tracks[next];
  // LeftOut cuts here too: the track before ends at INDEX 00 while TrackStart begins the next at
  // INDEX 01, so the gap falls in neither.
  if (gaps != GapPlacement::PreviousTrack && track.index00 && track.index00->file == file) {
    return CueToSampleFrames(track.index00->value, sheet.unitsPerSecond, rate);
  }
  if (track.index01->file == file) return CueToSampleFrames(track.index01->value, sheet.unitsPerSecond, rate);
  return -1;
}

int64_t TrackStart(const CueSheet& sheet, size_t index, uint32_t rate, GapPlacement gaps) {
  const CueTrack& track = sheet.tracks[index];
  const size_t file = track.index01->file;
  // A track is first in its file when the track before has its INDEX 01 in another one; this
  // relies on the sheet's track order.
  const bool firstInFile = index == 0 || sheet.tracks[index - 1].index01->file != file;
  // Audio ahead of the first INDEX 01 is kept with that track: with INDEX 01 at two seconds it
  // still starts at 0, under PreviousTrack as well.
  if (firstInFile && gaps != GapPlacement::LeftOut) return 0;
  if (gaps == GapPlacement::NextTrack && track.index00 && track.index00->file == file) {
    return CueToSampleFrames(track.index00->value, sheet.unitsPerSecond, rate);
  }
  return CueToSampleFrames(track.index01->value, sheet.unitsPerSecond, rate);
}

// Copies what the image's probe found into a track's row.
void CopyImageProperties(const FileEntry& image, FileEntry& row) {
  // Name, duration, size and the track's stretch are left for MakeTrackRows to set, as they differ
  // from the image's own.
  row.path = image.path;
  row.format = image.format;
  row.codecName = image.codecName;
  row.bitRate = image.bitRate;
  row.bitRateMode = image.bitRateMode;
  row.sampleRate = image.sampleRate;
  row.channels = image.channels;
  row.bitsPerSample = image.bitsPerSample;
  row.compression = image.compression;
  row.dataRate = image.dataRate;
  row.decoder = image.decoder;
}

struct Image {
  std::unique_ptr<FileEntry> entry;
  int64_t frames = 0;
};

// The image's row and its exact length in sample frames.
bool ProbeImage(const CueFile& file, Image& image, std::string& error) {
  image.entry = AddFile(file.path);
  if (!image.entry) {
    error = AtLine(file.line, file.path.filename().string() + ": " + WhyNotAdded(file.path));
    return false;
  }
  // A track's boundaries are sample frames, so without a sample rate there is nothing to convert
  // the sheet's positions with.
  if (image.entry->decoder != SourceDecoder::MediaLayer || image.entry->sampleRate == 0) {
    error = AtLine(file.line, file.path.filename().string() + " cannot be cut into tracks");
    return false;
  }
  const auto reader = media::SourceReader::Open(file.path);
  const auto frames = reader ? reader->FrameCount() : std::nullopt;
  // Without a count from the reader, the length is the probed duration rounded to whole frames:
  // 2.5 s at 44100 Hz gives 110250.
  image.frames = frames ? *frames : std::llround(image.entry->duration * image.entry->sampleRate);
  return true;
}

std::string RowName(const CueTrack& track) {
  char number[8];
  std::snprintf(number, sizeof number, "%02d", track.number);
  // A title is no file name: it is made safe like any name from tags, with
  // room for the number before it, an extension and a number after.
  const std::string prefix = std::string(number) + " - ";
  constexpr size_t kRoom = kMaxNameBytes - kNumberRoom - 8;  // ".flac", ".opus", ".m4a"
  // An untitled track 7 becomes "07 - Track 07", which holds nothing from the sheet's text and so
  // skips SafeNamePart.
  return track.title.empty() ? prefix + "Track " + number : SafeNamePart(prefix + track.title, kRoom);
}

}  // namespace

int64_t CueToSampleFrames(int64_t value, uint32_t unitsPerSecond, uint32_t rate) {
  // Zero units per second means the position is already in sample frames, as in a sheet from a
  // FLAC CUESHEET block.
  if (unitsPerSecond == 0) return value;
  const int64_t scaled = value * static_cast<int64_t>(rate);
  // Rounds to nearest in integers by doubling both sides and adding half the divisor. One CD frame
  // at 8000 Hz is 106.67: (16000 + 75) / 150 gives 107.
  return (2 * scaled + unitsPerSecond) / (2 * static_cast<int64_t>(unitsPerSecond));
}

// Each track must have its INDEX 01, which is read without a check. On failure `ranges` may
// already hold the tracks before the bad one.
bool CutTracks(const CueSheet& sheet, uint32_t rate, const std::vector<int64_t>& fileFrames,
               GapPlacement gaps, std::vector<TrackRange>& ranges, std::string& error) {
  ranges.clear();
  for (size_t i = 0; i < sheet.tracks.size(); ++i) {
    const CueTrack& track = sheet.tracks[i];
    const size_t file = track.index01->file;
    const int64_t length = file < fileFrames.size() ? fileFrames[file] : 0;
    const int64_t start = TrackStart(sheet, i, rate, gaps);
    // INDEX 01 is tested instead of `start`, which may be 0 or INDEX 00 and lie inside the file
    // when the track proper does not. In a file of 44100 frames, INDEX 01 at frame 44100 is
    // already too late.
    if (CueToSampleFrames(track.index01->value, sheet.unitsPerSecond, rate) >= length) {
      error = AtLine(track.index01->line, TrackName(track) + " starts at or after the end of " +
                                              sheet.files[file].name);
      return false;
    }
    const int64_t cut = NextCut(sheet, i + 1, file, rate, gaps);
    // A cut beyond the file is pulled back to its length, so no stretch runs past the end.
    const int64_t end = cut < 0 ? length : std::min(cut, length);
    // Catches indexes that repeat or run backwards, such as two tracks with the same INDEX 01.
    if (end <= start) {
      error = AtLine(track.line, TrackName(track) + " has no length");
      return false;
    }
    // Data tracks are checked and bound their neighbours but give no range, so a range's position
    // in the list can differ from its track index.
    if (track.audio) ranges.push_back({i, file, start, end});
  }
  if (ranges.empty()) {
    error = AtLine(sheet.tracks.front().line, "the sheet has no audio track");
    return false;
  }
  return true;
}

namespace {

// Gives TRACKTOTAL, which leaves out data tracks: twelve tracks with one of data give 11.
size_t AudioTrackCount(const CueSheet& sheet) {
  return static_cast<size_t>(
      std::count_if(sheet.tracks.begin(), sheet.tracks.end(), [](const CueTrack& t) { return t.audio; }));
}

std::vector<std::pair<std::string, std::string>> TrackTags(const CueSheet& sheet, size_t index, size_t audioTracks) {
  const CueTrack& track = sheet.tracks[index];
  // A track's own performer and songwriter win over the sheet's, which fill in where the track has
  // none.
  const std::pair<std::string, std::string> all[] = {
      {"ALBUM", sheet.title},
      {"ALBUMARTIST", sheet.performer},
      {"ARTIST", track.performer.empty() ? sheet.performer : track.performer},
      {"TITLE", track.title},
      {"TRACKNUMBER", std::to_string(track.number)},
      {"TRACKTOTAL", std::to_string(audioTracks)},
      {"ISRC", track.isrc},
      {"DATE", sheet.date},
      {"GENRE", sheet.genre},
      {"DISCNUMBER", sheet.discNumber},
      {"COMPOSER", track.songwriter.empty() ? sheet.songwriter : track.songwriter},
  };
  std::vector<std::pair<std::string, std::string>> tags;
  for (const auto& field : all)
    if (!field.second.empty()) tags.push_back(field);
  return tags;
}

// Each distinct file of the sheet probed once (a sheet may name one image in
// thousands of FILE lines), the cancel looked at between probes. `images`
// gets the probe of each FILE entry, `lengths` its length in frames.
bool ProbeSheetFiles(const CueSheet& sheet, std::vector<const Image*>& images, std::vector<int64_t>& lengths,
                     std::map<fs::path, Image>& probed, const std::atomic<bool>* cancel, std::string& error) {
  for (const CueFile& file : sheet.files) {
    // Normalising is purely textual: "a/./b.flac" and "a/b.flac" share one probe, while two links
    // to one file are probed separately.
    const fs::path key = file.path.lexically_normal();
    auto found = probed.find(key);
    if (found == probed.end()) {
      if (cancel != nullptr && cancel->load()) {
        error = "adding was cancelled";
        return false;
      }
      Image image;
      if (!ProbeImage(file, image, error)) return false;
      found = probed.emplace(key, std::move(image)).first;
    }
    // Map nodes stay where they are as others are inserted, so these pointers hold for as long as
    // `probed` does.
    images.push_back(&found->second);
    lengths.push_back(found->second.frames);
  }
  return true;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> SheetTrackTags(const CueSheet& sheet, size_t index) {
  return TrackTags(sheet, index, AudioTrackCount(sheet));
}

bool MakeTrackRows(const CueSheet& sheet, const fs::path& sheetPath, GapPlacement gaps,
                   std::vector<std::unique_ptr<FileEntry>>& rows, std::string& error,
                   const std::atomic<bool>* cancel) {
  // Owns the probes that `images` points into, so it has to live until the last row is built.
  std::map<fs::path, Image> probed;
  std::vector<const Image*> images;
  std::vector<int64_t> lengths;
  if (!ProbeSheetFiles(sheet, images, lengths, probed, cancel, error)) return false;
  // One rate cuts every file: a sheet's files are one disc.
  const uint32_t rate = images.front()->entry->sampleRate;
  for (size_t i = 1; i < images.size(); ++i) {
    if (images[i]->entry->sampleRate != rate) {
      error = AtLine(sheet.files[i].line, sheet.files[i].name + " has another sample rate than " + sheet.files[0].name);
      return false;
    }
  }
  std::vector<TrackRange> ranges;
  if (!CutTracks(sheet, rate, lengths, gaps, ranges, error)) return false;
  const size_t audioTracks = AudioTrackCount(sheet);
  // Rows are gathered here first, so the caller's list gets none until all of them are built.
  std::vector<std::unique_ptr<FileEntry>> made;
  for (const TrackRange& range : ranges) {
    const FileEntry& image = *images[range.file]->entry;
    auto row = std::make_unique<FileEntry>();
    CopyImageProperties(image, *row);
    row->name = RowName(sheet.tracks[range.track]);
    row->duration = static_cast<double>(range.end - range.start) / image.sampleRate;
    // The image's share for the track, so size and data rate stay its own.
    const double share = static_cast<double>(range.end - range.start) / std::max<int64_t>(lengths[range.file], 1);
    // A track with a quarter of the frames of a 400,000,000-byte image is given 100,000,000 bytes.
    row->fileSize = static_cast<uint64_t>(std::llround(static_cast<double>(image.fileSize) * share));
    auto track = std::make_shared<ImageTrack>();
    track->startFrame = range.start;
    track->endFrame = range.end;
    track->tags = TrackTags(sheet, range.track, audioTracks);
    track->sheet = sheetPath;
    // The row holds the track as const, so its fields must be filled before this move.
    row->imageTrack = std::move(track);
    made.push_back(std::move(row));
  }
  for (auto& row : made) rows.push_back(std::move(row));
  return true;
}

bool AddCueSheet(const fs::path& path, GapPlacement gaps, std::vector<std::unique_ptr<FileEntry>>& rows,
                 std::string& error, const std::atomic<bool>* cancel) {
  CueSheet sheet;
  // A sheet that cannot be read stops here, before any image is probed, and `error` comes from
  // whichever step failed.
  return ReadCueSheet(path, sheet, error) && MakeTrackRows(sheet, path, gaps, rows, error, cancel);
}
