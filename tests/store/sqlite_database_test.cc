// The SQLite layer: single-instance opening, create/upgrade in one
// transaction, bound values and quoted names, transactions, file deletion.
#include "platform/sqlite_database.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "tests/store/store_test_util.h"

namespace pelko::test {
namespace {

// Opens a database file through the SQLite layer, works on it with the layer's calls and checks
// the result with them or over a raw connection that bypasses it. An open returns the instance
// already open on that path, or else compares the file's user_version with the wanted version and
// runs the create or upgrade callback. Tests that change the file from outside therefore let go of
// the instance or close it first. Failures come back as results, so most checks read ok before
// value.
class SqliteDatabaseTest : public StoreTest {
 protected:
  std::string path() const { return env.home().databasesDir() + "/t.db"; }

  // Gives a database with the table t, creating it if the file is new. It returns a value, so it
  // has to use EXPECT: an ASSERT compiles only in a function returning void.
  std::shared_ptr<SqliteDatabase> openPlain() {
    SqlOpenOptions o;
    o.version = 1;
    o.onCreate = [](SqliteDatabase& db, int) {
      return db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER)");
    };
    auto r = SqliteDatabase::open(path(), o);
    EXPECT_TRUE(r.ok) << r.error;
    return r.value;
  }
};

TEST_F(SqliteDatabaseTest, OpenRunsTheRightCallbackOnceAndRecordsTheVersion) {
  // The start value -1 is no version a file here can have, so a callback that did not run can be
  // told from one given 0.
  int creates = 0, upgrades = 0, from = -1;
  SqlOpenOptions o;
  o.version = 3;
  o.onCreate = [&](SqliteDatabase& db, int v) {
    ++creates;
    EXPECT_EQ(v, 3);
    return db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY)");
  };
  o.onUpgrade = [&](SqliteDatabase&, int old, int v) {
    ++upgrades;
    from = old;
    EXPECT_EQ(v, 3);
    return DbStatus::success();
  };
  {
    auto a = SqliteDatabase::open(path(), o);
    ASSERT_TRUE(a.ok);
    // The first instance is still held, so it is handed out again. Both pointers end with this
    // block, which is what lets the later opens look at the file anew.
    auto b = SqliteDatabase::open(path(), o);  // open path: same object, no callback
    EXPECT_EQ(a.value.get(), b.value.get());
    EXPECT_EQ(a.value->version(), 3);
  }
  EXPECT_EQ(creates, 1);
  { RawDb(path()).exec("PRAGMA user_version = 2"); }
  // The file now says 2 and the options say 3, so the upgrade callback runs with 2 and 3 and the
  // create callback does not.
  auto c = SqliteDatabase::open(path(), o);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(upgrades, 1);
  EXPECT_EQ(from, 2);
  EXPECT_EQ(c.value->version(), 3);
  // The pointer c lives on to the end of the test, so the instance is closed explicitly; otherwise
  // the next open would get it back without reading the changed version.
  c.value->close();
  // A newer file is opened as it is and keeps its version.
  { RawDb(path()).exec("PRAGMA user_version = 5"); }
  auto d = SqliteDatabase::open(path(), o);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.value->version(), 5);
  // One creation and one upgrade so far: the open of the file at version 5 ran neither callback.
  EXPECT_EQ(creates + upgrades, 2);
}

TEST_F(SqliteDatabaseTest, FailedCreationIsRolledBackAndTheOpenFails) {
  SqlOpenOptions o;
  o.version = 1;
  o.onCreate = [](SqliteDatabase& db, int) {
    EXPECT_TRUE(db.execute("CREATE TABLE a (id INTEGER PRIMARY KEY)").ok);
    // The first CREATE succeeded, so there is something to undo when the callback returns this
    // failure.
    return db.execute("CREATE TABLE a (id INTEGER PRIMARY KEY)");  // already exists
  };
  auto r = SqliteDatabase::open(path(), o);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("already exists"), std::string::npos) << r.error;
  RawDb raw(path());
  // 0 is what SQLite reports for a file whose version was not set. With no table left either, the
  // file is as it was before the callback ran.
  EXPECT_EQ(raw.one("PRAGMA user_version"), "0");
  EXPECT_EQ(raw.one("SELECT count(*) FROM sqlite_master"), "0");
}

