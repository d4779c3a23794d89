/*
 * Turns typed calls into single prepared SQLite statements and keeps at most one registered
 * connection per path text. Each data operation checks handle_, builds its SQL, gets a lease from
 * statement() with the values bound, and steps it through run(); the lease then hands the
 * statement back to the cache or finalizes it. Values are bound by pointer, so the caller's rows
 * and argument vectors must stay unchanged until the run ends. depth_ counts the open transaction
 * levels and picks between real transactions and savepoints. The registry has its own mutex, which
 * close() takes, so nothing may call close() on an open database while holding it.
 */
#include "platform/sqlite_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <system_error>

#include "platform/file_system.h"

namespace pelko {

// ---------------------------------------------------------------- values

std::optional<std::int64_t> SqlValue::asInt() const {
  if (const auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  // Truncation goes toward zero: 2.9 gives 2 and -2.9 gives -2. The upper bound is exclusive
  // because 2^63 is exact as a double but one past the largest int64, and casting an out-of-range
  // double is undefined. The negated form of the test also catches NaN, for which both comparisons
  // are false.
  if (const auto* d = std::get_if<double>(&v_)) {
    // A real outside the integer range (or NaN) has no integer value.
    if (!(*d >= -9223372036854775808.0 && *d < 9223372036854775808.0)) return std::nullopt;
    return static_cast<std::int64_t>(*d);
  }
  return std::nullopt;
}

std::optional<std::string> SqlValue::asText() const {
  if (const auto* s = std::get_if<std::string>(&v_)) return *s;
  return std::nullopt;
}

// Going through set() keeps names unique: {a:1, b:2, a:3} becomes a=3, b=2, with the first
// position and the last value.
SqlRow::SqlRow(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) set(e.first, e.second);
}

// The search is linear and case-sensitive, and the order of insertion is kept. Column order
// matters to callers: insert() and update() build their SQL text from it, so the same columns in
// another order make another cache entry.
void SqlRow::set(std::string_view column, SqlValue value) {
  for (auto& e : entries_) {
    if (e.first == column) {
      e.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::string(column), std::move(value));
}

void SqlRow::erase(std::string_view column) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == column) {
      entries_.erase(it);
      return;
    }
  }
}

// The pointer refers into the row's own storage, so a later set() or erase() can invalidate it.
const SqlValue* SqlRow::find(std::string_view column) const {
  for (const auto& e : entries_) {
    if (e.first == column) return &e.second;
  }
  return nullptr;
}

// Returns a copy, so an absent column and a stored NULL look the same here; find() or has() tells
// them apart.
SqlValue SqlRow::get(std::string_view column) const {
  const SqlValue* v = find(column);
  return v ? *v : SqlValue();
}

// Doubling inner quotes keeps the whole name one identifier. A dotted name is quoted as one too:
// main.t becomes "main.t", a table of that name and not table t in schema main.
std::string sqlIdent(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back('"');
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// ---------------------------------------------------------------- registry

namespace {

// Open databases by path. The weak pointers let the last owner close the file; the registry never
// keeps one alive. Keys are the path text as given, so two spellings of one file are two entries
// with two connections.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<SqliteDatabase>> open;
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: used by destructors
  return *r;
}

// Finalizing a null statement is a no-op in SQLite, so an empty Statement needs no special case.
struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// SQLite keeps only the latest error per connection, so the text has to be fetched before another
// call on the same handle replaces it. The handle can be null when an open fails for lack of
// memory.
std::string errorText(sqlite3* db) {
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  return msg ? std::string(msg) : std::string("database error");
}

// Compiles `sql`, which must hold exactly one statement.
DbResult<Statement> compile(sqlite3* db, std::string_view sql) {
  using R = DbResult<Statement>;
  // The length is passed to SQLite as an int, so a longer text would be cut or turn negative in
  // the cast.
  if (sql.size() > static_cast<std::size_t>(INT32_MAX)) return R::failure("statement too long");
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  // The persistent flag tells SQLite that the statement will be kept for long, which suits the
  // cache. The length is passed explicitly because a string_view need not end in a zero byte.
  const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &raw, &tail);
  Statement stmt(raw);
  if (rc != SQLITE_OK) return R::failure(errorText(db));
  // SQLite reports success with a null statement for a text of only blanks or comments.
  if (!stmt) return R::failure("empty statement");
  const char* end = sql.data() + sql.size();
  if (tail && tail < end) {
    // Whatever follows must be blanks or comments only: one statement per text.
    sqlite3_stmt* rest = nullptr;
    // Compiling the tail lets SQLite itself decide what counts as blank: "SELECT 1; -- done"
    // leaves a null statement and passes, while "SELECT 1; SELECT 2" leaves a second one and is
    // refused. A tail that does not compile is refused too.
    const int rrc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &rest, nullptr);
    const bool more = rrc != SQLITE_OK || rest != nullptr;
    sqlite3_finalize(rest);
    if (more) return R::failure("more than one statement");
  }
  return R::success(std::move(stmt));
}

