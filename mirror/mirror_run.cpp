/*
 * Turns each classified source into one call on a small helper, which runs the session's steps and
 * then counts the result or records a failure. A failure in one source does not end the loop; it
 * is kept in the outcome. Rows whose source is gone are only gathered on the way and removed after
 * the loop, if pruning is on, the run was not stopped, nothing failed and the share of removals is
 * accepted.
 */
#include "mirror/mirror_run.h"

#include <unordered_map>

#include "mirror/mirror_safety.h"

namespace fs = std::filesystem;

namespace {

class Run {
 public:
  Run(MirrorSession& session, const MirrorActions& actions, MirrorOutcome& outcome)
      : session_(session), actions_(actions), outcome_(outcome), sourceFolder_(session.SourceFolder()) {}

  void Convert(const SourceSeen& seen) {
    std::string reason;
    const fs::path source = SourceOf(seen);
    // A source the survey already hashed is not read again. Otherwise the hash is taken here,
    // ahead of the conversion, and if it fails `staged` stays empty, so nothing is made in the
    // output folder.
    const auto hashes = seen.hashes ? seen.hashes : HashContent(source, reason);
    auto staged = hashes ? session_.Stage(seen, reason) : std::nullopt;
    if (staged && actions_.convert(source, staged->path(), reason) && session_.Place(seen, *hashes, *staged, reason)) {
      ++outcome_.converted;
      // A cover that cannot be copied is listed as a failure even though the conversion counts,
      // and that failure holds back the removals too.
      CopyCover(seen);
      return;
    }
    Fail(seen.sourcePath, reason);
  }

  void Retag(const SourceSeen& seen) {
    std::string reason;
    if (session_.Retag(seen, actions_.target, actions_.tagsOf(SourceOf(seen)), reason)) {
      ++outcome_.retagged;
      CopyCover(seen);
    } else {
      Fail(seen.sourcePath, reason);
    }
  }

  void Move(const ClassifiedSource& change, const SourceSeen& seen) {
    std::string reason;
    if (!session_.Move(change, seen, reason)) return Fail(seen.sourcePath, reason);
    ++outcome_.moved;
    // Retag finds its row by the new output path, so the move has to be committed first. It also
    // copies the cover, hence the else. A source that is moved and retagged counts in both totals.
    if (change.retag) Retag(seen);
    else CopyCover(seen);
  }

  void Remove(const std::vector<OutputRow>& gone) {
    for (const OutputRow& row : gone) {
      std::string reason;
      if (session_.Remove(row, reason)) ++outcome_.removed;
      else Fail(row.outputPath, reason);
    }
  }

 private:
  fs::path SourceOf(const SourceSeen& seen) const { return sourceFolder_ / seen.sourcePath; }
  void CopyCover(const SourceSeen& seen) {
    std::string reason;
    if (actions_.copyCovers && !session_.CopyCover(seen.sourcePath, seen.outputPath, reason)) Fail(seen.sourcePath, reason);
  }
  void Fail(const std::string& what, const std::string& reason) { outcome_.failures.push_back(what + ": " + reason); }

  MirrorSession& session_;
  const MirrorActions& actions_;
  MirrorOutcome& outcome_;
  fs::path sourceFolder_;
};

}  // namespace

MirrorOutcome BringInStep(MirrorSession& session, const std::vector<SourceSeen>& seen,
                          const std::vector<ClassifiedSource>& classified, const MirrorActions& actions,
                          const std::atomic<bool>& stop) {
  MirrorOutcome outcome;
  Run run(session, actions, outcome);
  std::unordered_map<std::string, const SourceSeen*> bySource;
  for (const SourceSeen& source : seen) bySource.emplace(source.sourcePath, &source);
  std::vector<OutputRow> gone;
  size_t outputs = 0;  // as the run found the mirror
  for (const ClassifiedSource& change : classified) outputs += change.row.has_value();
  for (const ClassifiedSource& change : classified) {
    if (stop.load()) break;
    const auto found = bySource.find(change.sourcePath);
    // Stays null for a path that `seen` lacks; the Gone, Unchanged and Unreadable cases do not use
    // it.
    const SourceSeen* source = found == bySource.end() ? nullptr : found->second;
    switch (change.change) {
      case SourceChange::New:
      case SourceChange::AudioChanged:
      case SourceChange::ChoicesChanged: run.Convert(*source); break;
      case SourceChange::TagsOnly:
      case SourceChange::CoverOnly: run.Retag(*source); break;
      case SourceChange::RenamedByPattern:
      case SourceChange::Moved: run.Move(change, *source); break;
      case SourceChange::Gone: gone.push_back(*change.row); break;
      case SourceChange::Unchanged: ++outcome.unchanged; break;
      // The output stays as it is, and as this is no failure it does not hold back the removals.
      case SourceChange::Unreadable: ++outcome.kept; break;
    }
  }
  // Removals only after every conversion went well, and not when stopped.
  if (gone.empty() || !actions.prune || stop.load()) return outcome;
  if (outcome.Failed()) {
    outcome.refusal = std::to_string(gone.size()) + " outputs whose source is gone are kept, as the run had failures";
    return outcome;
  }
  if (!CheckRemovalShare(gone.size(), outputs, actions.confirmed, outcome.refusal)) return outcome;
  run.Remove(gone);
  return outcome;
}
