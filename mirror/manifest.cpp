/*
 * Keeps a SQLite record of which outputs were made from which sources, and carries each new output
 * through announce, rename and commit so that a killed run can be settled later. Open checks an
 * existing file or sets up a new one and yields the connection the other methods share. Announce
 * puts a row in pending, the caller renames the file, and Commit moves the row to outputs. Recover
 * compares the rows still in pending with the disk and commits or drops them. Failures come back
 * as false or an empty optional.
 */
#include "mirror/manifest.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstring>
#include <system_error>

namespace {

// PRAGMA application_id: tells our manifest from any other SQLite file ("ZMIR").
constexpr int kApplicationId = 0x5A4D4952;

// The CHECK on id holds mirror to a single row. The pending table repeats the columns of outputs
// and adds staged_path and replaces, so that Commit can copy a row across with one column list; a
// column added to one table has to be added to the other and to kRowColumns.
constexpr const char* kSchema = R"sql(
CREATE TABLE mirror(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  source_folder TEXT NOT NULL,
  output_device INTEGER NOT NULL,
  output_fs_id INTEGER NOT NULL,
  output_inode INTEGER NOT NULL);
CREATE TABLE outputs(
  output_path TEXT PRIMARY KEY,
  source_path TEXT NOT NULL,
  source_size INTEGER NOT NULL,
  source_mtime_ns INTEGER NOT NULL,
  source_device INTEGER NOT NULL,
  source_inode INTEGER NOT NULL,
  audio_hash INTEGER NOT NULL,
  tags_hash INTEGER NOT NULL,
  cover_stamp INTEGER NOT NULL,
  choices TEXT NOT NULL,
  output_size INTEGER NOT NULL,
  output_mtime_ns INTEGER NOT NULL);
CREATE INDEX outputs_by_source ON outputs(source_path);
CREATE TABLE pending(
  output_path TEXT PRIMARY KEY,
  staged_path TEXT NOT NULL,
  replaces TEXT NOT NULL,
  source_path TEXT NOT NULL,
  source_size INTEGER NOT NULL,
  source_mtime_ns INTEGER NOT NULL,
  source_device INTEGER NOT NULL,
  source_inode INTEGER NOT NULL,
  audio_hash INTEGER NOT NULL,
  tags_hash INTEGER NOT NULL,
  cover_stamp INTEGER NOT NULL,
  choices TEXT NOT NULL,
  output_size INTEGER NOT NULL,
  output_mtime_ns INTEGER NOT NULL);
CREATE TABLE made_files(path TEXT PRIMARY KEY);
)sql";

// BindRow and ReadRow follow this order by position, not by name, so the three change together.
// The placeholders are counted by hand as well: twelve in Adopt, fourteen in Announce, where
// staged_path and replaces come first.
constexpr const char* kRowColumns =
    "output_path, source_path, source_size, source_mtime_ns, source_device, source_inode, "
    "audio_hash, tags_hash, cover_stamp, choices, output_size, output_mtime_ns";

// SQLite keeps signed 64-bit integers; hashes and inodes are stored bit for bit.
int64_t AsStored(uint64_t value) { return static_cast<int64_t>(value); }
// A value with its top bit set is negative in the database: 0xFFFFFFFFFFFFFFFF is stored as -1 and
// comes back unchanged. SQL that orders or compares these columns by size would see the signed
// values.
uint64_t AsUnsigned(int64_t value) { return static_cast<uint64_t>(value); }

std::string ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = sqlite3_column_text(statement, column);
  return text ? reinterpret_cast<const char*>(text) : std::string();
}

// SQLITE_TRANSIENT makes SQLite take its own copy, so `text` may die before the statement is
// stepped. Parameter indexes start at 1, while the columns read by ColumnText start at 0.
bool BindText(sqlite3_stmt* statement, int index, const std::string& text) {
  return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
         SQLITE_OK;
}

