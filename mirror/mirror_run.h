#pragma once
// Brings an output folder in step with what a survey classified: converts
// new and changed sources (through the caller's conversion), moves outputs
// whose name changed, retags those whose tags or cover changed, and last,
// only when all of that went without a failure, removes the outputs whose
// source is gone.

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/audio_format.h"
#include "mirror/mirror_session.h"
#include "tags/tag_record.h"

struct MirrorActions {
  // Converts the source at `source` into `staged` (an unfinished file made
  // beside its final name, with the final extension last; written over).
  std::function<bool(const std::filesystem::path& source, const std::filesystem::path& staged, std::string& reason)>
      convert;
  // The tags an output of `source` carries (the source's own, the folder's cover).
  std::function<TagRecord(const std::filesystem::path& source)> tagsOf;
  AudioFormat target = AudioFormat::None;
  bool prune = true;          // false: --no-prune, nothing is removed
  bool confirmed = false;     // a removal of more than a tenth of the mirror was agreed to
  bool copyCovers = false;    // each source folder's cover image beside its outputs
};

// What a run did, and what failed (each with its reason).
struct MirrorOutcome {
  int converted = 0, retagged = 0, moved = 0, removed = 0, unchanged = 0, kept = 0;
  std::vector<std::string> failures;
  std::string refusal;  // why no removal happened at all, when they were held back
  bool Failed() const { return !failures.empty(); }
};

// `seen` are the survey's sources, `classified` its classes. Stops between
// sources once `stop` is set.
MirrorOutcome BringInStep(MirrorSession& session, const std::vector<SourceSeen>& seen,
                          const std::vector<ClassifiedSource>& classified, const MirrorActions& actions,
                          const std::atomic<bool>& stop);