TEST_F(SqliteDatabaseTest, InsertUpdateQueryRemove) {
  auto db = openPlain();
  auto first = db->insert("t", {{"name", "a"}, {"n", 1}});
  auto second = db->insert("t", {{"name", "b"}, {"n", 2}});
  ASSERT_TRUE(first.ok && second.ok);
  EXPECT_EQ(first.value, 1);
  EXPECT_EQ(second.value, 2);
  // Nothing inserted: the row id is 0.
  ASSERT_TRUE(db->execute("CREATE TRIGGER skip BEFORE INSERT ON t WHEN NEW.name = 'skip' "
                          "BEGIN SELECT RAISE(IGNORE); END")
                  .ok);
  auto skipped = db->insert("t", {{"name", "skip"}});
  ASSERT_TRUE(skipped.ok);
  // RAISE(IGNORE) drops the row without an error, and SQLite's last row id would still be the 2 of
  // the insert before. The 0 shows that the layer looks at whether a row went in.
  EXPECT_EQ(skipped.value, 0);

  auto changed = db->update("t", {{"n", 5}}, sqlIdent("name") + " = ?", {"b"});
  ASSERT_TRUE(changed.ok);
  EXPECT_EQ(changed.value, 1);
  // The parts are the columns, the condition, its values and the order, where true means
  // descending. After the update b has 5 and a has 1, so b comes first.
  auto rows = db->query("t", SqlQuery{{"name", "n"}, sqlIdent("n") + " >= ?", {1}, {{"n", true}}});
  ASSERT_TRUE(rows.ok);
  ASSERT_EQ(rows.value.size(), 2u);
  EXPECT_EQ(rows.value[0], (SqlRow{{"name", "b"}, {"n", 5}}));
  EXPECT_EQ(rows.value[1], (SqlRow{{"name", "a"}, {"n", 1}}));
  auto removed = db->remove("t", sqlIdent("id") + " = ?", {1});
  ASSERT_TRUE(removed.ok);
  EXPECT_EQ(removed.value, 1);
  EXPECT_EQ(db->query("t").value.size(), 1u);
  // Values of every kind come back as they were stored.
  ASSERT_TRUE(db->execute("CREATE TABLE v (a, b, c, d)").ok);
  // The columns of v have no declared type, so SQLite converts nothing on the way in. The blob
  // starts with a zero byte, which must not end it, and an empty optional is stored as null.
  ASSERT_TRUE(db->insert("v", {{"a", nullptr}, {"b", 2.5}, {"c", SqlValue::Blob{0, 255}},
                              {"d", std::optional<int>()}})
                  .ok);
  auto v = db->query("v").value.at(0);
  EXPECT_TRUE(v.get("a").isNull());
  EXPECT_TRUE(v.get("b").isReal());
  EXPECT_EQ(v.get("c"), SqlValue(SqlValue::Blob{0, 255}));
  EXPECT_TRUE(v.get("d").isNull());
}

