/*
 * Decides what happened to each source since the last run by comparing manifest rows with what the
 * walk saw, without touching any file. NeedsHashes() is meant to be asked first, so that
 * SourceSeen::hashes is filled wherever size or time differ. ClassifyMirror() matches sources to
 * rows by path and leaves those pairs to ClassifySource(), then tries the leftover sources against
 * the leftover rows by file identity, and reports the rows still unmatched last.
 */
#include "mirror/change_class.h"

#include <map>
#include <set>
#include <unordered_map>

const char* SourceChangeName(SourceChange change) {
  switch (change) {
    case SourceChange::New: return "new";
    case SourceChange::Unchanged: return "unchanged";
    case SourceChange::AudioChanged: return "audio changed";
    case SourceChange::TagsOnly: return "tags only";
    case SourceChange::CoverOnly: return "cover only";
    case SourceChange::Gone: return "gone";
    case SourceChange::ChoicesChanged: return "choices changed";
    case SourceChange::RenamedByPattern: return "renamed by pattern";
    case SourceChange::Moved: return "moved";
    case SourceChange::Unreadable: return "unreadable";
  }
  return "unchanged";
}

// Any difference counts, not just a newer time, so a file replaced by an older copy is hashed too.
bool NeedsHashes(const OutputRow& row, const FileStamp& now) {
  return row.source.size != now.size || row.source.mtimeNs != now.mtimeNs;
}

namespace {

// Whether audio and tags differ from the row; without hashes a changed file
// counts as changed audio, the safe side.
struct ContentDelta {
  bool audio = false;
  bool tags = false;
};

ContentDelta DeltaOf(const OutputRow& row, const SourceSeen& seen) {
  // Same size and time end the comparison here: hashes are not looked at even when present.
  if (!NeedsHashes(row, seen.stamp)) return {};
  if (!seen.hashes) return {true, true};
  return {seen.hashes->audio != row.audioHash, seen.hashes->tags != row.tagsHash};
}

ClassifiedSource Classified(SourceChange change, const OutputRow* row, const SourceSeen& seen, bool retag = false) {
  // The row is copied into the result, which therefore does not depend on the manifest's rows
  // staying alive.
  return {change, seen.sourcePath, row ? std::optional<OutputRow>(*row) : std::nullopt, seen.outputPath, retag};
}

}  // namespace

// The first test that holds wins, from the costliest consequence down: a new conversion makes a
// fresh output anyway, so changed choices or audio hide a rename, and changed tags hide a changed
// cover. A file with a new time but equal hashes falls through to the later tests and can end as
// Unchanged.
ClassifiedSource ClassifySource(const OutputRow* row, const SourceSeen& seen) {
  if (!row) return Classified(SourceChange::New, row, seen);
  if (row->choices != seen.choices) return Classified(SourceChange::ChoicesChanged, row, seen);
  const ContentDelta delta = DeltaOf(*row, seen);
  if (delta.audio) return Classified(SourceChange::AudioChanged, row, seen);
  const bool coverChanged = row->coverStamp != seen.coverStamp;
  if (row->outputPath != seen.outputPath) {
    // A move alone would lose the other change, so it is passed on as retag: a new name plus an
    // edited title gives RenamedByPattern with retag true.
    return Classified(SourceChange::RenamedByPattern, row, seen, delta.tags || coverChanged);
  }
  if (delta.tags) return Classified(SourceChange::TagsOnly, row, seen);
  if (coverChanged) return Classified(SourceChange::CoverOnly, row, seen);
  return Classified(SourceChange::Unchanged, row, seen);
}

namespace {

// The same file, seen under another name: a rename keeps all four.
bool SameFile(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtimeNs == b.mtimeNs;
}

}  // namespace

namespace {

bool LiesBelow(const std::string& path, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    // The '/' test keeps siblings apart: folder "a/b" covers "a/b/c", but not "a/bc", where the
    // character at index 3 is 'c'.
    if (folder.empty() || path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                                              path[folder.size()] == '/')) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<ClassifiedSource> ClassifyMirror(const std::vector<OutputRow>& rows, const std::vector<SourceSeen>& seen,
                                             const std::vector<std::string>& unreadable) {
  std::unordered_map<std::string, const OutputRow*> bySource;
  // The maps hold pointers into `rows`, which must not change during the call. For a repeated
  // source path, emplace keeps the first row.
  for (const OutputRow& row : rows) bySource.emplace(row.sourcePath, &row);
  std::set<std::string> seenSources;
  for (const SourceSeen& source : seen) seenSources.insert(source.sourcePath);

  // Rows whose source was not seen, by file identity, for pairing with new names.
  std::multimap<std::pair<uint64_t, uint64_t>, const OutputRow*> goneByFile;
  for (const OutputRow& row : rows) {
    if (!seenSources.count(row.sourcePath)) goneByFile.emplace(std::pair(row.source.device, row.source.inode), &row);
  }
  // Rows already used for a move: with two hard links to one file, each new name needs a row of
  // its own.
  std::set<const OutputRow*> paired;

  std::vector<ClassifiedSource> classified;
  classified.reserve(seen.size());
  for (const SourceSeen& source : seen) {
    const auto found = bySource.find(source.sourcePath);
    if (found != bySource.end()) {
      classified.push_back(ClassifySource(found->second, source));
      continue;
    }
    const OutputRow* moved = nullptr;
    const auto [first, last] = goneByFile.equal_range({source.stamp.device, source.stamp.inode});
    for (auto candidate = first; candidate != last && !moved; ++candidate) {
      const OutputRow* row = candidate->second;
      // With other choices the old output cannot be reused, so the source becomes New and its row
      // Gone.
      if (!paired.count(row) && SameFile(row->source, source.stamp) && row->choices == source.choices) moved = row;
    }
    if (moved) {
      paired.insert(moved);
      // Size and time matched, so the tags count as unchanged and only the cover can call for
      // retagging.
      classified.push_back(Classified(SourceChange::Moved, moved, source, moved->coverStamp != source.coverStamp));
      continue;
    }
    classified.push_back(ClassifySource(nullptr, source));
  }
  for (const OutputRow& row : rows) {
    if (seenSources.count(row.sourcePath) || paired.count(&row)) continue;
    const SourceChange change = LiesBelow(row.sourcePath, unreadable) ? SourceChange::Unreadable : SourceChange::Gone;
    classified.push_back({change, row.sourcePath, row, row.outputPath, false});
  }
  return classified;
}
