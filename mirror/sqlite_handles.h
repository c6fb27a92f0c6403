#pragma once
// Owners of SQLite's handles: the database closes and a statement is
// finalized once, whatever way the scope ends. Statements are finalized
// before their database (declare them after it).

#include <sqlite3.h>

#include <memory>

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct SqliteFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;