TEST_F(SqliteDatabaseTest, ValuesAndNamesCannotChangeAStatement) {
  auto db = openPlain();
  const std::string evil = "x' OR '1'='1";
  ASSERT_TRUE(db->insert("t", {{"name", "a"}}).ok);
  ASSERT_TRUE(db->insert("t", {{"name", evil}}).ok);
  // The value is compared, never read as SQL.
  auto hit = db->query("t", SqlQuery{{}, sqlIdent("name") + " = ?", {evil}, {}});
  ASSERT_TRUE(hit.ok);
  ASSERT_EQ(hit.value.size(), 1u);
  EXPECT_EQ(hit.value[0].get("name"), SqlValue(evil));
  auto none = db->remove("t", sqlIdent("name") + " = ?", {"zzz' OR '1'='1"});
  ASSERT_TRUE(none.ok);
  EXPECT_EQ(none.value, 0);
  // Names are identifiers: an odd one is just a name, an unknown one an error
  // (never a text literal), and one text is one statement.
  ASSERT_TRUE(db->execute("CREATE TABLE " + sqlIdent("odd\" ; DROP TABLE t; --") + " (k TEXT)").ok);
  ASSERT_TRUE(db->insert("odd\" ; DROP TABLE t; --", {{"k", "v"}}).ok);
  EXPECT_EQ(db->query("t").value.size(), 2u);
  // SQLite can take an unknown name in double quotes for a text. The value is the same word on
  // purpose: read that way, the condition would be true for both rows instead of an error.
  EXPECT_FALSE(db->query("t", SqlQuery{{}, sqlIdent("nosuch") + " = ?", {"nosuch"}, {}}).ok);
  EXPECT_FALSE(db->update("t", {{evil, 1}}).ok);
  // The text is refused as a whole: the count at the end shows that not even its first statement
  // ran.
  EXPECT_FALSE(db->execute("DELETE FROM t; DROP TABLE t").ok);
  EXPECT_TRUE(db->execute("DELETE FROM t WHERE id = ?; -- trailing comment", {99}).ok);
  // SQLite itself would run this with null for the missing value and report success, so the layer
  // has to compare the counts.
  EXPECT_FALSE(db->execute("DELETE FROM t WHERE id = ?", {}).ok);  // a missing value
  EXPECT_EQ(db->query("t").value.size(), 2u);
}

TEST_F(SqliteDatabaseTest, TransactionsCommitRollBackAndNest) {
  auto db = openPlain();
  EXPECT_FALSE(db->transaction([](SqliteDatabase& d) {
                   EXPECT_TRUE(d.insert("t", {{"name", "gone"}}).ok);
                   return DbStatus::failure("stop");
                 }).ok);
  EXPECT_TRUE(db->query("t").value.empty());

  EXPECT_TRUE(db->transaction([](SqliteDatabase& d) {
                  EXPECT_TRUE(d.insert("t", {{"name", "outer"}}).ok);
                  // An inner failure undoes only the inner part.
                  EXPECT_FALSE(d.transaction([](SqliteDatabase& dd) {
                                  EXPECT_TRUE(dd.insert("t", {{"name", "inner"}}).ok);
                                  // The failure is handed to the outer callback, which decides
                                  // what becomes of the rest; it returns success here, so the row
                                  // named outer is committed.
                                  return DbStatus::failure("inner");
                                }).ok);
                  return DbStatus::success();
                }).ok);
  auto rows = db->query("t", SqlQuery{{"name"}, {}, {}, {}}).value;
  EXPECT_EQ(rows, (std::vector<SqlRow>{{{"name", "outer"}}}));

  {
    // The destructor rolls back what was not committed, so leaving the block by any way undoes the
    // insert.
    SqlTransaction tx(*db);
    ASSERT_TRUE(tx.status().ok);
    ASSERT_TRUE(db->insert("t", {{"name", "dropped"}}).ok);
  }  // no commit: rolled back
  EXPECT_EQ(db->query("t").value.size(), 1u);
  // The depth must be back at 0 after the nested, failed and abandoned transactions; a count left
  // over would make the next one look nested. With nothing open, commit is an error.
  EXPECT_EQ(db->transactionDepth(), 0);
  EXPECT_FALSE(db->commit().ok);
}

