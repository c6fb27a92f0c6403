#pragma once
// One run of a mirror, from its start to its last commit: it holds the lock,
// has checked that the output folder, the manifest and the source folder
// belong together, completed what a killed run left, and then does each
// change to the output folder together with its manifest row.
//
// The conversions themselves are the engine's: a converted file is handed
// to Place() once written beside its output under a staged name. Moves,
// retags and removals happen here.

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/audio_format.h"
#include "engine/unfinished_file.h"
#include "mirror/change_class.h"
#include "mirror/manifest.h"
#include "mirror/mirror_lock.h"
#include "mirror/source_walk.h"
#include "tags/tag_record.h"

struct MirrorFolders {
  std::filesystem::path source;
  std::filesystem::path output;
  bool adopt = false;  // take over an output folder that holds files but no manifest
  // Where a saved mirror's outputs were last written, when known from its
  // settings: an output folder without a manifest that is not there (an
  // unmounted card's empty mount point) is then refused, not started afresh.
  std::optional<FileSystemIdentity> knownOutput;
};

class MirrorSession {
 public:
  // Takes the lock (waiting for a run that holds it until `stop` is set),
  // checks the folders and the manifest (making one for a new mirror) and
  // completes what a killed run left. nullopt with `reason` when the mirror
  // must not run; nothing was changed then.
  static std::optional<MirrorSession> Open(const MirrorFolders& folders, const std::atomic<bool>& stop,
                                           std::string& reason);

  const std::vector<OutputRow>& Rows() const { return rows_; }
  const Recovery& Recovered() const { return recovered_; }
  const std::filesystem::path& OutputFolder() const { return folders_.output; }
  const std::filesystem::path& SourceFolder() const { return folders_.source; }

  // Walks the source folder, hashes what changed and classifies every source.
  // `describe` fills in a source's choices and output path as the mirror's
  // choices make them now.
  bool Survey(const std::function<void(SourceSeen&)>& describe, SourceWalk& walk,
              std::vector<ClassifiedSource>& classified, std::string& reason);

  // A new unfinished file beside the output of `seen` (see
  // engine/unfinished_file.h), for the conversion to write.
  std::optional<UnfinishedFile> Stage(const SourceSeen& seen, std::string& reason);
  // Puts `staged` (finished) in place as the output of `seen`, replacing
  // the old output when the source's was elsewhere. `hashes` are the
  // source's, taken before the file was made from it.
  bool Place(const SourceSeen& seen, const ContentHashes& hashes, UnfinishedFile& staged, std::string& reason);
  // A move of an output (RenamedByPattern, Moved): renamed, not remade.
  bool Move(const ClassifiedSource& change, const SourceSeen& seen, std::string& reason);
  // A copy of the output with `tags` instead of its old ones, renamed over it.
  bool Retag(const SourceSeen& seen, AudioFormat target, const TagRecord& tags, std::string& reason);
  // Unlinks a listed output, forgets it, and removes the mirror's own
  // files (covers) and folders it leaves without outputs.
  bool Remove(const OutputRow& row, std::string& reason);

  // Copies the cover image of the source folder holding `sourcePath` beside
  // the output `outputPath` (as cover.<ext>), when it has one and it is not
  // there yet or changed.
  bool CopyCover(const std::string& sourcePath, const std::string& outputPath, std::string& reason);

 private:
  MirrorSession(MirrorFolders folders, MirrorLock lock, Manifest manifest)
      : folders_(std::move(folders)), lock_(std::move(lock)), manifest_(std::move(manifest)) {}
  bool Reload(std::string& reason);
  // Makes the folders above `outputPath` that are missing, each recorded as
  // the mirror's own (removed again when its outputs are gone).
  bool PrepareFolder(const std::string& outputPath, std::string& reason);
  bool Commit(const OutputRow& row, UnfinishedFile& staged, std::string& reason);
  void Tidy();
  void PruneFolders(std::filesystem::path folder);

  MirrorFolders folders_;
  MirrorLock lock_;
  Manifest manifest_;
  std::vector<OutputRow> rows_;
  std::unordered_set<std::string> listed_;  // output paths of rows_
  std::unordered_set<std::string> made_;    // the mirror's own folders ("/" at the end) and files
  Recovery recovered_;
};
