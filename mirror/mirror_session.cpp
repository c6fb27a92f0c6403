/*
 * Makes each change to the output folder in step with the manifest, so that the next run can
 * complete what a killed one left. Opening checks the folders, takes the lock, opens the manifest,
 * lets it recover and loads its lists, and the other methods rely on that order. A converted or
 * retagged output is written under a staged name, announced, renamed and then committed; a move
 * announces and renames the output itself. After each commit or removal the rows and path sets are
 * loaded again, so references into the rows do not outlive such a step.
 */
#include "mirror/mirror_session.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/unfinished_file.h"
#include "mirror/mirror_safety.h"
#include "tags/tag_writer.h"

namespace fs = std::filesystem;

namespace {

bool IsFolder(const fs::path& path, const char* role, std::string& reason) {
  struct stat info;
  // Follows links, so a link to a folder is accepted as a folder.
  if (::stat(path.c_str(), &info) != 0) {
    reason = std::string("the ") + role + " folder " + path.string() + " cannot be looked at: " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) return true;
  reason = std::string("the ") + role + " folder " + path.string() + " is a file, not a folder";
  return false;
}

std::string Canonical(const fs::path& path) {
  std::error_code error;
  const auto canonical = fs::canonical(path, error);
  // The fallback makes the path absolute and tidies it without following links, so the record
  // still holds a full path when the folder cannot be resolved.
  return error ? fs::absolute(path).lexically_normal().string() : canonical.string();
}

// Opens the manifest of an existing mirror and checks it belongs here.
std::optional<Manifest> OpenExisting(const MirrorFolders& folders, const fs::path& file, std::string& reason) {
  auto manifest = Manifest::Open(file, false, reason);
  if (!manifest) return std::nullopt;
  std::optional<MirrorRecord> record;
  if (!manifest->ReadMirror(record, reason)) return std::nullopt;
  const auto identity = IdentityOf(folders.output, reason);
  if (!identity) return std::nullopt;
  if (!record) {
    // Made by a run killed before it wrote its own record: this one does.
    if (!manifest->WriteMirror({Canonical(folders.source), *identity}, reason)) return std::nullopt;
    return manifest;
  }
  // The output folder is checked first, so with the wrong card mounted the user reads about the
  // card and not about a source folder that does not match.
  if (!CheckOutputFileSystem(*record, *identity, folders.output, reason) ||
      !CheckSourceFolder(*record, folders.source, folders.output, reason)) {
    return std::nullopt;
  }
  return manifest;
}

// Starts the manifest of a new mirror in an output folder that may take one.
std::optional<Manifest> OpenNew(const MirrorFolders& folders, const fs::path& file, std::string& reason) {
  const auto identity = IdentityOf(folders.output, reason);
  if (!identity) return std::nullopt;
  const MirrorRecord record{Canonical(folders.source), *identity};
  // The record was just made from this same source folder, so of the source check only the rule
  // against nested folders matters here. Both checks come before the manifest is created; a
  // refused folder gets none.
  if (!CheckSourceFolder(record, folders.source, folders.output, reason) ||
      !CheckUnlistedOutputFolder(folders.output, folders.adopt, reason)) {
    return std::nullopt;
  }
  auto manifest = Manifest::Open(file, true, reason);
  if (!manifest || !manifest->WriteMirror(record, reason)) return std::nullopt;
  return manifest;
}

// rename(2) that never replaces what is there.
bool RenameNoReplace(const fs::path& from, const fs::path& to, std::string& reason) {
  // The kernel tests and renames in one step, so a file that appears at the last moment is not
  // overwritten either; the call then fails with EEXIST.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  reason = "cannot move " + from.string() + " to " + to.string() + ": " + std::strerror(errno);
  return false;
}

std::string ParentOf(const std::string& relative) { return fs::path(relative).parent_path().string(); }

// Leaves only the keys that name the encoder, so that a retag writes the
// source's tags as they are now, without the ones it lost since.
bool StripTags(const fs::path& file, std::string& reason) {
  // The false skips reading the audio properties (length, bitrate), which are not needed to
  // rewrite tags.
  TagLib::FileRef ref(file.c_str(), false);
  if (ref.isNull() || !ref.file()) {
    reason = "cannot open " + file.string() + " to rewrite its tags";
    return false;
  }
  TagLib::PropertyMap kept;
  for (const auto& [key, values] : ref.file()->properties()) {
    if (IsEncoderKey(key.to8Bit(true))) kept.insert(key, values);
  }
  ref.file()->setProperties(kept);
  if (ref.save()) return true;
  reason = "cannot save the tags of " + file.string();
  return false;
}

}  // namespace