// Binds `args`; the values must outlive the statement's run (they are not
// copied).
DbStatus bindArgs(sqlite3* db, sqlite3_stmt* stmt, const std::vector<const SqlValue*>& args) {
  // SQLite would run a statement with unbound parameters and read them as NULL, so a wrong count
  // is reported before anything is bound.
  const int wanted = sqlite3_bind_parameter_count(stmt);
  if (wanted != static_cast<int>(args.size())) {
    return DbStatus::failure("statement wants " + std::to_string(wanted) + " parameters, given " +
                             std::to_string(args.size()));
  }
  // Parameters are numbered from 1 and the arguments from 0, hence i + 1 in the calls below.
  for (int i = 0; i < wanted; ++i) {
    const auto& v = args[static_cast<std::size_t>(i)]->variant();
    int brc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(v)) {
      brc = sqlite3_bind_null(stmt, i + 1);
    } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
      brc = sqlite3_bind_int64(stmt, i + 1, *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      brc = sqlite3_bind_double(stmt, i + 1, *d);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      brc = sqlite3_bind_text64(stmt, i + 1, s->data(), s->size(), SQLITE_STATIC, SQLITE_UTF8);
    } else if (const auto* b = std::get_if<SqlValue::Blob>(&v)) {
      brc = sqlite3_bind_blob64(stmt, i + 1, b->data(), b->size(), SQLITE_STATIC);
    }
    if (brc != SQLITE_OK) return DbStatus::failure(errorText(db));
  }
  return DbStatus::success();
}

// The result points into `values`, which must neither be resized nor destroyed while the pointers
// are in use.
std::vector<const SqlValue*> pointers(const std::vector<SqlValue>& values) {
  std::vector<const SqlValue*> out;
  out.reserve(values.size());
  for (const SqlValue& v : values) out.push_back(&v);
  return out;
}

// Reads the column by its stored type, so SQLite converts nothing. The value is copied out,
// because SQLite's pointers last only until the next step, reset or finalize.
SqlValue columnValue(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return SqlValue(static_cast<long long>(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
      return SqlValue(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
      // The text is fetched before its length: the byte count then belongs to the UTF-8 form just
      // returned. Using the count instead of the terminator keeps embedded zero bytes.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      const int n = sqlite3_column_bytes(stmt, i);
      return SqlValue(std::string(p ? p : "", p ? static_cast<std::size_t>(n) : 0));
    }
    case SQLITE_BLOB: {
      // SQLite returns a null pointer for a blob of length zero; the range is then empty and the
      // result is an empty blob, not NULL.
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
      const int n = sqlite3_column_bytes(stmt, i);
      return SqlValue(SqlValue::Blob(p, p + (p ? n : 0)));
    }
    default:
      return SqlValue();
  }
}

// Runs a prepared statement to its end, collecting rows when asked.
DbStatus run(sqlite3* db, sqlite3_stmt* stmt, std::vector<SqlRow>* rows) {
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return DbStatus::success();
    if (rc != SQLITE_ROW) return DbStatus::failure(errorText(db));
    // Without a row vector the rows are stepped over and dropped, but the statement still runs to
    // its end, so all its effects take place.
    if (!rows) continue;
    // Counted after the step: a kept statement is compiled again there when
    // the schema changed since.
    const int columns = sqlite3_column_count(stmt);
    SqlRow row;
    // set() replaces by name, so two result columns with the same name collapse into one entry
    // holding the later value. Joins that need both must give them different aliases.
    for (int i = 0; i < columns; ++i) {
      const char* name = sqlite3_column_name(stmt, i);
      row.set(name ? name : "", columnValue(stmt, i));
    }
    rows->push_back(std::move(row));
  }
}