// Binds the row's columns in kRowColumns' order, from `first`.
bool BindRow(sqlite3_stmt* statement, int first, const OutputRow& row) {
  // Adopt starts at 1, Announce at 3, which puts output_path at 3 and output_mtime_ns at 14. After
  // a failed bind the remaining ones are skipped and `i` no longer matters, because `ok` stays
  // false.
  int i = first;
  bool ok = BindText(statement, i++, row.outputPath) && BindText(statement, i++, row.sourcePath);
  for (int64_t value : {row.source.size, row.source.mtimeNs, AsStored(row.source.device),
                        AsStored(row.source.inode), AsStored(row.audioHash), AsStored(row.tagsHash),
                        AsStored(row.coverStamp)}) {
    ok = ok && sqlite3_bind_int64(statement, i++, value) == SQLITE_OK;
  }
  ok = ok && BindText(statement, i++, row.choices);
  ok = ok && sqlite3_bind_int64(statement, i++, row.outputSize) == SQLITE_OK;
  return ok && sqlite3_bind_int64(statement, i++, row.outputMtimeNs) == SQLITE_OK;
}

OutputRow ReadRow(sqlite3_stmt* statement, int first) {
  OutputRow row;
  // The first column is 0 for LoadOutputs and 2 for Recover, whose SELECT puts staged_path and
  // replaces in front. Each read is a statement of its own, which fixes the order in which `i`
  // advances.
  int i = first;
  row.outputPath = ColumnText(statement, i++);
  row.sourcePath = ColumnText(statement, i++);
  row.source.size = sqlite3_column_int64(statement, i++);
  row.source.mtimeNs = sqlite3_column_int64(statement, i++);
  row.source.device = AsUnsigned(sqlite3_column_int64(statement, i++));
  row.source.inode = AsUnsigned(sqlite3_column_int64(statement, i++));
  row.audioHash = AsUnsigned(sqlite3_column_int64(statement, i++));
  row.tagsHash = AsUnsigned(sqlite3_column_int64(statement, i++));
  row.coverStamp = AsUnsigned(sqlite3_column_int64(statement, i++));
  row.choices = ColumnText(statement, i++);
  row.outputSize = sqlite3_column_int64(statement, i++);
  row.outputMtimeNs = sqlite3_column_int64(statement, i++);
  return row;
}

std::string DbError(sqlite3* db, const std::string& what) {
  return what + ": " + sqlite3_errmsg(db);
}

// One integer a PRAGMA answers, or nullopt when the file is no database.
std::optional<int64_t> PragmaValue(sqlite3* db, const char* pragma) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, pragma, -1, &raw, nullptr) != SQLITE_OK) return std::nullopt;
  SqliteStatement statement(raw);
  if (sqlite3_step(raw) != SQLITE_ROW) return std::nullopt;
  return sqlite3_column_int64(raw, 0);
}

bool HasMirrorTables(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  const char* sql = "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                    "('mirror', 'outputs', 'pending', 'made_files')";
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return false;
  SqliteStatement statement(raw);
  // Table names are unique in a database, so the count reaches 4 only when all the listed names
  // exist. A table added to the list needs this number raised too.
  return sqlite3_step(raw) == SQLITE_ROW && sqlite3_column_int(raw, 0) == 4;
}

// Refuses what is not a manifest of a schema this program reads.
bool CheckExisting(sqlite3* db, const std::string& name, std::string& reason) {
  // SQLite reads a file lazily: sqlite3_open_v2 can succeed on a file that is no database, and
  // these first queries are where that shows.
  const auto version = PragmaValue(db, "PRAGMA user_version");
  const auto application = PragmaValue(db, "PRAGMA application_id");
  if (!version || !application) {
    reason = name + " is damaged or not a mirror manifest (" + sqlite3_errmsg(db) +
             "); move it away and run again with --adopt to rebuild it from the outputs";
    return false;
  }
  // Ownership is settled before the version is looked at, since user_version in another program's
  // database has a meaning of its own.
  if (*application != kApplicationId || !HasMirrorTables(db)) {
    reason = name + " is a database of another program, not a mirror manifest; move it away";
    return false;
  }
  // Only a higher number is refused: with kSchemaVersion at 1, a file marked 2 is turned away and
  // one marked 1 passes.
  if (*version > Manifest::kSchemaVersion) {
    reason = name + " was written by a newer version of this program (manifest version " +
             std::to_string(*version) + ", this one reads up to " +
             std::to_string(Manifest::kSchemaVersion) + "); use the newer version";
    return false;
  }
  return true;
}

}  // namespace

