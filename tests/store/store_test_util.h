// Shared pieces of the store tests: an engine on virtual time with a fresh
// home, waiting for store futures, raw sqlite3 access to the file and the day
// log's lines.
#pragma once

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logic/db/db_manager.h"
#include "logic/tools/completer_ext.h"
#include "logic/tools/pelko_logs.h"
#include "platform/engine_env.h"

namespace pelko::test {

class StoreTest : public ::testing::Test {
 protected:
  EngineEnv env;
  Runtime::Bind bind{&env.runtime()};

  std::string dbPath() const { return env.home().databasesDir() + "/pelko.db"; }

  template <class T>
  T await(const Future<T>& future) {
    bool done = false;
    T out{};
    future.then([&](const T& v) {
      out = v;
      done = true;
    });
    EXPECT_TRUE(env.loop().runUntil([&] { return done; }, std::chrono::seconds(5)));
    return out;
  }

  // Lines of today's day log, without their 19-character time stamp.
  std::vector<std::string> logLines() {
    env.loop().runUntilIdle();
    const LocalDateTime now = env.wallClock().local();
    const std::string path = env.home().documentsDir() + "/pelko/" +
                             PelkoLog::fileNameFor(now.year, now.month, now.day);
    std::vector<std::string> lines;
    auto text = env.files().readFile(path);
    if (!text) return lines;
    std::size_t start = 0;
    while (start < text->size()) {
      std::size_t end = text->find('\n', start);
      if (end == std::string::npos) end = text->size();
      std::string line = text->substr(start, end - start);
      lines.push_back(line.size() >= 19 ? line.substr(19) : line);
      start = end + 1;
    }
    return lines;
  }
};

// A raw connection to a database file, for building old files and checking
// what was written, independent of the code under test.
class RawDb {
 public:
  explicit RawDb(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "cannot open " << path;
  }
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (err ? err : "?");
    }
    sqlite3_free(err);
  }

  // Every row of a query, each column as its text ("NULL" for NULL), joined by '|'.
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i) row += "|";
        const unsigned char* t = sqlite3_column_text(stmt, i);
        row += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
      out.push_back(row);
    }
    sqlite3_finalize(stmt);
    return out;
  }

  std::string one(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() ? std::string("<none>") : r.front();
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace pelko::test
