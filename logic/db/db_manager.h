// The store's database: the one file "pelko.db" in the databases folder.
//
// DBManager::instance() is the engine's one manager. db() opens the file on
// first use and keeps it open for the life of the engine: a new file receives
// the 17 tables of schema version 9; a file of version 6, 7 or 8 is migrated
// to version 9 in place; a file of version 5 or lower is deleted and created
// anew, empty. Creation and each migration run in one transaction, so a failed
// opening leaves the file as it was, and the next use of db() tries again.
//
// Opening is synchronous and happens inside the first call of db() on the
// loop's thread: a second use can only begin once the first opening has
// finished (and then finds the cached database), so there is only ever one
// opening at a time. A use of db() from inside the opening itself (re-entrant)
// fails instead of opening the file twice.
//
// Every procedure of the store calls db() at its start; a failure carries the
// database's error text.
#pragma once

#include <memory>
#include <string>

#include "platform/app_home.h"
#include "platform/sqlite_database.h"

namespace pelko {

class Runtime;

class DBManager {
 public:
  static constexpr const char* kFileName = AppHome::kStoreFileName;

  // The engine's manager (created on first use).
  static DBManager& instance();

  // The schema version this build writes.
  const int version = 9;
  // The schema version the file had before the last upgrade (0: none ran).
  int oldVersion = 0;

  // The open database (see the header comment).
  DbResult<std::shared_ptr<SqliteDatabase>> db();
  // The path of the database file.
  static std::string databasePath();

  // The table definitions of the current schema, in creation order.
  static DbStatus _onCreate(SqliteDatabase& db, int version);

  DBManager(const DBManager&) = delete;
  DBManager& operator=(const DBManager&) = delete;

 private:
  friend class Runtime;
  DBManager() = default;

  DbResult<std::shared_ptr<SqliteDatabase>> _initDB();
  DbResult<std::shared_ptr<SqliteDatabase>> openOnce(const std::string& path, int* upgradedFrom);
  DbStatus _onUpgrade(SqliteDatabase& db, int oldVersion, int newVersion);

  std::shared_ptr<SqliteDatabase> cache_;
  bool opening_ = false;
};

}  // namespace pelko
