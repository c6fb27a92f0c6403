#pragma once
// Files a run writes under names of their own until they are complete.
//
// An output is written beside its real name as "<name>.zentavo-partial-XXXXXX.<ext>"
// (the real extension stays last: the encoders pick the container from it)
// and renamed to its real name only once its stage succeeded. The
// intermediate file lives in a private folder "zentavo-run-XXXXXX" made for
// the run. Both are created exclusively, never through an existing name or a
// link, and stay locked while their run lives: the next run tells a leftover
// of a killed run from the work of a run still going, and removes only the
// former.
//
// A name alone proves nothing (a user may call a file anything), so each
// carries a mark of its own: an unfinished output the extended attribute
// "user.zentavo.partial" holding its name's token, a run folder a marker file
// of fixed text. On a file system without user attributes an unfinished
// output goes unmarked and a killed run's leftover stays for the user to
// remove: better a stray file than a lost one.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/unique_fd.h"

// Six characters from [A-Za-z0-9] that make a temporary name hard to guess.
using NameToken = std::function<std::string()>;
std::string RandomToken();

// "<stem>.zentavo-partial-<token><extension>" beside `finalPath`; the stem is
// cut (at a character's start) when the whole would pass the file system's
// limit of 255 bytes a name, so any name that fits can be converted to.
std::filesystem::path UnfinishedName(const std::filesystem::path& finalPath, const std::string& token);
// True for file names of exactly that form (a token of RandomToken's length
// and letters); `token` receives it.
bool IsUnfinishedName(const std::string& fileName, std::string* token = nullptr);

// Creates `path` as a new regular file with `mode` (before the umask): fails
// on any existing name, a dangling link included. The file is open and
// locked in `fd` on success; `reason` says why not otherwise.
bool CreateExclusive(const std::filesystem::path& path, mode_t mode, UniqueFd& fd, std::string& reason);

class UnfinishedFile {
 public:
  // A new file beside `finalPath`; tries fresh names while one exists.
  static std::optional<UnfinishedFile> Create(const std::filesystem::path& finalPath, std::string& reason,
                                              const NameToken& token = RandomToken);
  UnfinishedFile(UnfinishedFile&& other) noexcept;
  UnfinishedFile& operator=(UnfinishedFile&& other) noexcept;
  // Removes the file unless it was committed.
  ~UnfinishedFile();

  // Where the stage writes.
  const std::filesystem::path& path() const { return path_; }

  // Flushes the complete file to the disk and gives it its real name. With
  // `replacing`, whatever stands there is replaced, and a regular file this
  // user owns passes on its read/write/execute bits (never set-id or sticky
  // bits; another user's file passes on nothing: the umask's mode stays);
  // without, a file that appeared there meanwhile (another run) is kept and
  // the commit fails.
  bool Commit(bool replacing, std::string& reason);
  // Removes the file; nothing under the real name is touched.
  void Discard();

  // Closes the complete file while it waits for its name (an album's rows
  // would otherwise hold a descriptor each). Unlocked, it carries another
  // mark meanwhile ("user.zentavo.waiting": a fresh token, by which it is
  // told from a file put in its place, and `holder`): a sweep takes it for a
  // killed run's leftover only when `holder`, a folder its run keeps locked
  // (the run's PrivateFolder), is gone or unlocked. Without a holder it is
  // never swept. Written through its path meanwhile; Commit opens it again,
  // and only the same file.
  void Close(const std::filesystem::path& holder);

 private:
  UnfinishedFile(std::filesystem::path path, std::filesystem::path finalPath, UniqueFd fd);
  bool StillOurs() const;
  bool Reopen(std::string& reason);
  void TakeReplacedMode() const;

  std::filesystem::path path_;
  std::filesystem::path final_;
  UniqueFd fd_;  // open and locked while the file is the run's, unless closed_
  dev_t device_ = 0;  // which file it is, for when it is closed
  ino_t inode_ = 0;
  bool closed_ = false;  // Close()d: still the run's, known by its path
  // Closed: the mark it carries meanwhile, where the file system keeps one.
  bool waitingMarked_ = false;
  std::string waitingMark_;
};

// The run's own folder for its intermediate files: "<base>/zentavo-run-XXXXXX",
// mode 0700, holding its marker and the rows' "intermediate-<N>.wav", removed
// with its contents when the object goes.
class PrivateFolder {
 public:
  static std::optional<PrivateFolder> Create(const std::filesystem::path& base, std::string& reason);
  PrivateFolder(PrivateFolder&&) noexcept = default;
  PrivateFolder& operator=(PrivateFolder&&) noexcept = default;
  ~PrivateFolder();

  const std::filesystem::path& path() const { return path_; }
  // Where row `index` (from 0) keeps its intermediate file.
  std::filesystem::path IntermediatePath(size_t index) const;

 private:
  PrivateFolder(std::filesystem::path path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::filesystem::path path_;
  UniqueFd fd_;  // the folder, locked while the run lives
};

// Removes what killed runs left in `folder`: unfinished outputs and run
// folders of exactly this naming and with their mark, that belong to this
// user, that no live run holds, and (a folder) that hold nothing else.
// Links, other kinds of file and anything a user put there are kept.
void SweepLeftovers(const std::filesystem::path& folder);
