#pragma once
// Which rows of a run read which source files, so that a source goes to the
// trash only when nothing in the run still needs it: every row that reads it
// (each track of a disc image, each listing of the same file, one file by
// device and inode) converted, all of its audio read, the file as it was
// when the run began and held open for writing by no program. A disc image's
// sheet goes with its audio, after it.

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/run_request.h"

// What a file looked like: its identity, size and time of last change.
struct SourceStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
};

// A file the run let go of, and why it stayed where it is (empty: it went).
struct SourceOutcome {
  std::filesystem::path path;
  std::string keptWhy;
};

// Moves one file to the trash: empty when it went, else why it stayed.
using TrashFn = std::function<std::string(const std::filesystem::path&)>;

class SourceUses {
 public:
  // Reads the files' stamps now; what changes after this keeps the file.
  explicit SourceUses(const EntryList& rows);

  // Row `index` ended: `converted` when its output is complete, `wholeRead`
  // when its audio came to the length its header gave. The files whose last
  // row this was go to `trash` (audio first, then the sheets that describe
  // only audio that went) or stay; the outcome of each. Thread-safe.
  std::vector<SourceOutcome> RowEnded(size_t index, bool converted, bool wholeRead, const TrashFn& trash);

 private:
  struct File {
    std::filesystem::path path;
    std::optional<SourceStamp> stamp;
    bool sheet = false;
    size_t open = 0;             // rows that read it and have not ended
    std::string keptWhy;         // set by a row that did not end well
    std::vector<size_t> audio;   // a sheet: the files whose audio it describes
    bool decided = false;
    bool stays = false;          // kept, or could not be moved
  };
  size_t FileOf(const std::filesystem::path& path, bool sheet);
  // The file's outcome once its rows (a sheet: its audio too) are done.
  void Decide(size_t file, const TrashFn& trash, std::vector<SourceOutcome>& out);

  std::map<std::pair<dev_t, ino_t>, size_t> byIdentity_;
  std::map<std::string, size_t> byPath_;  // files that could not be looked at

  std::mutex mutex_;
  std::vector<File> files_;
  std::vector<std::vector<size_t>> filesOf_;  // by row
  std::vector<std::vector<size_t>> sheetsOf_;  // by audio file: the sheets that wait for it
};
