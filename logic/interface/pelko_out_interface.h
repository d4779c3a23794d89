// The read side of the health store: stored days, sleep periods and workouts
// by date range, by sport type or by row id, and the delete of one workout.
//
// A result row holds every column of its table, `id` included, as stored
// (integers, texts, NULL); the JSON text columns (datas, hr_interval, the
// eight workout series) stay texts for the caller to decode.
//
// Date ranges: each bound is the date of the given moment followed by one
// blank ("2024-03-05 "), compared as text with the stored day, so a range
// holds the days after the start date up to and including the end date; the
// time of day plays no part. Results are ordered latest first.
//
// Every query writes the JSON text of its rows to the day log and completes
// on the loop as a later task; a database failure is a failed result. The
// rows are shared, not copied, with the day log, which writes their text in
// pieces when it writes the line and lets go of them then.
// delSportRecord answers true when the delete ran (whether or not the id
// existed) and false when it failed (the failure written to the day log).
// Called on the loop's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "logic/tools/completer_ext.h"
#include "platform/sqlite_database.h"
#include "platform/wall_clock.h"

namespace pelko {

class PelkoOutInterFace {
 public:
  PelkoOutInterFace() = delete;

  // The sport type that stands for every sport type.
  static constexpr std::int64_t kAllSportTypes = 1000;

  // The rows of one query, read-only; copies share them.
  class RowList {
   public:
    RowList() = default;
    explicit RowList(std::vector<SqlRow> rows)
        : rows_(std::make_shared<const std::vector<SqlRow>>(std::move(rows))) {}

    const std::vector<SqlRow>& list() const { return rows_ ? *rows_ : none(); }
    operator const std::vector<SqlRow>&() const { return list(); }
    std::size_t size() const { return list().size(); }
    bool empty() const { return list().empty(); }
    std::vector<SqlRow>::const_iterator begin() const { return list().begin(); }
    std::vector<SqlRow>::const_iterator end() const { return list().end(); }
    const SqlRow& front() const { return list().front(); }
    const SqlRow& operator[](std::size_t i) const { return list()[i]; }

   private:
    static const std::vector<SqlRow>& none();
    std::shared_ptr<const std::vector<SqlRow>> rows_;
  };

  using Rows = DbResult<RowList>;

  static Future<Rows> getActivityNewTimeData(const LocalDateTime& start, const LocalDateTime& end);
  // Sleep periods by their get-up day.
  static Future<Rows> getSleepNewTimeData(const LocalDateTime& start, const LocalDateTime& end);
  static Future<Rows> getHeartRateNewTimeData(const LocalDateTime& start, const LocalDateTime& end);
  static Future<Rows> getStressNewTimeData(const LocalDateTime& start, const LocalDateTime& end);
  static Future<Rows> getNoiseNewTimeData(const LocalDateTime& start, const LocalDateTime& end);
  // Blood-oxygen days.
  static Future<Rows> getSpoNewTimeData(const LocalDateTime& start, const LocalDateTime& end);
  // Workouts by their day and, unless kAllSportTypes, their sport type; latest start first.
  static Future<Rows> getSportTimeData(const LocalDateTime& start, const LocalDateTime& end,
                                       std::int64_t sportType);
  static Future<Rows> getSportRecord(std::int64_t sportType);
  // The workout with that id, or an empty row.
  static Future<DbResult<SqlRow>> getSportDetails(std::int64_t id);
  static Future<bool> delSportRecord(std::int64_t id);

  // The text bound of a range query: "YYYY-MM-DD " of the moment.
  static std::string dateBound(const LocalDateTime& moment);
};

}  // namespace pelko