namespace {

// The output folder, made when a new mirror's is missing; a saved mirror's
// that is missing, or empty and elsewhere, is refused before anything is
// written there (not even the lock file goes onto a card's empty mount point).
bool UsableOutputFolder(const MirrorFolders& folders, std::string& reason) {
  std::error_code error;
  if (!fs::exists(folders.output, error)) {
    if (folders.knownOutput) {
      reason = "the output folder " + folders.output.string() + " is not there; if it is on a card or disk, "
                                                               "mount it and run again";
      return false;
    }
    // Returns false without an error when the folder exists already, so only false together with
    // an error is a failure.
    if (!fs::create_directories(folders.output, error) && error) {
      reason = "cannot make the output folder " + folders.output.string() + ": " + error.message();
      return false;
    }
  }
  if (!IsFolder(folders.output, "output", reason)) return false;
  // A manifest inside settles it for now, as its own record is compared later, under the lock.
  // Only a folder without one is compared with the identity from the settings.
  if (!folders.knownOutput || fs::exists(folders.output / Manifest::kFileName, error)) return true;
  const auto identity = IdentityOf(folders.output, reason);
  if (!identity) return false;
  if (*identity == *folders.knownOutput) return true;
  reason = folders.output.string() + " holds no mirror manifest and is not where the mirror was made; "
                                     "if it is a card or disk, mount it and run again";
  return false;
}

}  // namespace

std::optional<MirrorSession> MirrorSession::Open(const MirrorFolders& folders, const std::atomic<bool>& stop,
                                                 std::string& reason) {
  if (!IsFolder(folders.source, "source", reason) || !UsableOutputFolder(folders, reason)) return std::nullopt;
  auto lock = MirrorLock::Acquire(folders.output, stop, reason);
  if (!lock) return std::nullopt;
  const fs::path file = folders.output / Manifest::kFileName;
  std::error_code error;
  // Looked for under the lock, so two runs started together on an empty folder do not both begin a
  // new manifest.
  auto manifest = fs::exists(file, error) ? OpenExisting(folders, file, reason) : OpenNew(folders, file, reason);
  if (!manifest) return std::nullopt;
  MirrorSession session(folders, std::move(*lock), std::move(*manifest));
  // Recovery may change what the manifest lists, so the rows are loaded after it, and the tidying
  // that follows needs the loaded set of made folders.
  if (!session.manifest_.Recover(folders.output, session.recovered_, reason) || !session.Reload(reason)) {
    return std::nullopt;
  }
  session.Tidy();
  return session;
}

// Brings the rows and both path sets back in line with the manifest. It runs after every commit
// and removal, and it replaces the contents of `rows_`, so callers copy the rows they still need
// beforehand.
bool MirrorSession::Reload(std::string& reason) {
  std::vector<std::string> made;
  if (!manifest_.LoadOutputs(rows_, reason) || !manifest_.LoadMadeFiles(made, reason)) return false;
  listed_.clear();
  for (const OutputRow& row : rows_) listed_.insert(row.outputPath);
  made_ = {made.begin(), made.end()};
  return true;
}