// The condition goes into the SQL as it is, so its values have to be "?" parameters. An empty
// condition selects every row, for update() and remove() as well.
void appendWhere(std::string& sql, std::string_view where) {
  if (!where.empty()) {
    sql += " WHERE ";
    sql += where;
  }
}

}  // namespace

// ---------------------------------------------------------------- statements

// Compiled statements by their text. An entry in use is not handed out again
// (a second user compiles its own).
struct SqliteDatabase::StatementCache {
  // A limit on kept texts, applied when a new one is added. It can be exceeded while all the
  // entries are in use, since those are not evicted.
  static constexpr std::size_t kMaxEntries = 64;
  struct Entry {
    Statement stmt;
    // Set while a lease holds the statement. It keeps a second user from rebinding a running
    // statement and keeps eviction from finalizing it.
    bool inUse = false;
  };
  std::unordered_map<std::string, Entry> entries;
};

// One use of a statement: resets it and unbinds its values when done.
class SqliteDatabase::StatementLease {
 public:
  StatementLease() = default;
  // Two forms exist. A cached statement comes with its inUse flag and an empty `owned`; a private
  // one comes with a null flag and is owned by the lease.
  StatementLease(sqlite3_stmt* stmt, bool* inUse, Statement owned)
      : stmt_(stmt), inUse_(inUse), owned_(std::move(owned)) {}
  // The source is emptied so that its destructor does not reset the statement or clear the flag
  // while the new lease is using them.
  StatementLease(StatementLease&& o) noexcept
      : stmt_(std::exchange(o.stmt_, nullptr)), inUse_(std::exchange(o.inUse_, nullptr)),
        owned_(std::move(o.owned_)) {}
  StatementLease& operator=(StatementLease&& o) noexcept {
    if (this != &o) {
      // Whatever this lease held is given back first, otherwise its cache entry would stay marked
      // as in use.
      release();
      stmt_ = std::exchange(o.stmt_, nullptr);
      inUse_ = std::exchange(o.inUse_, nullptr);
      owned_ = std::move(o.owned_);
    }
    return *this;
  }
  ~StatementLease() { release(); }

  sqlite3_stmt* get() const { return stmt_; }

