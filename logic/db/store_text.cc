/*
 * Formats dates as text for the store, does calendar checks and arithmetic, and supports the
 * writing of one kind of data at a time. writeKind opens the database, runs the caller's body in a
 * transaction and hands it a log. Written lines wait in that log until the transaction succeeds,
 * while skipped lines go out at once and so survive a rollback. StoredDays spares the body
 * repeated queries for the days already present.
 */
#include "logic/db/store_text.h"

#include <cstdio>

#include "logic/db/db_manager.h"
#include "logic/tools/pelko_logs.h"

namespace pelko::store {

namespace {
// Pads 0 to 9 and passes other numbers through: 7 gives "07", 2024 gives "2024".
std::string pad2(int v) {
  if (v >= 0 && v < 10) return std::string{'0', static_cast<char>('0' + v)};
  return std::to_string(v);
}
}  // namespace

std::string dayText(int year, int month, int day) {
  return pad2(year) + "-" + pad2(month) + "-" + pad2(day);
}

std::string dayText(const LocalDateTime& t) { return dayText(t.year, t.month, t.day); }

std::string momentText(const LocalDateTime& t) {
  return dayText(t) + " " + pad2(t.hour) + ":" + pad2(t.minute) + ":" + pad2(t.second);
}

bool isValidMoment(const LocalDateTime& t) {
  if (t.month < 1 || t.month > 12 || t.day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
  // February gains a day in leap years: 2000 and 2024 have 29, 1900 has 28.
  const int days = kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
  return t.day <= days && t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 &&
         t.second >= 0 && t.second < 60;
}

LocalDateTime addSeconds(const LocalDateTime& t, std::int64_t seconds) {
  // Uses offset 0 in both directions, so no time zone or clock change enters the result.
  const std::int64_t at = fromLocal(t, 0) + seconds;
  return toLocal(at * 1000, 0);
}

void KindLog::skipped(const std::string& line) { PelkoLog::info(line); }

void KindLog::flush() {
  for (const auto& line : lines_) PelkoLog::info(line);
  lines_.clear();
}

DbResult<bool> StoredDays::contains(SqliteDatabase& db, const std::string& day) {
  if (!loaded_) {
    auto rows = db.query(table_, SqlQuery{{column_}, {}, {}, {}});
    if (!rows.ok) return DbResult<bool>::failure(rows.error);
    for (const SqlRow& row : rows.value) {
      if (const SqlValue* v = row.find(column_); v && v->isText()) {
        days_.insert(std::get<std::string>(v->variant()));
      }
    }
    // Set after a successful read, so a failed query is tried again at the next call.
    loaded_ = true;
  }
  return DbResult<bool>::success(days_.count(day) != 0);
}

DbStatus writeKind(const std::function<DbStatus(SqliteDatabase& db, KindLog& log)>& body) {
  auto opened = DBManager::instance().db();
  if (!opened.ok) return opened.status();
  KindLog log;
  DbStatus s = opened.value->transaction([&](SqliteDatabase& db) { return body(db, log); });
  if (s.ok) log.flush();
  return s;
}

}  // namespace pelko::store