TEST_F(SqliteDatabaseTest, KeptStatementsTakeFreshValuesFailCleanlyAndFollowTheSchema) {
  auto db = openPlain();
  // The same insert many times: every run binds its own values.
  ASSERT_TRUE(db->transaction([](SqliteDatabase& d) {
                  for (int i = 0; i < 200; ++i) {
                    // The name has as many letters as the number in n, so the two columns check
                    // each other: a text left over from another run would show a length other than
                    // 150.
                    std::string name(static_cast<std::size_t>(i), 'x');
                    if (auto r = d.insert("t", SqlRow{{"name", name}, {"n", i}}); !r.ok) return r.status();
                  }
                  return DbStatus::success();
                }).ok);
  auto rows = db->rawQuery("SELECT length(name) AS l, n FROM t WHERE n = ?", {SqlValue(150)});
  ASSERT_TRUE(rows.ok);
  ASSERT_EQ(rows.value.size(), 1u);
  EXPECT_EQ(rows.value[0].get("l"), SqlValue(150));
  // A statement that failed is usable again.
  ASSERT_TRUE(db->execute("CREATE UNIQUE INDEX tn ON t (n)").ok);
  EXPECT_FALSE(db->insert("t", SqlRow{{"name", "dup"}, {"n", 1}}).ok);
  EXPECT_TRUE(db->insert("t", SqlRow{{"name", "new"}, {"n", 1000}}).ok);
  EXPECT_FALSE(db->execute("SELECT ?", {}).ok);  // wrong number of values
  EXPECT_TRUE(db->execute("SELECT ?", {SqlValue(1)}).ok);
  // A kept SELECT * sees a column added since.
  ASSERT_TRUE(db->query("t", SqlQuery{{}, sqlIdent("n") + " = ?", {SqlValue(3)}, {}}).ok);
  ASSERT_TRUE(db->execute("ALTER TABLE t ADD COLUMN extra TEXT").ok);
  auto after = db->query("t", SqlQuery{{}, sqlIdent("n") + " = ?", {SqlValue(3)}, {}});
  ASSERT_TRUE(after.ok);
  ASSERT_EQ(after.value.size(), 1u);
  EXPECT_TRUE(after.value[0].has("extra"));
  // Many distinct texts stay usable past the kept ones.
  for (int i = 0; i < 300; ++i) {
    auto r = db->rawQuery("SELECT " + std::to_string(i) + " AS v");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value[0].get("v"), SqlValue(i));
  }
  // Kept statements hold no transaction open: a rollback undoes, a commit keeps.
  ASSERT_TRUE(db->transaction([](SqliteDatabase& d) {
                  d.insert("t", SqlRow{{"name", "gone"}, {"n", 2000}});
                  return DbStatus::failure("undo");
                }).ok == false);
  EXPECT_TRUE(db->query("t", SqlQuery{{}, sqlIdent("n") + " = ?", {SqlValue(2000)}, {}}).value.empty());
  db->close();
  // A closed instance answers with a failure, so a holder that outlives the close gets an error to
  // handle.
  EXPECT_FALSE(db->insert("t", SqlRow{{"name", "closed"}}).ok);
}

TEST_F(SqliteDatabaseTest, DeleteDatabaseClosesTheOpenInstanceAndRemovesTheFile) {
  auto db = openPlain();
  ASSERT_TRUE(db->insert("t", {{"name", "a"}}).ok);
  // The pointer db is still held here. The deletion closes the shared instance rather than waiting
  // for its holders, and they find it closed.
  ASSERT_TRUE(SqliteDatabase::deleteDatabase(path()).ok);
  EXPECT_FALSE(db->isOpen());
  EXPECT_FALSE(db->insert("t", {{"name", "b"}}).ok);
  EXPECT_FALSE(std::filesystem::exists(path()));
  auto fresh = openPlain();
  // The closed instance must not be handed out again. The new one starts from a missing file, so
  // the create callback runs and the table is empty.
  EXPECT_NE(fresh.get(), db.get());
  EXPECT_TRUE(fresh->query("t").value.empty());
  // Deleting a file that is not there counts as done, so a caller needs no check beforehand.
  EXPECT_TRUE(SqliteDatabase::deleteDatabase(path() + ".missing").ok);
}