 private:
  void release() {
    // A cached statement is reset so that it can run again and holds no lock after a run that
    // stopped early. Its bindings are cleared because they point at caller memory that may soon be
    // gone. A private statement needs neither, as it is finalized below.
    if (stmt_ && !owned_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
    if (inUse_) *inUse_ = false;
    stmt_ = nullptr;
    inUse_ = nullptr;
    owned_.reset();
  }

  sqlite3_stmt* stmt_ = nullptr;
  bool* inUse_ = nullptr;
  Statement owned_;
};

// Has three outcomes: reuse a free cached statement, compile and keep a new one, or compile a
// private one when the cached one is busy. The lease exists before the values are bound, so a
// failed bind gives the statement back on return.
DbResult<SqliteDatabase::StatementLease> SqliteDatabase::statement(
    std::string_view sql, const std::vector<const SqlValue*>& args) {
  using R = DbResult<StatementLease>;
  if (!cache_) cache_ = std::make_unique<StatementCache>();
  auto& entries = cache_->entries;
  StatementLease lease;
  auto it = entries.find(std::string(sql));
  if (it != entries.end() && !it->second.inUse) {
    it->second.inUse = true;
    lease = StatementLease(it->second.stmt.get(), &it->second.inUse, nullptr);
  } else {
    auto compiled = compile(handle_, sql);
    if (!compiled.ok) return R::failure(compiled.error);
    if (it == entries.end()) {
      // At the limit all idle entries go at once, not just the oldest. With 64 entries of which
      // one is in use, 63 are finalized and the new text becomes the second entry.
      if (entries.size() >= StatementCache::kMaxEntries) {
        for (auto e = entries.begin(); e != entries.end();) {
          e = e->second.inUse ? std::next(e) : entries.erase(e);
        }
      }
      // The lease keeps a pointer to this entry's flag. That is sound because unordered_map does
      // not move its elements when it grows.
      auto& entry = entries[std::string(sql)];
      entry.stmt = std::move(compiled.value);
      entry.inUse = true;
      lease = StatementLease(entry.stmt.get(), &entry.inUse, nullptr);
    } else {
      // The raw pointer is taken on its own line because the order in which arguments are
      // evaluated is unspecified: the move could otherwise empty compiled.value before get() read
      // it.
      sqlite3_stmt* raw = compiled.value.get();
      lease = StatementLease(raw, nullptr, std::move(compiled.value));
    }
  }
  if (DbStatus b = bindArgs(handle_, lease.get(), args); !b.ok) return R::failure(b.error);
  return R::success(std::move(lease));
}

// ---------------------------------------------------------------- database

SqliteDatabase::SqliteDatabase(std::string path, sqlite3* handle)
    : path_(std::move(path)), handle_(handle), cache_(std::make_unique<StatementCache>()) {}

SqliteDatabase::~SqliteDatabase() { close(); }

DbStatus SqliteDatabase::closedError() const { return DbStatus::failure("database is closed"); }

DbResult<std::shared_ptr<SqliteDatabase>> SqliteDatabase::open(const std::string& path,
                                                               const SqlOpenOptions& options) {
  using R = DbResult<std::shared_ptr<SqliteDatabase>>;
  Registry& reg = registry();
  {
    // The lock covers only the lookup. An entry whose object is gone or already closed is dropped,
    // and the path is opened afresh.
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.open.find(path);
    if (it != reg.open.end()) {
      if (auto existing = it->second.lock(); existing && existing->isOpen()) {
        return R::success(existing);
      }
      reg.open.erase(it);
    }
  }
  // The callbacks run without the registry lock: they use the database.
  auto opened = openNew(path, options);
  if (!opened.ok) return opened;
  // The lock is declared after `opened`, so it is released first. That matters when another open
  // won the race: dropping our object runs close(), which takes this same mutex.
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto& slot = reg.open[path];
  if (auto existing = slot.lock(); existing && existing->isOpen()) {
    return R::success(existing);  // opened meanwhile elsewhere; ours closes when dropped
  }
  slot = opened.value;
  return opened;
}

DbResult<std::shared_ptr<SqliteDatabase>> SqliteDatabase::openNew(const std::string& path,
                                                                  const SqlOpenOptions& options) {
  using R = DbResult<std::shared_ptr<SqliteDatabase>>;
  // Version 0 is what SQLite reports for a file that never had one set, and migrate() reads it as
  // "not created yet", so it cannot be a wanted version.
  if (options.version < 1) return R::failure("schema version must be 1 or more");
  // Missing folders and a new file are owner-only, whatever the umask; what
  // exists keeps its mode. SQLite creates the file with a mode of its own
  // and gives its side files (-journal, -wal, -shm) the mode of the file,
  // so the file is created here first. A failure here is left to the open
  // below to report.
  const auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) PosixFileSystem().createDirs(parent.string());
  if (!path.empty() && path != ":memory:") {
    // O_EXCL makes this succeed only when the file is new, so the mode is never changed on an
    // existing one.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::fchmod(fd, 0600);
      ::close(fd);
    }
  }

  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                 nullptr);
  // SQLite usually hands back a handle even when the open fails. It carries the error text and
  // still has to be closed, in that order.
  if (rc != SQLITE_OK) {
    std::string text = errorText(raw);
    sqlite3_close_v2(raw);
    return R::failure(text);
  }
  // An unknown "name" stays an error instead of becoming a text literal.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  sqlite3_extended_result_codes(raw, 1);
  // Set before migrate(), whose write lock may have to wait for another connection.
  sqlite3_busy_timeout(raw, kBusyTimeoutMillis);

  // From here the object owns the handle. The constructor is private, so make_shared cannot be
  // used.
  std::shared_ptr<SqliteDatabase> db(new SqliteDatabase(path, raw));
  if (DbStatus s = db->migrate(options); !s.ok) {
    db->close();
    return R::failure(s.error);
  }
  return R::success(std::move(db));
}

