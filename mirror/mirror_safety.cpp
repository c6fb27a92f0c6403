/*
 * Answers the yes-or-no questions a mirror run asks before it uses an output folder or removes
 * from it, and fills in `reason` only for a no. The checks change nothing on disk: they compare
 * the manifest's record, resolved paths, the listed outputs and plain counts. The session asks
 * about the folders while it opens and about the single output before it unlinks one.
 */
#include "mirror/mirror_safety.h"

#include "mirror/mirror_lock.h"

namespace {

std::filesystem::path Resolved(const std::filesystem::path& path) {
  std::error_code error;
  // Links are followed for the part of the path that exists and the rest is only tidied, so two
  // spellings of one folder compare equal.
  const auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
  return error ? path.lexically_normal() : resolved;
}

bool Inside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  const auto relative = inner.lexically_relative(outer);
  // Compares whole path components: /m/out seen from /m is "out", which is inside, while /m2 seen
  // from /m is "../m2", which is not. Equal paths give "." and count as inside. Both paths must be
  // resolved first, as this looks at the text alone.
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

bool CheckOutputFileSystem(const MirrorRecord& record, const FileSystemIdentity& now,
                           const std::filesystem::path& outputFolder, std::string& reason) {
  if (record.output == now) return true;
  // Only picks the message. The refusal is already certain, because the identities differ in some
  // part.
  const bool otherFileSystem = record.output.device != now.device || record.output.fileSystemId != now.fileSystemId;
  reason = otherFileSystem
               ? outputFolder.string() + " is not on the file system the mirror was made on; "
                                         "if it is a card or disk, mount it and run again"
               : outputFolder.string() + " is not the folder the mirror was made in (it was replaced); "
                                         "if a card or disk belongs there, mount it and run again";
  return false;
}

bool CheckSourceFolder(const MirrorRecord& record, const std::filesystem::path& sourceFolder,
                       const std::filesystem::path& outputFolder, std::string& reason) {
  const auto source = Resolved(sourceFolder);
  const auto output = Resolved(outputFolder);
  if (source == output || Inside(output, source) || Inside(source, output)) {
    reason = "the source folder and the output folder must not lie inside each other: choose another output folder";
    return false;
  }
  if (Resolved(record.sourceFolder) == source) return true;
  reason = outputFolder.string() + " holds the mirror of " + record.sourceFolder + ", not of " +
           sourceFolder.string() + "; choose another output folder";
  return false;
}

bool CheckUnlistedOutputFolder(const std::filesystem::path& outputFolder, bool adopt, std::string& reason) {
  std::error_code error;
  if (std::filesystem::exists(outputFolder / Manifest::kFileName, error) || adopt) return true;
  for (const auto& entry : std::filesystem::directory_iterator(outputFolder, error)) {
    // The session takes its lock before it asks, so the lock file is there even in a fresh folder.
    if (entry.path().filename() == MirrorLock::kFileName) continue;
    reason = outputFolder.string() + " holds files but no mirror manifest; choose an empty folder, "
                                     "or use --adopt to take over the outputs that match what the mirror would write";
    return false;
  }
  // A folder that could not be opened gives an empty loop, so without this test it would pass as
  // empty.
  if (!error) return true;
  reason = "cannot read the folder " + outputFolder.string() + ": " + error.message();
  return false;
}

bool CheckRemoval(const std::unordered_set<std::string>& listed, const std::string& outputPath, std::string& reason) {
  if (listed.count(outputPath)) return true;
  reason = outputPath + " was not made by the mirror, so it is kept; remove it yourself if it should go";
  return false;
}

bool CheckRemovalShare(size_t removals, size_t outputs, bool confirmed, std::string& reason) {
  // Multiplying avoids the rounding of a division: with 30 outputs, 3 removals pass (30 <= 30) and
  // 4 do not (40 > 30). With fewer than 10 outputs even one removal needs the confirmation.
  if (confirmed || removals * 10 <= outputs) return true;
  reason = "the run would remove " + std::to_string(removals) + " of the mirror's " + std::to_string(outputs) +
           " outputs; check that the source folder is complete, then confirm (--yes) or keep them (--no-prune)";
  return false;
}
