/*
 * Answers queries for stored health and sport data by date range, sport type or row id, and
 * deletes sport records. The read methods build a condition with placeholders and pass it to
 * select, which runs it, logs the rows found and returns them or the database error. The range
 * methods share one way of turning dates into text bounds. The database work is done during the
 * call, so the futures returned are already complete.
 */
#include "logic/interface/pelko_out_interface.h"

#include <cstdio>

#include "logic/db/db_json.h"
#include "logic/db/db_manager.h"
#include "logic/tools/pelko_logs.h"

namespace pelko {

namespace {

using Rows = PelkoOutInterFace::Rows;

// The rows as one JSON text, written in pieces.
void writeRows(TextChunks& pieces, const PelkoOutInterFace::RowList& rows) {
  JsonWriter out(pieces.buffer());
  out.beginArray();
  // Spills after each row, so a long result does not have to build up in the buffer as one text.
  for (const SqlRow& row : rows) {
    write(out, row);
    pieces.spill();
  }
  out.endArray();
}

Rows select(const char* table, SqlQuery query) {
  auto opened = DBManager::instance().db();
  if (!opened.ok) return Rows::failure(opened.error);
  auto found = opened.value->query(table, query);
  if (!found.ok) return Rows::failure(found.error);
  PelkoOutInterFace::RowList rows(std::move(found.value));
  // The log producer captures its own copy of the list, which keeps it usable after the original
  // is moved into the result on the next line.
  PelkoLog::infoProduced([rows](TextChunks& pieces) { writeRows(pieces, rows); });
  return Rows::success(std::move(rows));
}

Future<Rows> byRange(const char* table, const char* column, const char* orderColumn,
                     const LocalDateTime& start, const LocalDateTime& end) {
  SqlQuery q;
  // Dates are compared as text, which follows calendar order because the parts run from year to
  // day with fixed widths. The two arguments must stay in the order of the placeholders.
  q.where = sqlIdent(column) + " >= ? AND " + sqlIdent(column) + " <= ?";
  q.whereArgs = {PelkoOutInterFace::dateBound(start), PelkoOutInterFace::dateBound(end)};
  q.orderBy = {{orderColumn, true}};
  return Future<Rows>::ready(select(table, std::move(q)));
}

}  // namespace

const std::vector<SqlRow>& PelkoOutInterFace::RowList::none() {
  // A function-local static lives until the program ends, so the returned reference stays valid
  // for callers that keep it.
  static const std::vector<SqlRow> none;
  return none;
}

std::string PelkoOutInterFace::dateBound(const LocalDateTime& m) {
  char buf[48];
  // The text ends in a space, which takes part in the comparison: "2024-05-01" sorts before
  // "2024-05-01 ", while "2024-05-01 08:00:00" sorts after it. Hours and smaller parts of the
  // argument are ignored. Three integers of at most 11 characters, two dashes and the space need
  // 36 bytes and a terminator, which fits the buffer.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d ", m.year, m.month, m.day);
  return buf;
}

Future<Rows> PelkoOutInterFace::getActivityNewTimeData(const LocalDateTime& start,
                                                       const LocalDateTime& end) {
  return byRange("ACTIVITY_DATA_HEAD", "creat_time", "creat_time", start, end);
}

Future<Rows> PelkoOutInterFace::getSleepNewTimeData(const LocalDateTime& start,
                                                    const LocalDateTime& end) {
  // Sleep is filed by the date of getting up, so a night that spans midnight is found under the
  // day it ended.
  return byRange("SLEEP_DATA_HEAD", "get_up_date", "get_up_date", start, end);
}

Future<Rows> PelkoOutInterFace::getHeartRateNewTimeData(const LocalDateTime& start,
                                                        const LocalDateTime& end) {
  return byRange("HEART_RATE_DATA_HEAD", "creat_time", "creat_time", start, end);
}

Future<Rows> PelkoOutInterFace::getStressNewTimeData(const LocalDateTime& start,
                                                     const LocalDateTime& end) {
  return byRange("STRESS_DATA_HEAD", "creat_time", "creat_time", start, end);
}

Future<Rows> PelkoOutInterFace::getNoiseNewTimeData(const LocalDateTime& start,
                                                    const LocalDateTime& end) {
  return byRange("NOISE_DATA_HEAD", "creat_time", "creat_time", start, end);
}

Future<Rows> PelkoOutInterFace::getSpoNewTimeData(const LocalDateTime& start,
                                                  const LocalDateTime& end) {
  return byRange("SPO_DATA_HEAD", "creat_time", "creat_time", start, end);
}

Future<Rows> PelkoOutInterFace::getSportTimeData(const LocalDateTime& start,
                                                 const LocalDateTime& end,
                                                 std::int64_t sportType) {
  SqlQuery q;
  // This table spells the column creatTime, unlike creat_time in the day tables. Rows are chosen
  // by it but ordered by startTime.
  q.where = sqlIdent("creatTime") + " >= ? AND " + sqlIdent("creatTime") + " <= ?";
  q.whereArgs = {dateBound(start), dateBound(end)};
  // The type condition and its argument are added together, after the two dates, so that
  // placeholders and arguments keep matching.
  if (sportType != kAllSportTypes) {
    q.where += " AND " + sqlIdent("sportType") + " = ?";
    q.whereArgs.emplace_back(static_cast<long long>(sportType));
  }
  q.orderBy = {{"startTime", true}};
  return Future<Rows>::ready(select("SPORT_DATA_HEAD", std::move(q)));
}

Future<Rows> PelkoOutInterFace::getSportRecord(std::int64_t sportType) {
  SqlQuery q;
  // For the value that stands for all types the condition stays empty, and the query covers the
  // whole table.
  if (sportType != kAllSportTypes) {
    q.where = sqlIdent("sportType") + " = ?";
    q.whereArgs = {static_cast<long long>(sportType)};
  }
  q.orderBy = {{"startTime", true}};
  return Future<Rows>::ready(select("SPORT_DATA_HEAD", std::move(q)));
}

Future<DbResult<SqlRow>> PelkoOutInterFace::getSportDetails(std::int64_t id) {
  using R = DbResult<SqlRow>;
  SqlQuery q;
  q.where = sqlIdent("id") + " = ?";
  q.whereArgs = {static_cast<long long>(id)};
  Rows rows = select("SPORT_DATA_HEAD", std::move(q));
  if (!rows.ok) return Future<R>::ready(R::failure(rows.error));
  // An unknown id is not an error: the result succeeds with an empty row, which the caller has to
  // check for.
  return Future<R>::ready(R::success(rows.value.empty() ? SqlRow{} : rows.value.front()));
}

Future<bool> PelkoOutInterFace::delSportRecord(std::int64_t id) {
  auto opened = DBManager::instance().db();
  if (!opened.ok) {
    PelkoLog::info("删除运动记录失败: " + opened.error);
    return Future<bool>::ready(false);
  }
  auto removed = opened.value->remove("SPORT_DATA_HEAD", sqlIdent("id") + " = ?",
                                      {static_cast<long long>(id)});
  if (!removed.ok) PelkoLog::info("删除运动记录失败: " + removed.error);
  // True means that the delete ran without a database error. It is also true when no row had this
  // id, as the number of removed rows is not looked at.
  return Future<bool>::ready(removed.ok);
}

}  // namespace pelko