std::optional<Manifest> Manifest::Open(const std::filesystem::path& file, bool create, std::string& reason) {
  std::error_code error;
  const bool exists = std::filesystem::exists(file, error);
  if (!exists && !create) {
    reason = file.string() + " does not exist";
    return std::nullopt;
  }
  // An existing file is opened without SQLITE_OPEN_CREATE, so a file that
  // vanished meanwhile is not silently replaced by an empty one.
  const int flags = SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  // Takes ownership before the result is checked, because sqlite3_open_v2 usually hands out a
  // handle even when it fails, and that handle must be closed. It is null only when SQLite could
  // not allocate one, hence the sqlite3_errstr fallback below.
  SqliteDb db(raw);
  if (opened != SQLITE_OK) {
    reason = "cannot open " + file.string() + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened));
    return std::nullopt;
  }
  // A lock held by another connection is waited for up to 5000 ms before a call fails as busy.
  sqlite3_busy_timeout(raw, 5000);
  Manifest manifest(std::move(db));
  if (exists) {
    if (!CheckExisting(raw, file.string(), reason)) return std::nullopt;
  }
  // Comes after CheckExisting because setting the journal mode can rewrite a database file, and
  // one that belongs to another program must stay as it is. The synchronous setting belongs to the
  // connection, not the file, so it is set at each opening.
  if (!manifest.Execute("PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL", reason)) return std::nullopt;
  if (!exists) {
    // The tables, application_id and user_version all live in the database file and are written in
    // one transaction. A kill in between therefore leaves no file that has the tables but lacks
    // the marks CheckExisting looks for.
    const std::string init = std::string("BEGIN;") + kSchema + "PRAGMA application_id = " +
                             std::to_string(kApplicationId) + "; PRAGMA user_version = " +
                             std::to_string(kSchemaVersion) + "; COMMIT;";
    if (!manifest.Execute(init.c_str(), reason)) return std::nullopt;
  }
  return manifest;
}

bool Manifest::Execute(const char* sql, std::string& reason) {
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  reason = std::string("manifest: ") + (message ? message : sqlite3_errmsg(db_.get()));
  sqlite3_free(message);
  return false;
}

SqliteStatement Manifest::Prepare(const char* sql, std::string& reason) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK) {
    reason = DbError(db_.get(), "manifest");
    return nullptr;
  }
  return SqliteStatement(raw);
}

// BEGIN IMMEDIATE takes the write lock at the start, so a competing writer is met before any step
// has run. A failed COMMIT can leave the transaction open, which is why it leads to the ROLLBACK
// just as a failed step does; the rollback's own error goes to `ignored` to keep the first cause
// in `reason`. Calls do not nest, as SQLite refuses a BEGIN inside a transaction.
bool Manifest::InTransaction(const std::function<bool(std::string&)>& steps, std::string& reason) {
  if (!Execute("BEGIN IMMEDIATE", reason)) return false;
  if (steps(reason) && Execute("COMMIT", reason)) return true;
  std::string ignored;
  Execute("ROLLBACK", ignored);
  return false;
}

namespace {

// Steps a statement that returns no rows.
bool StepDone(sqlite3* db, sqlite3_stmt* statement, std::string& reason) {
  if (sqlite3_step(statement) == SQLITE_DONE) return true;
  reason = DbError(db, "manifest");
  return false;
}

}  // namespace

bool Manifest::ReadMirror(std::optional<MirrorRecord>& record, std::string& reason) {
  auto statement = Prepare(
      "SELECT source_folder, output_device, output_fs_id, output_inode FROM mirror WHERE id = 1", reason);
  if (!statement) return false;
  record.reset();
  const int step = sqlite3_step(statement.get());
  // No row is a success with `record` empty, so a caller has to tell a manifest without a mirror
  // record (true, empty) from a failed read (false).
  if (step == SQLITE_DONE) return true;
  if (step != SQLITE_ROW) {
    reason = DbError(db_.get(), "manifest");
    return false;
  }
  record = MirrorRecord{ColumnText(statement.get(), 0),
                        {AsUnsigned(sqlite3_column_int64(statement.get(), 1)),
                         AsUnsigned(sqlite3_column_int64(statement.get(), 2)),
                         AsUnsigned(sqlite3_column_int64(statement.get(), 3))}};
  return true;
}

bool Manifest::WriteMirror(const MirrorRecord& record, std::string& reason) {
  auto statement = Prepare(
      "INSERT OR REPLACE INTO mirror(id, source_folder, output_device, output_fs_id, output_inode) "
      "VALUES (1, ?, ?, ?, ?)",
      reason);
  if (!statement) return false;
  if (!BindText(statement.get(), 1, record.sourceFolder) ||
      sqlite3_bind_int64(statement.get(), 2, AsStored(record.output.device)) != SQLITE_OK ||
      sqlite3_bind_int64(statement.get(), 3, AsStored(record.output.fileSystemId)) != SQLITE_OK ||
      sqlite3_bind_int64(statement.get(), 4, AsStored(record.output.folderInode)) != SQLITE_OK) {
    reason = DbError(db_.get(), "manifest");
    return false;
  }
  return StepDone(db_.get(), statement.get(), reason);
}

