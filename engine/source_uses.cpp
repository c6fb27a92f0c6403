/*
 * Decides for each source on disk, once the last row that reads it has ended, whether it goes to
 * the trash or stays and why. The constructor maps rows to files, counts the rows using each file
 * and links sheets to the audio they describe. RowEnded counts those uses down and calls Decide,
 * which acts when none is left. The first reason to keep a file stands, and one such reason is
 * enough, whatever its other rows report.
 */
#include "engine/source_uses.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotAllConverted = "source kept: not every row that reads it was converted";
constexpr const char* kNotWholeRead = "source kept: not all of its audio could be read";
constexpr const char* kChanged = "source kept: it changed during the conversion";
constexpr const char* kCannotLook = "source kept: cannot look at it";
constexpr const char* kAudioStays = "source kept: the audio it describes stays";
constexpr const char* kBeingWritten = "source kept: another program has it open for writing";

// Nanoseconds count too, so a rewrite within the same second can show.
bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether some process holds `path` open for writing (a recording still
// going, a download): the kernel grants a read lease only when none does.
// False where leases are not to be had (another user's file, a network
// file system): the size and time still tell a file that grew.
bool OpenForWriting(const fs::path& path) {
  // O_NONBLOCK keeps the open from waiting on a pipe without a writer, and O_NOFOLLOW makes it
  // fail on a symbolic link, which then counts as not open for writing.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  // Only EAGAIN means that a writer is there; other errors mean no lease is to be had.
  const bool refused = fcntl(fd, F_SETLEASE, F_RDLCK) != 0 && errno == EAGAIN;
  if (!refused) fcntl(fd, F_SETLEASE, F_UNLCK);
  close(fd);
  return refused;
}

std::optional<SourceStamp> StampNow(const fs::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return SourceStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

}  // namespace

SourceUses::SourceUses(const EntryList& rows) : filesOf_(rows.size()) {
  for (size_t row = 0; row < rows.size(); ++row) {
    const FileEntry& entry = *rows[row];
    if (entry.decoder == SourceDecoder::CdAudio) continue;  // nothing on disk to trash
    std::vector<size_t>& files = filesOf_[row];
    // Enters a file once per row even if the row names it twice, so `open` counts rows, not
    // mentions.
    const auto add = [&](const fs::path& path, bool sheet) {
      const size_t file = FileOf(path, sheet);
      if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
      return file;
    };
    // Must be added first: the test for an embedded sheet compares with files.front().
    add(entry.path, false);
    const ImageTrack* track = entry.imageTrack.get();
    if (track == nullptr) continue;
    if (track->leadIn) add(track->leadIn->path, false);
    if (track->tailOut) add(track->tailOut->path, false);
    // An embedded sheet is the image itself.
    if (track->sheet.empty() || FileOf(track->sheet, true) == files.front()) continue;
    const size_t sheet = add(track->sheet, true);
    // Links both ways, each pair once: Decide checks a sheet's audio through `audio` and returns
    // to waiting sheets through `sheetsOf_`.
    for (size_t audio : files)
      if (audio != sheet && std::find(files_[sheet].audio.begin(), files_[sheet].audio.end(), audio) ==
                                files_[sheet].audio.end()) {
        files_[sheet].audio.push_back(audio);
        sheetsOf_[audio].push_back(sheet);
      }
  }
  for (const std::vector<size_t>& files : filesOf_)
    for (size_t file : files) ++files_[file].open;
}

// Device and inode identify a file, so hard links and different spellings of a path share one
// entry. A file that cannot be looked at goes by its normalized absolute path.
size_t SourceUses::FileOf(const fs::path& path, bool sheet) {
  std::optional<SourceStamp> stamp = StampNow(path);
  size_t* known = nullptr;
  if (stamp) {
    // files_.size() is the index the new entry will get, so this must run before the emplace_back
    // below.
    const auto [it, added] = byIdentity_.try_emplace({stamp->device, stamp->inode}, files_.size());
    if (!added) return it->second;
    known = &it->second;
  } else {
    std::error_code ignored;
    const auto [it, added] = byPath_.try_emplace(fs::absolute(path, ignored).lexically_normal().string(), files_.size());
    if (!added) return it->second;
    known = &it->second;
  }
  File& file = files_.emplace_back();
  file.path = path;
  file.stamp = stamp;
  file.sheet = sheet;
  sheetsOf_.emplace_back();
  return *known;
}

std::vector<SourceOutcome> SourceUses::RowEnded(size_t index, bool converted, bool wholeRead, const TrashFn& trash) {
  std::lock_guard lock(mutex_);
  std::vector<SourceOutcome> out;
  if (index >= filesOf_.size()) return out;
  // All counts of the row go down before anything is decided, because deciding on audio can lead
  // straight on to its sheet.
  for (size_t file : filesOf_[index]) {
    File& source = files_[file];
    if (source.open > 0) --source.open;
    if (!converted && source.keptWhy.empty()) source.keptWhy = kNotAllConverted;
    // A short read says nothing of a sheet: its audio keeps it.
    else if (!wholeRead && !source.sheet && source.keptWhy.empty()) source.keptWhy = kNotWholeRead;
  }
  // Audio first: a sheet waits for what it describes.
  for (size_t file : filesOf_[index])
    if (!files_[file].sheet) Decide(file, trash, out);
  for (size_t file : filesOf_[index])
    if (files_[file].sheet) Decide(file, trash, out);
  return out;
}

void SourceUses::Decide(size_t index, const TrashFn& trash, std::vector<SourceOutcome>& out) {
  File& file = files_[index];
  // Makes repeated calls harmless: with three tracks on one image, the first two ends return here
  // and the third decides.
  if (file.decided || file.open > 0) return;
  if (file.sheet) {
    for (size_t audio : file.audio) {
      // The sheet stays undecided for now; the end of its last audio calls Decide for it again.
      if (!files_[audio].decided) return;
      if (files_[audio].stays && file.keptWhy.empty()) file.keptWhy = kAudioStays;
    }
  }
  file.decided = true;
  if (file.keptWhy.empty()) {
    // Compared with the stamp taken when the run's rows were mapped; a file replaced under the
    // same name shows by its inode.
    const std::optional<SourceStamp> now = StampNow(file.path);
    if (!now || !file.stamp) file.keptWhy = kCannotLook;
    else if (now->device != file.stamp->device || now->inode != file.stamp->inode || now->size != file.stamp->size ||
             !SameTime(now->modified, file.stamp->modified))
      file.keptWhy = kChanged;
    else if (OpenForWriting(file.path))
      file.keptWhy = kBeingWritten;
  }
  // `trash` returns why it failed, or an empty text when the file is gone, so a failure also
  // counts as staying and keeps the sheet.
  if (file.keptWhy.empty()) file.keptWhy = trash(file.path);
  file.stays = !file.keptWhy.empty();
  out.push_back({file.path, file.keptWhy});
  // Sheets whose last audio this was.
  if (!file.sheet)
    for (size_t sheet : sheetsOf_[index]) Decide(sheet, trash, out);
}
