#pragma once
// What happened to each source since the mirror's last run, from the
// manifest and a walk of the source folder. Pure: the walk and the hashing
// happen before (only the sources NeedsHashes() names are hashed).

#include <optional>
#include <string>
#include <vector>

#include "mirror/content_hash.h"
#include "mirror/manifest.h"

enum class SourceChange {
  New,               // no output yet: convert
  Unchanged,         // nothing to do
  AudioChanged,      // convert again
  TagsOnly,          // rewrite the output's tags
  CoverOnly,         // the folder's cover image changed: rewrite the output's picture
  Gone,              // the source is gone: remove its output
  ChoicesChanged,    // target, encoder choices or loudness changed: convert again
  RenamedByPattern,  // same audio, new output name: move the output
  Moved,             // the source itself was moved or renamed (same file): move the output
  Unreadable,        // the source (or its folder) cannot be read now: its output stays as it is
};

const char* SourceChangeName(SourceChange change);

// One source as the walk saw it, with what the mirror's choices make of it now.
struct SourceSeen {
  std::string sourcePath;  // relative to the source folder
  FileStamp stamp;
  uint64_t coverStamp = 0;
  // What shapes an output's audio and tags: target, encoder choices,
  // loudness. The name pattern is not part of it: its effect is outputPath.
  std::string choices;
  std::string outputPath;  // where the current pattern puts its output
  std::optional<ContentHashes> hashes;  // present when NeedsHashes() asked for them
};

// Size or time differ from the manifest's: only hashes tell audio from tags.
bool NeedsHashes(const OutputRow& row, const FileStamp& now);

struct ClassifiedSource {
  SourceChange change = SourceChange::Unchanged;
  std::string sourcePath;        // now; the old one for Gone
  std::optional<OutputRow> row;  // the manifest's row, none for New
  std::string outputPath;        // where the output is to be (the row's for Gone)
  // A move whose source's tags or cover changed too: the moved output is retagged.
  bool retag = false;
};

// One source against its row (nullptr when the manifest has none).
ClassifiedSource ClassifySource(const OutputRow* row, const SourceSeen& seen);

// Every source and every row: rows whose source was not seen are Gone,
// unless a new source is the same file (device, inode, size and time), when
// both become one Moved. A row whose source is or lies below one of the
// `unreadable` paths (relative, "" for the whole folder) is Unreadable, never
// Gone: a folder that could not be read has not lost its files. In the order
// of `seen`, then the rows not seen.
std::vector<ClassifiedSource> ClassifyMirror(const std::vector<OutputRow>& rows, const std::vector<SourceSeen>& seen,
                                             const std::vector<std::string>& unreadable = {});
