#pragma once
// What a run will do, decided before it writes a byte: for each row its
// output name, what happens to it and roughly how big it gets. The same
// request always gives the same plan, whatever the lanes and their timing
// later do: names are numbered in list order here, not as rows finish.
// Planning looks at the disk (stat, the free space, a name pattern's tags)
// and writes nothing.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/audio_format.h"
#include "engine/album_book.h"
#include "engine/run_request.h"
#include "tags/tag_record.h"

enum class PlannedAction {
  Convert,       // nothing is there under the output's name
  Overwrite,     // something is, and the run replaces it (asked to, or a stale output kept in step)
  Ask,           // something is, and the user is asked when the row's turn comes
  SkipUpToDate,  // the output is newer than its source
  SkipExists,    // something is, and the run keeps it
  Refuse,        // the row cannot be done as asked: `reason` says why
};

// "convert", "overwrite", "ask", "skip", "skip", "fail": the word a listing shows.
const char* ActionWord(PlannedAction action);
// Whether a job of this action may write its output.
bool Writes(PlannedAction action);

struct PlannedJob {
  size_t row = 0;                        // in the request's list
  std::shared_ptr<FileEntry> source;
  AudioFormat target = AudioFormat::None;
  std::filesystem::path wanted;          // the name before any number
  std::filesystem::path output;          // the name it gets
  PlannedAction action = PlannedAction::Convert;
  std::string reason;                    // for skips and refusals
  std::string copyReason;                // not empty: the source is copied, not converted, for this reason
  std::optional<size_t> albumGroup;      // rows of one album share it (album gain only)
  uint64_t estimatedBytes = 0;           // of the output, 0 for what is not written
  double seconds = 0;                    // of the source's audio
  std::shared_ptr<const TagRecord> tags;  // read for a name pattern; the run reuses them
};

// The bytes a plan puts on one file system, and what it has free.
struct PlannedSpace {
  dev_t device = 0;
  std::filesystem::path folder;        // the first output folder on it, as planned
  uint64_t bytes = 0;                  // of outputs
  uint64_t intermediateBytes = 0;      // of intermediate files at the worst moment
  std::optional<uint64_t> available;   // unknown when statvfs fails
  bool Fits() const { return !available || bytes + intermediateBytes <= *available; }
};

struct PlanTotals {
  size_t files = 0;     // jobs
  size_t toWrite = 0;   // of them, the ones that may write
  size_t skipped = 0;
  size_t refused = 0;
  double seconds = 0;   // of the sources that may be written
  uint64_t bytes = 0;   // estimated, of the outputs that may be written
  // The most the run's intermediate files take at once: a file per lane,
  // or with album normalising a whole album's, which wait for its gain.
  uint64_t intermediateBytes = 0;
  // Per file system of the outputs (in list order of first use), then the
  // intermediate folder's when it lies on another one.
  std::vector<PlannedSpace> spaces;
  bool Fits() const;
};

struct RunPlan {
  std::vector<PlannedJob> jobs;  // one per row, in list order
  PlanTotals totals;
  std::vector<AlbumKey> albumKeys;  // by row; filled for album gain only
};

// The plan of `request` as its rows, its output folder and the disk stand now.
RunPlan MakeRunPlan(const RunRequest& request);

// What a lossless target's file takes of the source's PCM, and a lossy
// target's bytes per second of audio; exposed for the listing and its tests.
uint64_t EstimatedOutputBytes(const FileEntry& source, const EncoderSettings& encoder);

// "1.2 MiB", "512 B": a size in binary units, one decimal.
std::string BytesText(uint64_t bytes);

// "12.3 MiB on /music (4.1 GiB free)": what a plan puts on a file system;
// and the refusal of a plan that does not fit on it.
std::string SpaceText(const PlannedSpace& space);
std::string DoesNotFitText(const PlannedSpace& space);