// Rows come in no promised order. After a failure partway, `rows` holds those read so far and must
// not be taken for the full list.
bool Manifest::LoadOutputs(std::vector<OutputRow>& rows, std::string& reason) {
  const std::string sql = std::string("SELECT ") + kRowColumns + " FROM outputs";
  auto statement = Prepare(sql.c_str(), reason);
  if (!statement) return false;
  rows.clear();
  int step;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) rows.push_back(ReadRow(statement.get(), 0));
  if (step == SQLITE_DONE) return true;
  reason = DbError(db_.get(), "manifest");
  return false;
}

// The row's outputSize and outputMtimeNs must be those of the staged file, since Recover
// recognises a finished rename by them. Outside a transaction the INSERT commits by itself, before
// the caller goes on to rename. Announcing the same outputPath again replaces the earlier pending
// row.
bool Manifest::Announce(const OutputRow& row, const std::string& staged, const std::string& replaces,
                        std::string& reason) {
  const std::string sql = std::string("INSERT OR REPLACE INTO pending(staged_path, replaces, ") + kRowColumns +
                          ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  auto statement = Prepare(sql.c_str(), reason);
  if (!statement) return false;
  if (!BindText(statement.get(), 1, staged) || !BindText(statement.get(), 2, replaces) ||
      !BindRow(statement.get(), 3, row)) {
    reason = DbError(db_.get(), "manifest");
    return false;
  }
  return StepDone(db_.get(), statement.get(), reason);
}

bool Manifest::Commit(const std::string& outputPath, std::string& reason) {
  return InTransaction(
      [&](std::string& why) {
        // The order matters. Both this DELETE and the copy read the pending row, so clearing it
        // comes last; and retiring comes before the copy, or a row whose `replaces` equals its own
        // output_path would be deleted right after being written. An empty `replaces` matches no
        // listed output.
        auto retire = Prepare(
            "DELETE FROM outputs WHERE output_path = (SELECT replaces FROM pending WHERE output_path = ?1)", why);
        const std::string moveSql = std::string("INSERT OR REPLACE INTO outputs(") + kRowColumns + ") SELECT " +
                                    kRowColumns + " FROM pending WHERE output_path = ?1";
        auto move = Prepare(moveSql.c_str(), why);
        auto clear = Prepare("DELETE FROM pending WHERE output_path = ?1", why);
        if (!retire || !move || !clear) return false;
        for (sqlite3_stmt* statement : {retire.get(), move.get(), clear.get()}) {
          if (!BindText(statement, 1, outputPath) || !StepDone(db_.get(), statement, why)) return false;
        }
        // sqlite3_changes counts the rows of the last statement, the DELETE from pending. Zero
        // means there was no announcement, so the transaction is rolled back instead of reporting
        // success for nothing.
        if (sqlite3_changes(db_.get()) == 1) return true;
        why = "manifest: nothing was announced for " + outputPath;
        return false;
      },
      reason);
}

bool Manifest::Adopt(const std::vector<OutputRow>& rows, std::string& reason) {
  return InTransaction(
      [&](std::string& why) {
        const std::string sql = std::string("INSERT OR REPLACE INTO outputs(") + kRowColumns +
                                ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
        auto statement = Prepare(sql.c_str(), why);
        if (!statement) return false;
        for (const OutputRow& row : rows) {
          // SQLite refuses to bind to a statement that has been stepped and not reset. On the
          // first pass the reset does nothing, and old bindings need no clearing because BindRow
          // overwrites all twelve.
          sqlite3_reset(statement.get());
          if (!BindRow(statement.get(), 1, row)) {
            why = DbError(db_.get(), "manifest");
            return false;
          }
          if (!StepDone(db_.get(), statement.get(), why)) return false;
        }
        return true;
      },
      reason);
}

namespace {

// An empty `statement` means Prepare failed and has already set `reason`. Deleting a path that is
// not listed succeeds, so a removal can be repeated.
bool DeleteByPath(sqlite3* db, SqliteStatement statement, const std::string& path, std::string& reason) {
  if (!statement) return false;
  return BindText(statement.get(), 1, path) && StepDone(db, statement.get(), reason);
}

}  // namespace