TEST_F(SqliteDatabaseTest, WhatTheOpenCreatesIsOwnerOnlyAndAnExistingFileKeepsItsMode) {
  // Gives the permission bits alone, without the file type, and 0 for a path that does not exist.
  const auto mode = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
  };
  // Nothing creates this folder before the open does, so its mode at the end is the one the open
  // gave it.
  const std::string folder = env.home().databasesDir() + "/new";
  const std::string kept = env.home().databasesDir() + "/kept.db";
  { std::ofstream create(kept); }
  ::chmod(kept.c_str(), 0640);
  struct Case {
    std::string path;
    unsigned fileMode;  // the file's, and so its journal's
  };
  for (const Case& c : {Case{folder + "/t.db", 0600u}, Case{kept, 0640u}}) {
    SCOPED_TRACE(c.path);
    // Under this mask a file made the ordinary way comes out as 0644 and a folder as 0755, so 0600
    // and 0700 must come from the layer. The mask belongs to the whole process and is put back
    // below.
    const mode_t previous = ::umask(022);
    SqlOpenOptions o;
    o.version = 1;
    o.onCreate = [](SqliteDatabase& db, int) { return db.execute("CREATE TABLE t (name TEXT)"); };
    auto opened = SqliteDatabase::open(c.path, o);
    ASSERT_TRUE(opened.ok) << opened.error;
    unsigned journal = 0;
    ASSERT_TRUE(opened.value->transaction([&](SqliteDatabase& d) {
                  DbStatus s = d.insert("t", {{"name", "a"}}).ok ? DbStatus::success() : DbStatus::failure("insert");
                  journal = mode(c.path + "-journal");  // the journal exists while the transaction runs
                  return s;
                }).ok);
    ::umask(previous);
    EXPECT_EQ(mode(c.path), c.fileMode);
    EXPECT_EQ(journal, c.fileMode);
    ASSERT_TRUE(SqliteDatabase::deleteDatabase(c.path).ok);
  }
  EXPECT_EQ(mode(folder), 0700u);
}