// What a killed run left: unfinished outputs (engine/unfinished_file.h tells
// them from anything else) and the mirror's folders it had emptied but not
// yet removed, deepest first.
void MirrorSession::Tidy() {
  ::SweepLeftovers(folders_.output);
  // Copied out of `made_` because PruneFolders erases from that set while this works through the
  // folders.
  std::vector<std::string> folders;
  for (const std::string& made : made_) {
    if (made.ends_with("/")) folders.push_back(made.substr(0, made.size() - 1));
  }
  // A folder's path is longer than the path of any folder above it, so sorting by length puts
  // "A/B" before "A", and "A" can be empty by the time its turn comes.
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& folder : folders) {
    ::SweepLeftovers(folders_.output / folder);
    PruneFolders(folders_.output / folder);
  }
}

bool MirrorSession::Survey(const std::function<void(SourceSeen&)>& describe, SourceWalk& walk,
                           std::vector<ClassifiedSource>& classified, std::string& reason) {
  if (!WalkSources(folders_.source, walk, reason)) return false;
  // The output path and choices have to be filled in before the classes are worked out from them.
  // Hashing comes in between because it can move a source to the unreadable list, which is read
  // last.
  for (SourceSeen& source : walk.sources) describe(source);
  HashChangedSources(folders_.source, rows_, walk);
  classified = ClassifyMirror(rows_, walk.sources, walk.UnreadablePaths());
  return true;
}