bool Manifest::Forget(const std::string& outputPath, std::string& reason) {
  return DeleteByPath(db_.get(), Prepare("DELETE FROM outputs WHERE output_path = ?", reason), outputPath, reason);
}

bool Manifest::RecordMadeFile(const std::string& path, std::string& reason) {
  // OR IGNORE makes recording a path that is already listed a success without a second row.
  auto statement = Prepare("INSERT OR IGNORE INTO made_files(path) VALUES (?)", reason);
  return statement && BindText(statement.get(), 1, path) && StepDone(db_.get(), statement.get(), reason);
}

bool Manifest::ForgetMadeFile(const std::string& path, std::string& reason) {
  return DeleteByPath(db_.get(), Prepare("DELETE FROM made_files WHERE path = ?", reason), path, reason);
}

bool Manifest::LoadMadeFiles(std::vector<std::string>& paths, std::string& reason) {
  // In byte order a folder precedes what lies in it: "a" comes before "a/b.jpg". Walking the list
  // backwards meets the contents first.
  auto statement = Prepare("SELECT path FROM made_files ORDER BY path", reason);
  if (!statement) return false;
  paths.clear();
  int step;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) paths.push_back(ColumnText(statement.get(), 0));
  if (step == SQLITE_DONE) return true;
  reason = DbError(db_.get(), "manifest");
  return false;
}

bool Manifest::Recover(const std::filesystem::path& outputFolder, Recovery& recovery, std::string& reason) {
  const std::string sql = std::string("SELECT staged_path, replaces, ") + kRowColumns + " FROM pending";
  auto statement = Prepare(sql.c_str(), reason);
  if (!statement) return false;
  struct Announced {
    std::string staged, replaces;
    OutputRow row;
  };
  // The rows are gathered before any is settled, because the loop below deletes from pending and
  // SQLite does not define whether a running SELECT sees such changes.
  std::vector<Announced> announced;
  int step;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
    announced.push_back({ColumnText(statement.get(), 0), ColumnText(statement.get(), 1), ReadRow(statement.get(), 2)});
  }
  if (step != SQLITE_DONE) {
    reason = DbError(db_.get(), "manifest");
    return false;
  }
  statement.reset();
  recovery = {};
  for (const auto& [staged, replaces, row] : announced) {
    // A rename keeps size and time: the file at the output's name carries the
    // announced ones only when the rename happened.
    const auto there = StampOf(outputFolder / row.outputPath);
    if (there && there->size == row.outputSize && there->mtimeNs == row.outputMtimeNs) {
      // Commit runs a transaction per row, so a failure here keeps the rows settled before it, and
      // another Recover takes up the rest.
      if (!Commit(row.outputPath, reason)) return false;
      ++recovery.completed;
      continue;
    }
    // A staged copy of our own is removed; the old name of a move still
    // holds the listed output and stays.
    if (staged != replaces) {
      std::error_code ignored;
      std::filesystem::remove(outputFolder / staged, ignored);
    }
    // The row goes after the staged file: a kill between the two leaves the row, and the next
    // Recover tries again.
    if (!DeleteByPath(db_.get(), Prepare("DELETE FROM pending WHERE output_path = ?", reason), row.outputPath,
                      reason)) {
      return false;
    }
    ++recovery.dropped;
  }
  return true;
}

std::optional<FileStamp> StampOf(const std::filesystem::path& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  // Seconds and nanoseconds are joined into one count: 2 s and 5 ns give 2000000005.
  return FileStamp{static_cast<int64_t>(info.st_size),
                   static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                   static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

std::optional<FileSystemIdentity> IdentityOf(const std::filesystem::path& folder, std::string& reason) {
  struct stat info;
  struct statvfs fileSystem;
  // Unlike StampOf, stat follows links, so a link to a folder is identified by the folder it
  // points to.
  if (::stat(folder.c_str(), &info) != 0 || ::statvfs(folder.c_str(), &fileSystem) != 0) {
    reason = "cannot look at " + folder.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISDIR(info.st_mode)) {
    reason = folder.string() + " is not a folder";
    return std::nullopt;
  }
  return FileSystemIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(fileSystem.f_fsid),
                            static_cast<uint64_t>(info.st_ino)};
}
