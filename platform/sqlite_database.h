// The SQLite layer: a thin RAII layer over the sqlite3 C library.
//
// SqliteDatabase::open(path, options) opens (creating it when missing) one
// database file read-write. Opening is single-instance: while a database object
// for a path is alive and open, a second open of that path returns the same
// object and runs no callback. The first open compares the file's schema
// version (SQLite's user version) with the wanted one and, inside one
// transaction, runs onCreate (stored version 0) or onUpgrade (stored version
// below the wanted one), then records the wanted version; when a callback or a
// statement fails, everything is rolled back, the file keeps its old version
// and the open fails. A file with a higher version than the wanted one is
// opened as it is and keeps its version (there is no downgrade).
//
// Every statement is prepared; every value and every condition value is bound
// as a parameter ("?" in condition texts). Table and column names given to
// insert/update/query/remove are quoted as identifiers, and SQLite's habit of
// reading an unknown double-quoted identifier as a text literal is switched
// off, so no name or value can change what a statement does. A statement text
// holds exactly one statement.
//
// Statements are kept compiled per statement text while the file is open
// (a bounded cache), so a statement run again, an insert of the same columns
// for instance, is not compiled again; a kept statement is reset and its
// values unbound after every use.
//
// Transactions: transaction(body) runs body inside a transaction and commits
// when body succeeds, rolls back otherwise; a SqlTransaction does the same as
// a scope. The outermost transaction takes the file's write lock at its start
// (BEGIN IMMEDIATE), so a body that reads and then writes never meets a lock
// another connection took in between; nested ones are savepoints.
//
// Several connections, in this process or others, may use one file: a
// statement, a transaction's start or its commit that finds another
// connection's lock waits for it up to kBusyTimeoutMillis, then fails with
// SQLite's "database is locked". The first open's create or upgrade holds the
// write lock from its reading of the version to its commit, so of several
// connections opening a new file at once one creates it and the others, once
// they have waited, find it made and run no callback.
//
// Everything is synchronous and reports failure through its result (never an
// exception). A database object is used from one thread (the loop's thread);
// the registry of open paths is thread-safe. The object closes its file when it
// is closed or destroyed; owners share it through shared_ptr.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;

namespace pelko {

// The outcome of a database operation that has no value.
struct DbStatus {
  bool ok = true;
  std::string error;  // the database's own text when !ok

  static DbStatus success() { return {}; }
  static DbStatus failure(std::string text) { return DbStatus{false, std::move(text)}; }
};

// The outcome of a database operation with a value (valid when ok).
template <class T>
struct DbResult {
  bool ok = true;
  std::string error;
  T value{};

  static DbResult success(T v) { return DbResult{true, {}, std::move(v)}; }
  static DbResult failure(std::string text) { return DbResult{false, std::move(text), T{}}; }
  DbStatus status() const { return DbStatus{ok, error}; }
};

// One column value or bound parameter: NULL, integer, real, text or blob.
// Booleans are stored as the integers 1 and 0.
class SqlValue {
 public:
  using Blob = std::vector<std::uint8_t>;
  using Variant = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

  SqlValue() = default;
  SqlValue(std::nullptr_t) {}
  SqlValue(bool v) : v_(std::int64_t{v ? 1 : 0}) {}
  SqlValue(int v) : v_(std::int64_t{v}) {}
  SqlValue(long v) : v_(std::int64_t{v}) {}
  SqlValue(long long v) : v_(std::int64_t{v}) {}
  SqlValue(unsigned v) : v_(std::int64_t{v}) {}
  SqlValue(double v) : v_(v) {}
  SqlValue(std::string v) : v_(std::move(v)) {}
  SqlValue(std::string_view v) : v_(std::string(v)) {}
  SqlValue(const char* v) : v_(std::string(v)) {}
  SqlValue(Blob v) : v_(std::move(v)) {}
  template <class T>
  SqlValue(const std::optional<T>& v) {
    if (v) *this = SqlValue(*v);
  }

  bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
  bool isInt() const { return std::holds_alternative<std::int64_t>(v_); }
  bool isReal() const { return std::holds_alternative<double>(v_); }
  bool isText() const { return std::holds_alternative<std::string>(v_); }
  bool isBlob() const { return std::holds_alternative<Blob>(v_); }

  // The integer (a real is truncated); nullopt for NULL, text, blob and a
  // real outside the integer range or NaN.
  std::optional<std::int64_t> asInt() const;
  // The text; nullopt for anything that is not a text.
  std::optional<std::string> asText() const;
  const Variant& variant() const { return v_; }

  friend bool operator==(const SqlValue&, const SqlValue&) = default;

 private:
  Variant v_;
};

// A row: column names with their values, in column order.
class SqlRow {
 public:
  using Entry = std::pair<std::string, SqlValue>;

  SqlRow() = default;
  SqlRow(std::initializer_list<Entry> entries);

  // Sets a column, replacing its value or appending it.
  void set(std::string_view column, SqlValue value);
  void erase(std::string_view column);
  // The column's value, or null when the row has no such column.
  const SqlValue* find(std::string_view column) const;
  bool has(std::string_view column) const { return find(column) != nullptr; }
  // The value, or a NULL value when absent.
  SqlValue get(std::string_view column) const;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