DbStatus SqliteDatabase::migrate(const SqlOpenOptions& options) {
  // A newer file is left as it is (there is no downgrade).
  const auto current = [&options](int stored) { return stored >= options.version; };
  // This first read takes no write lock, so opening an up-to-date file does not wait for writers
  // on account of the migration.
  const int seen = version();
  if (seen < 0) return DbStatus::failure(errorText(handle_));
  if (current(seen)) return DbStatus::success();

  // The version is read again under the write lock: another connection may
  // have created or upgraded the file meanwhile, leaving nothing to do.
  if (DbStatus s = beginTransaction(); !s.ok) return s;
  // With 1 stored and 3 wanted, onUpgrade is called once with (1, 3) and has to cover every step
  // between. When the file has become current meanwhile, the result stays ok and the empty
  // transaction is committed. Without a matching callback the version is still recorded.
  const int stored = version();
  DbStatus result;
  if (stored < 0) {
    result = DbStatus::failure(errorText(handle_));
  } else if (!current(stored)) {
    if (stored == 0) {
      if (options.onCreate) result = options.onCreate(*this, options.version);
    } else if (options.onUpgrade) {
      result = options.onUpgrade(*this, stored, options.version);
    }
    if (result.ok) {
      // The version is an integer we format ourselves; PRAGMA takes no parameter.
      result = execute("PRAGMA user_version = " + std::to_string(options.version));
    }
  }
  if (result.ok) result = commit();
  if (!result.ok) {
    while (depth_ > 0) rollback();
  }
  return result;
}

DbStatus SqliteDatabase::checkReadable(const std::string& path) {
  std::error_code ec;
  // When existence cannot be determined, for example because a folder may not be searched, the
  // check goes on so that the open reports the reason.
  if (!std::filesystem::exists(path, ec) && !ec) return DbStatus::success();
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  if (rc == SQLITE_OK) {
    // Needed for the test below: SQLITE_READONLY_ROLLBACK is an extended code, and without this
    // the call would return plain SQLITE_READONLY.
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, kBusyTimeoutMillis);
    // Preparing parses the whole schema; the step reads its table.
    rc = sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  }
  DbStatus result;
  // A journal left by a writer that died is no failure: a read-only
  // connection may not roll it back, the store's read-write open does.
  if (rc != SQLITE_OK && rc != SQLITE_READONLY_ROLLBACK) {
    std::string text = errorText(raw);
    // SQLite's text alone can mislead ("disk I/O error" for a folder).
    if (const int error = raw ? sqlite3_system_errno(raw) : 0; error != 0) {
      text += std::string(" (") + std::strerror(error) + ")";
    }
    result = DbStatus::failure(std::move(text));
  }
  sqlite3_close_v2(raw);
  return result;
}

DbStatus SqliteDatabase::deleteDatabase(const std::string& path) {
  {
    // The instance is taken out under the lock but closed after it is released, because close()
    // locks the same mutex. Other owners keep their pointer, and their later operations fail as
    // closed.
    Registry& reg = registry();
    std::shared_ptr<SqliteDatabase> existing;
    {
      std::lock_guard<std::mutex> lock(reg.mutex);
      auto it = reg.open.find(path);
      if (it != reg.open.end()) {
        existing = it->second.lock();
        reg.open.erase(it);
      }
    }
    if (existing) existing->close();
  }
  // The side files go too: a journal left behind could be applied to a new database later created
  // at the same path.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    std::error_code ec;
    std::filesystem::remove(path + suffix, ec);
    if (ec) return DbStatus::failure("cannot delete " + path + suffix + ": " + ec.message());
  }
  return DbStatus::success();
}

void SqliteDatabase::close() {
  // Makes a second call harmless, including the destructor's after an explicit close.
  if (!handle_) return;
  // Kept statements are finalized first, since sqlite3_close_v2 puts off the real close while any
  // remain.
  if (cache_) cache_->entries.clear();
  sqlite3_close_v2(handle_);
  handle_ = nullptr;
  depth_ = 0;
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto it = reg.open.find(path_);
  if (it != reg.open.end()) {
    // During destruction the weak pointer has already expired, so `held` is null and the entry is
    // removed. When the entry belongs to another live object, as after a lost race in open(), it
    // stays.
    auto held = it->second.lock();
    if (!held || held.get() == this) reg.open.erase(it);
  }
}

// The -1 for failure stays distinct from 0, which is a valid answer for a new file.
int SqliteDatabase::version() {
  if (!handle_) return -1;
  auto rows = rawQuery("PRAGMA user_version");
  if (!rows.ok || rows.value.empty() || rows.value[0].empty()) return -1;
  auto v = rows.value[0].begin()->second.asInt();
  return v ? static_cast<int>(*v) : -1;
}

DbStatus SqliteDatabase::execute(std::string_view sql, const std::vector<SqlValue>& args) {
  if (!handle_) return closedError();
  // The temporary pointer vector may go after this line, since binding has already read it; the
  // values it points to live in `args` until the run is over.
  auto stmt = statement(sql, pointers(args));
  if (!stmt.ok) return stmt.status();
  return run(handle_, stmt.value.get(), nullptr);
}