bool MirrorSession::PrepareFolder(const std::string& outputPath, std::string& reason) {
  std::vector<fs::path> missing;
  std::error_code error;
  // Climbs until a folder exists or the relative path is used up. For "A/B/x.flac" with neither
  // folder there, `missing` becomes "A/B", "A", and the loop below goes through it backwards to
  // make "A" first.
  for (fs::path folder = fs::path(outputPath).parent_path(); !folder.empty(); folder = folder.parent_path()) {
    if (fs::exists(folders_.output / folder, error)) break;
    missing.push_back(folder);
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    // Recorded first: a folder the mirror made is never taken for the user's.
    const std::string name = folder->string() + "/";
    if (!manifest_.RecordMadeFile(name, reason)) return false;
    made_.insert(name);
    if (::mkdir((folders_.output / *folder).c_str(), 0755) != 0 && errno != EEXIST) {
      reason = "cannot make the folder " + (folders_.output / *folder).string() + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// The first step of a conversion. Nothing is replaced yet: the caller writes to the returned file
// and hands it to Place, which puts it under the final name.
std::optional<UnfinishedFile> MirrorSession::Stage(const SourceSeen& seen, std::string& reason) {
  const fs::path target = folders_.output / seen.outputPath;
  std::error_code error;
  // symlink_status looks at the link itself, so even a link that points nowhere counts as
  // something in the way.
  if (!listed_.count(seen.outputPath) && fs::exists(fs::symlink_status(target, error))) {
    reason = target.string() + " is there but was not made by the mirror; it is kept, and " + seen.sourcePath +
             " is not converted until it is moved away";
    return std::nullopt;
  }
  if (!PrepareFolder(seen.outputPath, reason)) return std::nullopt;
  return UnfinishedFile::Create(target, reason);
}

// Announced with the finished file's size and time, renamed, committed.
bool MirrorSession::Commit(const OutputRow& announced, UnfinishedFile& staged, std::string& reason) {
  // Taken from the staged file, as a rename keeps both size and modification time. The row can
  // thus describe the final file before it has its name.
  const auto stamp = StampOf(staged.path());
  if (!stamp) {
    reason = "the finished file " + staged.path().string() + " is not there";
    return false;
  }
  OutputRow row = announced;
  row.outputSize = stamp->size;
  row.outputMtimeNs = stamp->mtimeNs;
  const std::string stagedName = staged.path().lexically_relative(folders_.output).string();
  // The order matters and the first failure ends the chain. Announced before the rename, the
  // manifest knows of the change if the run dies in between; committed after it, a row is not
  // final while its file still has the staged name.
  return manifest_.Announce(row, stagedName, "", reason) && staged.Commit(true, reason) &&
         manifest_.Commit(row.outputPath, reason) && Reload(reason);
}

bool MirrorSession::Place(const SourceSeen& seen, const ContentHashes& hashes, UnfinishedFile& staged,
                          std::string& reason) {
  const OutputRow row{seen.outputPath, seen.sourcePath, seen.stamp, hashes.audio, hashes.tags,
                      seen.coverStamp, seen.choices, 0, 0};
  // The source's output under an old name goes only once the new one is committed.
  std::vector<OutputRow> older;
  // Copied before the commit, which reloads `rows_` and would leave references into it dangling.
  for (const OutputRow& other : rows_) {
    if (other.sourcePath == seen.sourcePath && other.outputPath != seen.outputPath) older.push_back(other);
  }
  if (!Commit(row, staged, reason)) return false;
  for (const OutputRow& old : older) {
    if (!Remove(old, reason)) return false;
  }
  return true;
}

bool MirrorSession::Move(const ClassifiedSource& change, const SourceSeen& seen, std::string& reason) {
  if (!change.row) {
    reason = seen.sourcePath + " has no output to move";
    return false;
  }
  const std::string& from = change.row->outputPath;
  const std::string& to = seen.outputPath;
  // Catches a clash with another output of the mirror, with a message that names the remedy. A
  // file the mirror does not list is caught later by the rename, which refuses to replace it.
  if (from != to && listed_.count(to)) {
    reason = "two sources would have the same output " + to + "; change the name pattern";
    return false;
  }
  OutputRow row = *change.row;
  row.outputPath = to;
  row.sourcePath = seen.sourcePath;
  // A move that a retag follows keeps the old stamp until the retag is done:
  // a run killed between the two still sees the tags to rewrite.
  if (!change.retag) {
    row.source = seen.stamp;
    row.coverStamp = seen.coverStamp;
  } else {
    // Only the device and inode are brought up to date; size and time stay old, so the next survey
    // still sees a difference if the retag never happens.
    row.source.device = seen.stamp.device;
    row.source.inode = seen.stamp.inode;
  }
  // The two paths can be equal when only the source moved. Then no folder is made and nothing is
  // renamed, and the announce and commit just store the new source path and stamp.
  if (from != to && !PrepareFolder(to, reason)) return false;
  if (!manifest_.Announce(row, from, from, reason)) return false;
  if (from != to && !RenameNoReplace(folders_.output / from, folders_.output / to, reason)) return false;
  if (!manifest_.Commit(to, reason) || !Reload(reason)) return false;
  // Done last, since the old folder can only go once the output has left it and is no longer
  // listed there.
  if (from != to) PruneFolders((folders_.output / from).parent_path());
  return true;
}

bool MirrorSession::Retag(const SourceSeen& seen, AudioFormat target, const TagRecord& tags, std::string& reason) {
  const auto row = std::find_if(rows_.begin(), rows_.end(), [&](const OutputRow& r) { return r.outputPath == seen.outputPath; });
  if (row == rows_.end()) {
    reason = seen.outputPath + " is not an output of the mirror";
    return false;
  }
  const fs::path output = folders_.output / seen.outputPath;
  // A copy with the new tags, renamed over the old one: a full disk or a
  // failing tag writer leaves the output as it was (the copy is discarded).
  auto staged = UnfinishedFile::Create(output, reason);
  if (!staged) return false;
  std::error_code error;
  if (!fs::copy_file(output, staged->path(), fs::copy_options::overwrite_existing, error)) {
    reason = "cannot copy " + output.string() + " to rewrite its tags: " + error.message();
    return false;
  }
  // The old tags are stripped first, as a tag the source has lost would otherwise survive in the
  // copy.
  if (!StripTags(staged->path(), reason) || !WriteTags(staged->path(), target, tags, reason)) return false;
  // A copy, because Commit reloads `rows_` and ends the iterator. The audio hash and choices carry
  // over unchanged; Commit fills in the new size and time.
  OutputRow updated = *row;
  updated.sourcePath = seen.sourcePath;
  updated.source = seen.stamp;
  updated.coverStamp = seen.coverStamp;
  // Without fresh hashes, as when the survey had no need to read the source, the old tag hash
  // stays.
  if (seen.hashes) updated.tagsHash = seen.hashes->tags;
  return Commit(updated, *staged, reason);
}

bool MirrorSession::Remove(const OutputRow& row, std::string& reason) {
  if (!CheckRemoval(listed_, row.outputPath, reason)) return false;
  const fs::path output = folders_.output / row.outputPath;
  // An output that is already missing counts as removed, so its row can still be forgotten.
  if (::unlink(output.c_str()) != 0 && errno != ENOENT) {
    reason = "cannot remove " + output.string() + ": " + std::strerror(errno);
    return false;
  }
  if (!manifest_.Forget(row.outputPath, reason) || !Reload(reason)) return false;
  PruneFolders(output.parent_path());
  return true;
}

// Removes, from `folder` upwards, each folder the mirror made that holds
// nothing but the mirror's own files (covers) any more.
void MirrorSession::PruneFolders(fs::path folder) {
  std::error_code error;
  std::string ignored;
  // Stops at the output folder, which is never removed itself.
  while (folder != folders_.output && !folder.empty()) {
    const std::string relative = folder.lexically_relative(folders_.output).string();
    if (!made_.count(relative + "/")) return;
    std::vector<fs::path> ours;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      const std::string name = entry.path().lexically_relative(folders_.output).string();
      // One entry that is not the mirror's own, or is a listed output, keeps the whole folder, and
      // as nothing is deleted until the scan is over, its cover stays too. A subfolder also ends
      // it: made folders are stored with a "/" at the end, so its plain name is not found.
      if (!made_.count(name) || listed_.count(name)) return;
      ours.push_back(entry.path());
    }
    for (const fs::path& file : ours) {
      if (!fs::remove(file, error) && error) return;
      manifest_.ForgetMadeFile(file.lexically_relative(folders_.output).string(), ignored);
    }
    // Fails on a folder that is not empty, so a file added since the scan keeps the folder and its
    // record.
    if (::rmdir(folder.c_str()) != 0) return;
    manifest_.ForgetMadeFile(relative + "/", ignored);
    made_.erase(relative + "/");
    folder = folder.parent_path();
  }
}

bool MirrorSession::CopyCover(const std::string& sourcePath, const std::string& outputPath, std::string& reason) {
  const fs::path cover = FolderCover((folders_.source / sourcePath).parent_path());
  // A folder without a cover is no failure; an existing copy beside the outputs is left alone.
  if (cover.empty()) return true;
  std::string extension = cover.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  // The copy is named "cover" whatever the source's picture is called: Folder.PNG beside the
  // source of "A/B/x.flac" becomes "A/B/cover.png".
  const std::string name = (fs::path(ParentOf(outputPath)) / ("cover" + extension)).string();
  const fs::path target = folders_.output / name;
  const auto have = StampOf(target);
  const auto want = StampOf(cover);
  if (!want) return true;
  if (have && !made_.count(name)) return true;  // the user's own picture stays
  // Device and inode are left out, as they differ between any picture and its copy.
  if (have && have->size == want->size && have->mtimeNs == want->mtimeNs) return true;
  // Recorded before the picture is written; a copy without a record would be taken for the user's
  // own by the next run.
  if (!PrepareFolder(name, reason) || !manifest_.RecordMadeFile(name, reason)) return false;
  made_.insert(name);
  auto staged = UnfinishedFile::Create(target, reason);
  if (!staged) return false;
  std::error_code error;
  if (!fs::copy_file(cover, staged->path(), fs::copy_options::overwrite_existing, error)) {
    reason = "cannot copy the cover " + cover.string() + ": " + error.message();
    return false;
  }
  // The picture's own time, so that an unchanged cover is not copied again.
  struct stat info;
  // Set while the file is still staged, so the picture appears under its final name with the right
  // time already.
  if (::stat(cover.c_str(), &info) == 0) {
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ::utimensat(AT_FDCWD, staged->path().c_str(), times, 0);
  }
  return staged->Commit(true, reason);
}
