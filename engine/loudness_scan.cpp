/*
 * Measures loudness per file and per album by running each row's decoding stage with a meter
 * attached. ScanLoudness works through the rows one after another, keeps each row's meter alive,
 * then groups the rows by album key and combines the meters of each group. A row that fails gets
 * an error in its line and does not stop the others. LoudnessLineText turns a finished line into
 * tab-separated text.
 */
#include "engine/loudness_scan.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <system_error>

#include "engine/album_book.h"
#include "engine/stages.h"
#include "engine/unfinished_file.h"
#include "tags/loudness_tags.h"

namespace fs = std::filesystem;

namespace {

// One row through its first stage with a meter on it; the meter stays for the albums.
LoudnessLine MeasureRow(const FileEntry& entry, const fs::path& intermediate, const std::string& soundFontPath,
                        const std::atomic<RunState>* state, LoudnessMeter& meter) {
  LoudnessLine line{entry.path.string(), std::nullopt, {}};
  const FirstStageFn firstStage = FindFirstStage(entry.decoder);
  if (firstStage == nullptr) {
    line.error = "no decoder reads this kind of file";
    return line;
  }
  // The job holds plain pointers to the entry, the state and the meter, so all three must outlive
  // the firstStage call.
  StageJob job;
  job.entry = &entry;
  job.intermediatePath = intermediate;
  job.runState = state;
  job.soundFontPath = soundFontPath;
  job.loudness = &meter;
  std::string reason;
  const bool ok = firstStage(job, reason);
  // Removed after a failure too, since a decoder may leave a partial file; whether the removal
  // works does not affect the result.
  std::error_code ignored;
  fs::remove(intermediate, ignored);
  if (!ok) {
    line.error = reason.empty() ? "the decoder failed" : reason;
    return line;
  }
  line.figures = meter.Figures();
  if (!line.figures) line.error = meter.Error().empty() ? "no audio" : meter.Error();
  return line;
}

// Two decimals, never "-0.00".
std::string Number(const char* pattern, double value) {
  char text[64];
  // For -0.004 the rounding gives minus zero, which compares equal to 0 and is replaced by a plain
  // 0.0, so "0.00" is printed.
  const double shown = std::round(value * 100) / 100;
  std::snprintf(text, sizeof text, pattern, shown == 0 ? 0.0 : shown);
  return text;
}

}  // namespace

LoudnessScan ScanLoudness(const EntryList& rows, bool albumByFolder, const fs::path& intermediateFolder,
                          const std::string& soundFontPath, const std::atomic<RunState>* state) {
  LoudnessScan scan;
  std::string reason;
  std::optional<PrivateFolder> folder = PrivateFolder::Create(intermediateFolder, reason);
  std::vector<std::unique_ptr<LoudnessMeter>> meters;
  for (size_t i = 0; i < rows.size(); ++i) {
    // One meter per row, added before the cancel check, so meters[i] exists for each entry of
    // scan.files. After a cancel, scan.files is shorter than the rows.
    meters.push_back(std::make_unique<LoudnessMeter>());
    if (state != nullptr && *state == RunState::CancelRequested) break;
    // Without the private folder nothing can be decoded; each row then reports the same reason.
    if (!folder) {
      scan.files.push_back({rows[i]->path.string(), std::nullopt, reason});
      continue;
    }
    scan.files.push_back(MeasureRow(*rows[i], folder->IntermediatePath(i), soundFontPath, state, *meters.back()));
  }

  // An album of rows that all measured; any other gets no figures.
  const std::vector<AlbumKey> keys = AlbumKeys(rows, albumByFolder);
  std::map<std::string, size_t> albumOf;
  std::vector<std::vector<const LoudnessMeter*>> members;
  for (size_t i = 0; i < scan.files.size(); ++i) {
    // The current album count is the index a new album will get. For rows of albums A, B, A the
    // indices are 0, 1, 0, and members grows in step with scan.albums.
    const auto [it, added] = albumOf.try_emplace(keys[i].id, scan.albums.size());
    if (added) {
      scan.albums.push_back({keys[i].name, std::nullopt, {}});
      members.emplace_back();
    }
    if (!scan.files[i].figures) scan.albums[it->second].error = "not every file of the album was measured";
    members[it->second].push_back(meters[i].get());
  }
  // Combined works on the meters themselves, not on the finished figures of the files.
  for (size_t a = 0; a < scan.albums.size(); ++a)
    if (scan.albums[a].error.empty()) scan.albums[a].figures = LoudnessMeter::Combined(members[a]);
  return scan;
}

std::string LoudnessLineText(const char* kind, const LoudnessLine& line) {
  std::string text = std::string(kind) + "\t" + line.name;
  // Five dashes stand for the five figures, so a line has seven columns either way.
  if (!line.figures) return text + "\t-\t-\t-\t-\t-";
  const LoudnessFigures& figures = *line.figures;
  const bool measurable = figures.Measurable();
  text += "\t" + (measurable ? Number("%.2f", figures.integratedLufs) : std::string("-inf"));
  text += "\t" + Number("%.2f", figures.rangeLu);
  // A peak of 0 has no finite decibel value.
  text += "\t" + (figures.peak > 0 ? Number("%.2f", figures.PeakDbfs()) : std::string("-inf"));
  text += "\t" + (measurable ? Number("%.2f", ReplayGainDb(figures.integratedLufs)) : std::string("-"));
  text += "\t" + (measurable ? std::to_string(R128Gain(figures.integratedLufs)) : std::string("-"));
  return text;
}