  friend bool operator==(const SqlRow&, const SqlRow&) = default;

 private:
  std::vector<Entry> entries_;
};

// Quotes a table or column name as an SQL identifier ("a""b").
std::string sqlIdent(std::string_view name);

struct SqlOrder {
  std::string column;
  bool descending = false;
};

// A selection: the condition text uses quoted identifiers (sqlIdent) and "?"
// for every value, the values go in whereArgs.
struct SqlQuery {
  std::vector<std::string> columns;  // empty: every column
  std::string where;                 // empty: every row
  std::vector<SqlValue> whereArgs;
  std::vector<SqlOrder> orderBy;
};

class SqliteDatabase;

struct SqlOpenOptions {
  int version = 1;  // the wanted schema version, 1 or more
  std::function<DbStatus(SqliteDatabase& db, int version)> onCreate;
  std::function<DbStatus(SqliteDatabase& db, int oldVersion, int newVersion)> onUpgrade;
};

class SqliteDatabase {
 public:
  // How long a statement waits for another connection's lock.
  static constexpr int kBusyTimeoutMillis = 5000;

  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Opens `path` (see the header comment). The parent folder is created when
  // missing; what is created (folders, the file, its side files) is
  // owner-only whatever the umask, and an existing file keeps its mode.
  static DbResult<std::shared_ptr<SqliteDatabase>> open(const std::string& path,
                                                        const SqlOpenOptions& options);
  // Whether the file at `path` can be read as a database, checked without
  // changing anything: a missing file succeeds (an open creates it); an
  // existing one is opened read-only (never created, never written), waiting
  // up to kBusyTimeoutMillis for another connection's lock, and its schema is
  // read. A file whose last writer died mid-transaction succeeds too (the
  // journal it left is rolled back by the next read-write open, not here).
  // A failure carries SQLite's text, and the system's when it gave one.
  static DbStatus checkReadable(const std::string& path);
  // Closes any open instance of `path`, then removes the file and its journal
  // files. Removing a file that does not exist succeeds.
  static DbStatus deleteDatabase(const std::string& path);

  // Runs one statement that returns no rows.
  DbStatus execute(std::string_view sql, const std::vector<SqlValue>& args = {});
  // Runs one statement and returns its rows.
  DbResult<std::vector<SqlRow>> rawQuery(std::string_view sql,
                                         const std::vector<SqlValue>& args = {});
  // Inserts one row; the result is the new row id, 0 when nothing was inserted.
  DbResult<std::int64_t> insert(std::string_view table, const SqlRow& values);
  // Updates the rows matching `where`; the result is the number changed.
  DbResult<std::int64_t> update(std::string_view table, const SqlRow& values,
                                std::string_view where = {},
                                const std::vector<SqlValue>& whereArgs = {});
  DbResult<std::vector<SqlRow>> query(std::string_view table, const SqlQuery& query = {});
  // Deletes the rows matching `where`; the result is the number deleted.
  DbResult<std::int64_t> remove(std::string_view table, std::string_view where = {},
                                const std::vector<SqlValue>& whereArgs = {});

  // Explicit transactions; begin/commit/rollback nest (see the header
  // comment: the outermost takes the write lock, nested ones are savepoints).
  DbStatus beginTransaction();
  DbStatus commit();
  DbStatus rollback();
  int transactionDepth() const { return depth_; }
  DbStatus transaction(const std::function<DbStatus(SqliteDatabase&)>& body);

  // The file's schema version (user version); -1 when closed or unreadable.
  int version();
  // Closes the file; later operations fail. Idempotent.
  void close();
  bool isOpen() const { return handle_ != nullptr; }
  const std::string& path() const { return path_; }

 private:
  struct StatementCache;
  class StatementLease;

  SqliteDatabase(std::string path, sqlite3* handle);
  static DbResult<std::shared_ptr<SqliteDatabase>> openNew(const std::string& path,
                                                           const SqlOpenOptions& options);
  DbStatus migrate(const SqlOpenOptions& options);
  DbStatus closedError() const;
  // The compiled statement for `sql` with `args` bound, kept or new.
  DbResult<StatementLease> statement(std::string_view sql, const std::vector<const SqlValue*>& args);
  DbResult<std::vector<SqlRow>> rawQueryOf(std::string_view sql, const std::vector<const SqlValue*>& args);

  std::string path_;
  sqlite3* handle_;
  int depth_ = 0;
  std::unique_ptr<StatementCache> cache_;
};

// A scope that begins a transaction and rolls it back unless commit() was
// called. Check status() after construction: a failed begin leaves nothing to
// roll back.
class SqlTransaction {
 public:
  explicit SqlTransaction(SqliteDatabase& db);
  ~SqlTransaction();
  SqlTransaction(const SqlTransaction&) = delete;
  SqlTransaction& operator=(const SqlTransaction&) = delete;

  const DbStatus& status() const { return begin_; }
  DbStatus commit();
  DbStatus rollback();

 private:
  SqliteDatabase& db_;
  DbStatus begin_;
  bool open_ = false;
};

}  // namespace pelko