DbResult<std::vector<SqlRow>> SqliteDatabase::rawQuery(std::string_view sql,
                                                       const std::vector<SqlValue>& args) {
  return rawQueryOf(sql, pointers(args));
}

DbResult<std::vector<SqlRow>> SqliteDatabase::rawQueryOf(std::string_view sql,
                                                         const std::vector<const SqlValue*>& args) {
  using R = DbResult<std::vector<SqlRow>>;
  if (!handle_) return R::failure(closedError().error);
  auto stmt = statement(sql, args);
  if (!stmt.ok) return R::failure(stmt.error);
  std::vector<SqlRow> rows;
  if (DbStatus s = run(handle_, stmt.value.get(), &rows); !s.ok) return R::failure(s.error);
  return R::success(std::move(rows));
}

DbResult<std::int64_t> SqliteDatabase::insert(std::string_view table, const SqlRow& values) {
  using R = DbResult<std::int64_t>;
  if (!handle_) return R::failure(closedError().error);
  std::string sql = "INSERT INTO " + sqlIdent(table);
  std::vector<const SqlValue*> args;
  args.reserve(values.size());
  // SQLite has no form with empty column and value lists, so a row without columns uses DEFAULT
  // VALUES.
  if (values.empty()) {
    sql += " DEFAULT VALUES";
  } else {
    std::string names, marks;
    for (const auto& [column, value] : values) {
      // `args` doubles as the first-column test. A row with a and b gives INSERT INTO "t" ("a",
      // "b") VALUES (?, ?), with the values pushed in the same order as the names.
      if (!args.empty()) {
        names += ", ";
        marks += ", ";
      }
      names += sqlIdent(column);
      marks += "?";
      args.push_back(&value);
    }
    sql += " (" + names + ") VALUES (" + marks + ")";
  }
  auto stmt = statement(sql, args);
  if (!stmt.ok) return R::failure(stmt.error);
  if (DbStatus s = run(handle_, stmt.value.get(), nullptr); !s.ok) return R::failure(s.error);
  // The last row id belongs to the connection and survives from earlier inserts, so without this
  // check an insert that a trigger suppressed would return an older row's id.
  if (sqlite3_changes(handle_) == 0) return R::success(0);
  return R::success(sqlite3_last_insert_rowid(handle_));
}

DbResult<std::int64_t> SqliteDatabase::update(std::string_view table, const SqlRow& values,
                                              std::string_view where,
                                              const std::vector<SqlValue>& whereArgs) {
  using R = DbResult<std::int64_t>;
  if (!handle_) return R::failure(closedError().error);
  // An UPDATE with an empty SET list is not valid SQL, so the case gets its own message.
  if (values.empty()) return R::failure("update without values");
  std::string sql = "UPDATE " + sqlIdent(table) + " SET ";
  std::vector<const SqlValue*> args;
  args.reserve(values.size() + whereArgs.size());
  for (const auto& [column, value] : values) {
    if (!args.empty()) sql += ", ";
    sql += sqlIdent(column) + " = ?";
    args.push_back(&value);
  }
  appendWhere(sql, where);
  // Parameters are numbered by their place in the text, so the condition's values follow the SET
  // values. For SET "a" = ?, "b" = ? WHERE "id" = ? the order is a, b, id.
  for (const SqlValue& v : whereArgs) args.push_back(&v);
  auto stmt = statement(sql, args);
  if (!stmt.ok) return R::failure(stmt.error);
  if (DbStatus s = run(handle_, stmt.value.get(), nullptr); !s.ok) return R::failure(s.error);
  return R::success(sqlite3_changes64(handle_));
}

// Only builds text; rawQuery() reports a closed database. Column names are quoted, so an
// expression such as count(*) would be taken as a column name and needs rawQuery() instead.
DbResult<std::vector<SqlRow>> SqliteDatabase::query(std::string_view table, const SqlQuery& q) {
  std::string sql = "SELECT ";
  if (q.columns.empty()) {
    sql += "*";
  } else {
    for (std::size_t i = 0; i < q.columns.size(); ++i) {
      if (i) sql += ", ";
      sql += sqlIdent(q.columns[i]);
    }
  }
  sql += " FROM " + sqlIdent(table);
  appendWhere(sql, q.where);
  for (std::size_t i = 0; i < q.orderBy.size(); ++i) {
    sql += i ? ", " : " ORDER BY ";
    sql += sqlIdent(q.orderBy[i].column);
    sql += q.orderBy[i].descending ? " DESC" : " ASC";
  }
  return rawQuery(sql, q.whereArgs);
}