// Another connection that takes the file's lock (`begin`, then writes
// `statements`) and holds it until a helper thread commits a short while
// later.
class HeldLock {
 public:
  HeldLock(const std::string& path, const std::string& begin, const std::vector<std::string>& statements)
      : raw_(path) {
    raw_.exec("PRAGMA busy_timeout = 5000");  // its commit waits for readers that come and go
    raw_.exec(begin);
    for (const std::string& sql : statements) raw_.exec(sql);
    // From here on raw_ belongs to the thread. The constructor returns with the lock already
    // taken, so what the test does next meets it.
    release_ = std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      raw_.exec("COMMIT");
    });
  }
  // The join must come before the members go: the thread still needs raw_ for its commit, and
  // destroying a thread that was not joined ends the program.
  ~HeldLock() { release_.join(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  RawDb raw_;
  std::thread release_;
};

TEST_F(SqliteDatabaseTest, TheFirstOpenAndLaterUsesWaitForAnotherConnectionsLock) {
  const std::string table = "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER)";
  // Stays 0 if the open reads the version after its wait. Read before it, the version would still
  // be 0 and the callback would try to create a table that exists.
  int creates = 0;
  SqlOpenOptions o;
  o.version = 1;
  o.onCreate = [&](SqliteDatabase& db, int) {
    ++creates;
    return db.execute(table);
  };
  std::shared_ptr<SqliteDatabase> db;
  {
    // The other connection creates the new file meanwhile: the open finds
    // it made and runs no callback.
    HeldLock lock(path(), "BEGIN IMMEDIATE", {table, "PRAGMA user_version = 1"});
    auto opened = SqliteDatabase::open(path(), o);
    ASSERT_TRUE(opened.ok) << opened.error;
    db = opened.value;
  }
  EXPECT_EQ(creates, 0);
  EXPECT_EQ(db->version(), 1);
  {
    // A transaction that reads, then writes.
    HeldLock lock(path(), "BEGIN IMMEDIATE", {"INSERT INTO t (name) VALUES ('theirs')"});
    // The transaction has to wait before its read. If it read first and asked for the write lock
    // later, it would hold a read lock the other commit waits for, and SQLite would answer busy.
    DbStatus s = db->transaction([](SqliteDatabase& d) {
      auto rows = d.query("t");
      if (!rows.ok) return rows.status();
      // The number of rows read goes into n. The 1 expected below shows that the read already saw
      // the row committed by the other connection.
      return d.insert("t", {{"name", "ours"}, {"n", static_cast<int>(rows.value.size())}}).status();
    });
    EXPECT_TRUE(s.ok) << s.error;
  }
  {
    // A read while the other connection allows none.
    HeldLock lock(path(), "BEGIN EXCLUSIVE", {"INSERT INTO t (name) VALUES ('last')"});
    auto rows = db->query("t", SqlQuery{{"name", "n"}, {}, {}, {{"id", false}}});
    ASSERT_TRUE(rows.ok) << rows.error;
    EXPECT_EQ(rows.value, (std::vector<SqlRow>{{{"name", "theirs"}, {"n", nullptr}},
                                               {{"name", "ours"}, {"n", 1}},
                                               {{"name", "last"}, {"n", nullptr}}}));
  }
}

TEST_F(SqliteDatabaseTest, TheReadableCheckChangesNothingAndPassesAMissingFileAndOneToRollBack) {
  // Opening a missing file the usual way would create it, so the check has to see that it is
  // missing and still report success.
  EXPECT_TRUE(SqliteDatabase::checkReadable(path()).ok);
  EXPECT_FALSE(std::filesystem::exists(path()));
  // A writer's file and journal as they are when it dies mid-transaction:
  // copied while its transaction has written pages to the file.
  const std::string writer = env.home().databasesDir() + "/writer.db";
  {
    RawDb raw(writer);
    // With room for about one page, SQLite must write changed pages to the file before the commit.
    // The copied file then holds half a transaction, and its journal holds the pages needed to
    // undo it.
    raw.exec("PRAGMA cache_size = 1");
    raw.exec("CREATE TABLE t (a BLOB)");
    raw.exec("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 500) "
             "INSERT INTO t SELECT randomblob(100) FROM k");
    // The same version as in the open at the end, so that open has nothing to create or upgrade.
    raw.exec("PRAGMA user_version = 1");
    raw.exec("BEGIN");
    raw.exec("UPDATE t SET a = randomblob(100)");
    // Both files are copied while the transaction is open, since the rollback below restores the
    // one and removes the other.
    for (const char* suffix : {"", "-journal"}) {
      std::filesystem::copy_file(writer + suffix, path() + suffix);
    }
    raw.exec("ROLLBACK");
  }
  const auto bytes = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Taken before the check, because an ordinary read of a file with such a journal would roll it
  // back, changing the one and deleting the other.
  const std::string file = bytes(path()), journal = bytes(path() + "-journal");
  ASSERT_FALSE(journal.empty());
  DbStatus checked = SqliteDatabase::checkReadable(path());
  EXPECT_TRUE(checked.ok) << checked.error;
  EXPECT_EQ(bytes(path()), file);
  EXPECT_EQ(bytes(path() + "-journal"), journal);
  // The store's own open rolls the journal back.
  SqlOpenOptions o;
  o.version = 1;
  auto opened = SqliteDatabase::open(path(), o);
  ASSERT_TRUE(opened.ok) << opened.error;
  // All 500 rows can be read, so the half-written pages were undone. The journal is gone
  // afterwards, so the next open has nothing left to roll back.
  EXPECT_EQ(opened.value->query("t").value.size(), 500u);
  EXPECT_FALSE(std::filesystem::exists(path() + "-journal"));
}

}  // namespace
}  // namespace pelko::test
