#pragma once
// The mirror's manifest: one SQLite file in the output folder that lists
// every output the mirror made, what it was made from and with which
// choices. Only what is listed here is ever replaced or removed.
//
// A change to disk and its row go together. An output is announced first
// (a pending row, committed before the rename), then renamed into place,
// then committed (pending row to outputs, one transaction); a removal is
// forgotten only after its unlink. A process killed at any point leaves
// either a pending row, which Recover() completes or drops by looking at
// the disk, or a row whose output is already gone, which the next run
// removes again without harm.
//
// The journal is SQLite's rollback journal, not WAL: outputs often live on
// memory cards and network shares, where WAL's shared-memory file does not
// work, and one run at a time (the lock) leaves WAL nothing to gain.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mirror/sqlite_handles.h"

// A file as stat sees it.
struct FileStamp {
  int64_t size = 0;
  int64_t mtimeNs = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileStamp&) const = default;
};

// Which file system, and which folder on it, the outputs were written to:
// an unmounted card leaves an empty folder of the parent file system behind,
// with another device, file-system id and inode.
struct FileSystemIdentity {
  uint64_t device = 0;
  uint64_t fileSystemId = 0;  // statvfs's f_fsid
  uint64_t folderInode = 0;
  bool operator==(const FileSystemIdentity&) const = default;
};

// The mirror's own record.
struct MirrorRecord {
  std::string sourceFolder;  // absolute
  FileSystemIdentity output;
};

// One output the mirror made.
struct OutputRow {
  std::string outputPath;  // relative to the output folder
  std::string sourcePath;  // relative to the source folder
  FileStamp source;
  uint64_t audioHash = 0;
  uint64_t tagsHash = 0;
  uint64_t coverStamp = 0;  // of the source folder's cover image, 0 when none
  std::string choices;      // the canonical text of the choices that made it
  int64_t outputSize = 0;
  int64_t outputMtimeNs = 0;
  bool operator==(const OutputRow&) const = default;
};

// What Recover() did with the pending rows a killed run left.
struct Recovery {
  int completed = 0;  // the rename had happened: the row is now an output
  int dropped = 0;    // it had not: the row (and a staged copy) are gone
};

class Manifest {
 public:
  static constexpr int kSchemaVersion = 1;
  static constexpr const char* kFileName = ".zentavo-mirror.sqlite";

  // Opens the manifest file. A missing file is created only when `create`;
  // an existing one is never overwritten: a damaged file, another program's
  // database or one of a newer schema is refused with `reason`.
  static std::optional<Manifest> Open(const std::filesystem::path& file, bool create, std::string& reason);

  bool ReadMirror(std::optional<MirrorRecord>& record, std::string& reason);
  bool WriteMirror(const MirrorRecord& record, std::string& reason);

  bool LoadOutputs(std::vector<OutputRow>& rows, std::string& reason);

  // Announces `row`, to appear at its outputPath by renaming `staged` there.
  // `replaces` names an output the rename retires (the old name of a moved
  // output, which is then `staged` itself); empty when none.
  bool Announce(const OutputRow& row, const std::string& staged, const std::string& replaces,
                std::string& reason);
  // After the rename: the announced row becomes the output's row.
  bool Commit(const std::string& outputPath, std::string& reason);
  // Lists outputs that are already in place (taken over by --adopt), all in
  // one transaction: none or all of them are recorded.
  bool Adopt(const std::vector<OutputRow>& rows, std::string& reason);
  // After the output's unlink.
  bool Forget(const std::string& outputPath, std::string& reason);

  // Files the mirror made beside its outputs (covers, playlists, folders),
  // relative to the output folder: removed with them, nothing else is.
  bool RecordMadeFile(const std::string& path, std::string& reason);
  bool ForgetMadeFile(const std::string& path, std::string& reason);
  bool LoadMadeFiles(std::vector<std::string>& paths, std::string& reason);

  // Completes or drops what a killed run announced, by what is on disk in
  // `outputFolder`. Run it only after the output folder was found to be the
  // manifest's own.
  bool Recover(const std::filesystem::path& outputFolder, Recovery& recovery, std::string& reason);

 private:
  explicit Manifest(SqliteDb db) : db_(std::move(db)) {}
  bool Execute(const char* sql, std::string& reason);
  SqliteStatement Prepare(const char* sql, std::string& reason);
  bool InTransaction(const std::function<bool(std::string&)>& steps, std::string& reason);

  SqliteDb db_;
};

// The stamp of `path` (lstat: a link is not followed), or nullopt.
std::optional<FileStamp> StampOf(const std::filesystem::path& path);

// The identity of the file system and folder at `folder`, or nullopt with
// `reason`.
std::optional<FileSystemIdentity> IdentityOf(const std::filesystem::path& folder, std::string& reason);