DbResult<std::int64_t> SqliteDatabase::remove(std::string_view table, std::string_view where,
                                              const std::vector<SqlValue>& whereArgs) {
  using R = DbResult<std::int64_t>;
  if (!handle_) return R::failure(closedError().error);
  std::string sql = "DELETE FROM " + sqlIdent(table);
  appendWhere(sql, where);
  auto stmt = statement(sql, pointers(whereArgs));
  if (!stmt.ok) return R::failure(stmt.error);
  if (DbStatus s = run(handle_, stmt.value.get(), nullptr); !s.ok) return R::failure(s.error);
  return R::success(sqlite3_changes64(handle_));
}

// ---------------------------------------------------------------- transactions

namespace {
// Each nesting level has its own name, taken from the depth it creates: the second level is
// "pelko_2", and commit() and rollback() find it again from the current depth_.
std::string savepointName(int depth) { return sqlIdent("pelko_" + std::to_string(depth)); }
}  // namespace

DbStatus SqliteDatabase::beginTransaction() {
  if (!handle_) return closedError();
  // The outermost takes the write lock now, waiting for another connection's:
  // one that took it only at its first write, after reading, would get
  // SQLITE_BUSY at once whenever another connection had begun writing.
  DbStatus s = execute(depth_ == 0 ? std::string("BEGIN IMMEDIATE") : "SAVEPOINT " + savepointName(depth_ + 1));
  // Counted only on success, so a failed begin needs no matching rollback.
  if (s.ok) ++depth_;
  return s;
}

DbStatus SqliteDatabase::commit() {
  if (!handle_) return closedError();
  if (depth_ == 0) return DbStatus::failure("no transaction to commit");
  DbStatus s = execute(depth_ == 1 ? std::string("COMMIT") : "RELEASE " + savepointName(depth_));
  // After a failed commit, such as a lock timeout, the level still counts as open, so the caller
  // can try again or roll back.
  if (s.ok) --depth_;
  return s;
}

DbStatus SqliteDatabase::rollback() {
  if (!handle_) return closedError();
  if (depth_ == 0) return DbStatus::failure("no transaction to roll back");
  DbStatus s;
  if (depth_ == 1) {
    s = execute("ROLLBACK");
  } else {
    const std::string name = savepointName(depth_);
    // ROLLBACK TO undoes the changes but leaves the savepoint on SQLite's stack; RELEASE then
    // removes it. The first failure of the two is the one reported.
    s = execute("ROLLBACK TO " + name);
    if (DbStatus r = execute("RELEASE " + name); s.ok) s = r;
  }
  // Lowered even when the statement failed: SQLite may already have ended the transaction itself
  // after a serious error. It also guarantees that migrate()'s rollback loop ends.
  --depth_;
  return s;
}

DbStatus SqliteDatabase::transaction(const std::function<DbStatus(SqliteDatabase&)>& body) {
  SqlTransaction tx(*this);
  if (!tx.status().ok) return tx.status();
  DbStatus s = body(*this);
  // The body's own error is returned, not the outcome of the rollback. If the body throws, the
  // destructor of `tx` rolls back.
  if (!s.ok) {
    tx.rollback();
    return s;
  }
  return tx.commit();
}

SqlTransaction::SqlTransaction(SqliteDatabase& db) : db_(db), begin_(db.beginTransaction()) {
  open_ = begin_.ok;
}

// Rolls back the database's innermost level, not one remembered here, so nested scopes must end in
// the reverse order of their start. The database must outlive the scope.
SqlTransaction::~SqlTransaction() {
  if (open_) db_.rollback();
}

DbStatus SqlTransaction::commit() {
  if (!open_) return DbStatus::failure("no transaction to commit");
  // Cleared before the attempt, so the scope is finished whatever the result. Since a failed
  // commit leaves the level open, it is rolled back here, and the caller gets the commit's error.
  open_ = false;
  DbStatus s = db_.commit();
  if (!s.ok) db_.rollback();
  return s;
}

DbStatus SqlTransaction::rollback() {
  if (!open_) return DbStatus::failure("no transaction to roll back");
  open_ = false;
  return db_.rollback();
}

}  // namespace pelko
