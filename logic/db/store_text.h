// The store's day and moment texts and the kind-level write helper the health
// procedures share.
//
// Days are "Y-MM-DD" and moments "Y-MM-DD HH:MM:SS": the year as its number,
// every part below 10 with a leading "0" (so a head of zeros gives "00-00-00").
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/sqlite_database.h"
#include "platform/wall_clock.h"

namespace pelko::store {

std::string dayText(int year, int month, int day);
std::string momentText(const LocalDateTime& t);
std::string dayText(const LocalDateTime& t);
// True for a real calendar date and time of day.
bool isValidMoment(const LocalDateTime& t);
// The moment `seconds` later (or earlier), in plain calendar arithmetic.
LocalDateTime addSeconds(const LocalDateTime& t, std::int64_t seconds);

// The day-log lines of one kind: what was written is logged once the kind has
// been committed; what was skipped is logged at once.
class KindLog {
 public:
  void written(std::string line) { lines_.push_back(std::move(line)); }
  void skipped(const std::string& line);
  void flush();

 private:
  std::vector<std::string> lines_;
};

// The days of one kind already in the store (the texts of its day column),
// read once when first asked and kept up to date with add() for the days
// written since, so a kind's write reads its table's days once. The day
// columns have text affinity: a stored day is a text or NULL, which no day
// equals. Lives within one transaction.
class StoredDays {
 public:
  StoredDays(std::string table, std::string column)
      : table_(std::move(table)), column_(std::move(column)) {}

  DbResult<bool> contains(SqliteDatabase& db, const std::string& day);
  void add(const std::string& day) { days_.insert(day); }

 private:
  std::string table_;
  std::string column_;
  bool loaded_ = false;
  std::unordered_set<std::string> days_;
};

// Runs `body` on the store's database inside one transaction: commits and logs
// when it succeeds; rolls the whole kind back when it fails and returns the
// database's error.
DbStatus writeKind(const std::function<DbStatus(SqliteDatabase& db, KindLog& log)>& body);

}  // namespace pelko::store
