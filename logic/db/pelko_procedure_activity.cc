// Activity, sleep and workouts.
#include <utility>

#include "logic/db/json_text.h"
#include "logic/db/pelko_procedure.h"
#include "logic/db/store_text.h"

namespace pelko {

namespace {

// Groups records by the head that precedes them (records before the first
// head belong to the first head). `isHead(record)` tells the heads.
template <class Record, class IsHead>
std::vector<std::pair<const Record*, std::vector<const Record*>>> groupByHead(
    const std::vector<Record>& records, IsHead isHead) {
  // The groups hold pointers into `records`, so the caller's vector must stay alive and unchanged
  // while they are used. Without any head the result is empty and the records collected in
  // `leading` are dropped with it.
  std::vector<std::pair<const Record*, std::vector<const Record*>>> groups;
  std::vector<const Record*> leading;
  for (const auto& record : records) {
    if (isHead(record)) {
      // The test for an empty list runs before the new group is added, so just the first head
      // takes over the leading records. For the input item a, head H1, item b, head H2 the groups
      // are H1 with a and b, and H2 with nothing.
      groups.emplace_back(&record, groups.empty() ? std::move(leading)
                                                  : std::vector<const Record*>{});
    } else {
      (groups.empty() ? leading : groups.back().second).push_back(&record);
    }
  }
  return groups;
}

// The local moment of a sleep or workout record's time.
template <class Kind>
LocalDateTime momentOf(const RecordTime<Kind>& t) {
  // The fields are copied as they come, without a range check. Callers must pass the result
  // through isValidMoment before they calculate with it or store it.
  LocalDateTime m;
  m.year = t.year;
  m.month = t.month;
  m.day = t.day;
  m.hour = t.hour;
  m.minute = t.minute;
  m.second = t.second;
  return m;
}

// ------------------------------------------------------------- activity

DbStatus writeActivityDay(SqliteDatabase& db, const SqlRow& row, store::StoredDays& storedDays,
                          store::KindLog& log) {
  // The day text inside the row is also the key of the row, so lookup, update and insert all work
  // with the same text.
  const std::string day = row.get("creat_time").asText().value_or("");
  const std::string where = sqlIdent("creat_time") + " = ?";
  auto stored = storedDays.contains(db, day);
  if (!stored.ok) return stored.status();
  if (stored.value) {
    // The update writes the complete new row over the stored day. Nothing is added to the old
    // totals or to the old item list.
    if (auto r = db.update("ACTIVITY_DATA_HEAD", row, where, {day}); !r.ok) return r.status();
    log.written("更新成功");
  } else {
    if (auto r = db.insert("ACTIVITY_DATA_HEAD", row); !r.ok) return r.status();
    // Noting the new day lets a second head for the same day in this call find it as stored and
    // update the row instead of inserting another one.
    storedDays.add(day);
    log.written("插入成功");
  }
  return DbStatus::success();
}

// ------------------------------------------------------------- sleep

// The lowest id among the stored periods that the new one [s, u] overwrites:
// those falling asleep from `lower` to `upper`, containing s, containing u,
// or lying within [s, u] (text comparisons of moment texts). Each of the four
// tests is run on its own, bounded through the index of one of its two
// columns ("+" keeps the other column's index out of it); which column bounds
// a test is chosen by where the new period lies among the stored ones, so
// that a test reads about as many rows as lie on the new period's side of
// it. Either choice finds the same rows: the choice changes the cost only.
DbResult<std::optional<SqlValue>> overwrittenSleepPeriod(SqliteDatabase& db, const std::string& s,
                                                         const std::string& u, const std::string& lower,
                                                         const std::string& upper) {
  using R = DbResult<std::optional<SqlValue>>;
  static const std::string kTable = sqlIdent("SLEEP_DATA_HEAD");
  static const std::string fa = sqlIdent("fall_asleep_time");
  static const std::string gu = sqlIdent("get_up_time");
  // At most kProbe stored periods fall asleep at or after s: the new one is
  // among the latest, and the get-up and fall-asleep bounds that look forward
  // are the narrow ones; otherwise those that look back are.
  constexpr int kProbe = 64;
  // The inner LIMIT stops counting at 64 rows, so the probe stays cheap however large the table
  // is. With 10 periods at or after s it gives n = 10 and `late` is true; with 500 it gives n =
  // 64, which is not below kProbe, and `late` is false.
  static const std::string probe = "SELECT COUNT(*) AS n FROM (SELECT 1 FROM " + kTable + " WHERE " + fa +
                                   " >= ? LIMIT " + std::to_string(kProbe) + ")";
  auto later = db.rawQuery(probe, {s});
  if (!later.ok) return R::failure(later.error);
  // A missing count is taken as kProbe and so selects the backward form. That is harmless to the
  // result, as both forms find the same rows.
  const bool late = !later.value.empty() && later.value.front().get("n").asInt().value_or(kProbe) < kProbe;

  // Builds one statement from the four tests. With `forward` the containment tests are bounded by
  // get-up times at or after the given moment and the last test by fall-asleep times from s on;
  // without it they are bounded by fall-asleep times up to the moment and get-up times up to u.
  // The "+" must stay on exactly one column of each of these three tests, as it decides which
  // index can serve.
  auto lookup = [&](bool forward) {
    const std::string f = forward ? "+" + fa : fa;   // bounds looking back
    const std::string g = forward ? gu : "+" + gu;   // bounds looking forward
    const std::string f2 = forward ? fa : "+" + fa;  // within: s <= fa
    const std::string g2 = forward ? "+" + gu : gu;  // within: gu <= u
    const std::string from = "SELECT " + sqlIdent("id") + " FROM " + kTable + " WHERE ";
    // A stored period may pass several tests and then appears more than once in the UNION ALL; MIN
    // makes that harmless. For a new period from 23:00 to 07:00, a stored one from 23:30 to 06:30
    // passes both the first test (22:00 to 00:00) and the last one (within the new period).
    return "SELECT MIN(" + sqlIdent("id") + ") AS id FROM (" + from + fa + " >= ? AND " + fa + " <= ? UNION ALL " +
           from + f + " <= ? AND " + g + " >= ? UNION ALL " + from + f + " <= ? AND " + g + " >= ? UNION ALL " +
           from + f2 + " >= ? AND " + g2 + " <= ?)";
  };
  static const std::string forward = lookup(true);
  static const std::string back = lookup(false);
  // The eight values fill the question marks in text order: the window, s twice, u twice, then s
  // and u. Both forms keep this order, so one argument list serves either; a change to the tests
  // must keep the two in step.
  auto found = db.rawQuery(late ? forward : back, {lower, upper, s, s, u, u, s, u});
  if (!found.ok) return R::failure(found.error);
  if (found.value.empty()) return R::success(std::nullopt);
  SqlValue id = found.value.front().get("id");
  // MIN over no rows still returns one row, holding NULL. This is the usual sign that no stored
  // period is hit, and it must not be passed on as an id.
  if (id.isNull()) return R::success(std::nullopt);
  return R::success(std::move(id));
}

// `fallAsleep` must be the same moment as the row's fall_asleep_time, because the window is
// calculated from it while the other tests use the row's text. When several stored periods match,
// the one with the lowest id is overwritten and the others stay as they are.
DbStatus writeSleepPeriod(SqliteDatabase& db, const SqlRow& row, const LocalDateTime& fallAsleep,
                          store::KindLog& log) {
  const std::string s = row.get("fall_asleep_time").asText().value_or("");
  const std::string u = row.get("get_up_time").asText().value_or("");
  // The window reaches one hour to each side and may cross midnight: falling asleep at 23:30 gives
  // 22:30 to 00:30 of the next day. The bounds are compared as text, so moment texts must sort in
  // the order of time.
  const std::string lower = store::momentText(store::addSeconds(fallAsleep, -3600));
  const std::string upper = store::momentText(store::addSeconds(fallAsleep, 3600));
  auto stored = overwrittenSleepPeriod(db, s, u, lower, upper);
  if (!stored.ok) return stored.status();
  if (stored.value) {
    auto r = db.update("SLEEP_DATA_HEAD", row, sqlIdent("id") + " = ?", {*stored.value});
    if (!r.ok) return r.status();
    log.written("更新成功");
  } else {
    if (auto r = db.insert("SLEEP_DATA_HEAD", row); !r.ok) return r.status();
    log.written("插入成功");
  }
  return DbStatus::success();
}

// ------------------------------------------------------------- workouts

std::string intList(const SportData& record) {
  // The content decides the form, not the record's key: bytes and 16-bit words become a list, and
  // other content gives the empty list "[]". The size hints fit the longest entries, "255," with 4
  // characters and "65535," with 6.
  if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&record.data)) {
    store::JsonListText list(bytes->size() * 4);
    for (auto v : *bytes) list.add(v);
    return std::move(list).finish();
  }
  if (const auto* words = std::get_if<std::vector<std::uint16_t>>(&record.data)) {
    store::JsonListText list(words->size() * 6);
    for (auto v : *words) list.add(v);
    return std::move(list).finish();
  }
  return "[]";
}

std::string trailList(const SportData& record) {
  if (const auto* points = std::get_if<std::vector<TrailData>>(&record.data)) {
    // Of the 48 bytes reserved per point, 27 are the fixed text with its separator, which leaves
    // 21 for the two numbers. It is a hint; longer numbers just make the text grow.
    store::JsonListText list(points->size() * 48);
    for (const auto& p : *points) list.addRecord({{"latitude", p.latitude}, {"longitude", p.longitude}});
    return std::move(list).finish();
  }
  return "[]";
}

// Maps a series key to its column in SPORT_DATA_HEAD. A head or a value outside the enumeration
// gives null, and insertSportData then passes the record over. There is no default branch, so a
// compiler can warn when a new key has no case.
const char* seriesColumn(SyncSportKey key) {
  switch (key) {
    case SyncSportKey::hr: return "hrValueItem";
    case SyncSportKey::kmSpeed: return "kmSpeedItem";
    case SyncSportKey::step: return "stepFrequencyItem";
    case SyncSportKey::kmPace: return "kmPaceItem";
    case SyncSportKey::stepStride: return "stepStrideItem";
    case SyncSportKey::trailData: return "trailData";
    case SyncSportKey::imSpeed: return "miSpeedItem";
    case SyncSportKey::imPace: return "miPaceItem";
    case SyncSportKey::head: break;
  }
  return nullptr;
}

// These are the same eight columns that seriesColumn can return. A new series has to be added in
// both places, or its column is not preset in a workout without that series.
constexpr const char* kSeriesColumns[] = {"hrValueItem", "kmSpeedItem", "stepFrequencyItem",
                                          "kmPaceItem",  "stepStrideItem", "trailData",
                                          "miSpeedItem", "miPaceItem"};

SqlRow workoutRow(const SportHead& h, const LocalDateTime& start) {
  // The end is not sent but calculated: a start at 10:00:00 with durations 1800 ends at 10:30:00.
  // As the end is part of the row's identity in writeWorkout, the same start with another duration
  // counts as another workout.
  const LocalDateTime end = store::addSeconds(start, h.durations);
  SqlRow row{
      {"userID", 1},
      {"deviceId", "1"},
      {"creatTime", store::dayText(start)},
      {"startTime", store::momentText(start)},
      {"endTime", store::momentText(end)},
      {"sportType", h.type},
      {"isConnectApp", h.isConnectApp ? 1 : 0},
      {"sportStartType", h.sportStartType},
      {"durations", h.durations},
      {"goalType", h.sportGoalType},
      {"goalData", h.goalData},
      {"avgHrValue", h.avgHrValue},
      {"maxHrValue", h.maxHrValue},
      {"minHrValue", h.minHrValue},
      {"warmUpTime", h.warmUpTime},
      {"fatBurningTime", h.fatBurningTime},
      {"aerobicExerciseTime", h.aerobicExerciseTime},
      {"anaerobicExerciseTime", h.anaerobicExerciseTime},
      {"extremeExerciseTime", h.extremeExerciseTime},
      {"totalStep", h.totalStep},
      {"totalCalories", h.totalCalories},
      {"totalDistance", h.totalDistance},
      {"avgKmPace", h.avgKmPace},
      {"fastKmPace", h.fastKmPace},
      {"avgSpeed", h.avgSpeed},
      {"fastSpeed", h.fastSpeed},
      {"avgStepFrequency", h.avgStepFrequency},
      {"maxStepFrequency", h.maxStepFrequency},
      {"avgStepStride", h.avgStepStride},
      {"maxStepStride", h.maxStepStride},
      {"trainingEffect", h.trainingEffect},
      {"vozmax", h.vozMax},
      {"grade", h.grade},
      {"recoveryTime", h.recoveryTime},
      {"hrItemCount", h.hrItemCount},
      {"kmSpeedCount", h.kmSpeedCount},
      {"paceCount", h.paceCount},
      {"stepFrequencyCount", h.stepFrequencyCount},
      {"stepStrideCount", h.stepStrideCount},
  };
  // Each series starts as an empty list, and insertSportData fills those that arrive. On an update
  // this also clears lists stored earlier that the new sync does not bring.
  for (const char* column : kSeriesColumns) row.set(column, "[]");
  return row;
}

DbStatus writeWorkout(SqliteDatabase& db, const SqlRow& row, store::KindLog& log) {
  const std::string where = sqlIdent("creatTime") + " = ? AND " + sqlIdent("startTime") +
                            " = ? AND " + sqlIdent("endTime") + " = ?";
  // The three values are taken from the row itself, so the lookup and the update that follows use
  // exactly the texts that an insert would store.
  const std::vector<SqlValue> args{row.get("creatTime"), row.get("startTime"), row.get("endTime")};
  auto stored = db.query("SPORT_DATA_HEAD", SqlQuery{{"id"}, where, args, {}});
  if (!stored.ok) return stored.status();
  if (!stored.value.empty()) {
    if (auto r = db.update("SPORT_DATA_HEAD", row, where, args); !r.ok) return r.status();
    log.written("更新成功");
    return DbStatus::success();
  }
  auto inserted = db.insert("SPORT_DATA_HEAD", row);
  if (!inserted.ok) return inserted.status();
  if (inserted.value == 0) {
    log.written("插入失败");
    return db.insert("SPORT_DATA_HEAD", row).status();
  }
  log.written("插入成功");
  return DbStatus::success();
}

}  // namespace

// Each head and its item records become one day row. The work is finished before the method
// returns, so the lambda may refer to `records`, and the returned Future already holds the
// outcome.
Future<DbStatus> PelkoProcedure::insertActivityData(const std::vector<ActivityData>& records) {
  DbStatus s = store::writeKind([&](SqliteDatabase& db, store::KindLog& log) {
    // One instance serves all groups of the call, so that days inserted by earlier groups are
    // known to later ones.
    store::StoredDays storedDays("ACTIVITY_DATA_HEAD", "creat_time");
    auto groups = groupByHead(records, [](const ActivityData& r) {
      return r.key == SyncActivityKey::head;
    });
    for (const auto& [headRecord, items] : groups) {
      // A head key with other content discards the whole group, as its items have no day to belong
      // to.
      const auto* h = std::get_if<ActivityHead>(&headRecord->data);
      if (!h) {
        log.skipped("activity: record of another kind skipped");
        continue;
      }
      bool hasItems = false;
      std::size_t count = 0;
      for (const ActivityData* record : items) {
        if (const auto* values = std::get_if<std::vector<ActivityItem>>(&record->data)) count += values->size();
      }
      // About 130 bytes per item.
      store::JsonListText list(count * 130);
      for (const ActivityData* record : items) {
        if (record->key != SyncActivityKey::data) continue;
        const auto* values = std::get_if<std::vector<ActivityItem>>(&record->data);
        if (!values) {
          log.skipped("activity: record of another kind skipped");
          continue;
        }
        // Set for the record, not for its items: a day whose item record is empty, or whose items
        // are all left out below, is still stored, with "[]" as its list.
        hasItems = true;
        for (const auto& i : *values) {
          // Items with this value are left out of the list. The totals and activity_item_count
          // come from the head, so the stored count can be higher than the number of listed items.
          if (i.exerciseMin == 255) continue;
          list.addRecord({{"step_count", i.stepCount},
                          {"exercise_min", i.exerciseMin},
                          {"activity_calories", i.activityCalories},
                          {"rest_calories", i.restCalories},
                          {"distance", i.distance},
                          {"stand_time", i.standTime},
                          {"wear_time", i.wearTime}});
        }
      }
      if (!hasItems) continue;  // a head without its item record is no day
      std::int64_t standHours = 0;
      // Just entries equal to 1 count as an hour: 1, 1, 0, 2 gives 2.
      for (auto b : h->totalStandTime) standHours += b == 1 ? 1 : 0;
      SqlRow row{{"userID", 1},
                 {"deviceId", "1"},
                 {"creat_time", store::dayText(h->year, h->month, h->day)},
                 {"total_step", h->totalStep},
                 {"total_exercise_min", h->totalExerciseMin},
                 {"total_activity_calories", h->totalActivityCalories},
                 {"total_rest_calories", h->totalRestCalories},
                 {"total_distances", h->totalDistances},
                 {"total_stand_hour", standHours},
                 {"activity_item_count", h->activityItemCount},
                 {"datas", std::move(list).finish()}};
      // Leaving with the failed status makes the whole kind roll back, including days already
      // written in this call.
      if (DbStatus w = writeActivityDay(db, row, storedDays, log); !w.ok) return w;
    }
    return DbStatus::success();
  });
  return Future<DbStatus>::ready(std::move(s));
}

Future<DbStatus> PelkoProcedure::insertSleepData(const std::vector<SleepData>& records) {
  DbStatus s = store::writeKind([&](SqliteDatabase& db, store::KindLog& log) {
    auto groups = groupByHead(records, [](const SleepData& r) { return r.key == SyncSleepKey::head; });
    // The periods are written last first.
    for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
      const auto* h = std::get_if<SleepHead>(&g->first->data);
      if (!h) {
        log.skipped("sleep: record of another kind skipped");
        continue;
      }
      bool hasStages = false;
      std::size_t count = 0;
      for (const SleepData* record : g->second) {
        if (const auto* stages = std::get_if<std::vector<SleepItem>>(&record->data)) count += stages->size();
      }
      store::JsonListText list(count * 24);
      std::int64_t lastDuration = 0;
      for (const SleepData* record : g->second) {
        if (record->key != SyncSleepKey::data) continue;
        const auto* stages = std::get_if<std::vector<SleepItem>>(&record->data);
        if (!stages) {
          log.skipped("sleep: record of another kind skipped");
          continue;
        }
        hasStages = true;
        for (const auto& st : *stages) {
          list.addRecord({{"stage", st.stage}, {"duration", st.duration}});
          // Ends up as the duration of the last stage over all stage records of the period, stored
          // as offset_last: stages of 30, 45 and 20 give 20. Without any stage it stays 0.
          lastDuration = st.duration;
        }
      }
      if (!hasStages) continue;  // a head without its stage record is no period
      const LocalDateTime fall = momentOf(h->fallAsleepTime);
      const LocalDateTime up = momentOf(h->getUpTime);
      // The check comes before the row is built because writeSleepPeriod calculates its window
      // from the fall-asleep moment and compares the texts of both.
      if (!store::isValidMoment(fall) || !store::isValidMoment(up)) {
        log.skipped("sleep: period " + store::momentText(fall) + " to " + store::momentText(up) +
                    " is no valid date and time, not stored");
        continue;
      }
      // The period is filed under the day of getting up: asleep at 23:10 on the 4th and up at
      // 06:50 on the 5th belongs to the 5th.
      SqlRow row{{"userID", 1},
                 {"deviceId", "1"},
                 {"get_up_date", store::dayText(up)},
                 {"offset_last", lastDuration},
                 {"fall_asleep_time", store::momentText(fall)},
                 {"get_up_time", store::momentText(up)},
                 {"total_sleep_time_mins", h->totalSleepTimeMin},
                 {"wake_mins", h->wakeMin},
                 {"light_sleep_mins", h->lightSleepMin},
                 {"deep_sleep_mins", h->deepSleepMin},
                 {"rem_mins", h->remMin},
                 {"wake_count", h->wakeCount},
                 {"light_sleep_count", h->lightSleepCount},
                 {"deep_sleep_count", h->deepSleepCount},
                 {"rem_count", h->remCount},
                 {"sleep_score", h->sleepScore},
                 {"datas", std::move(list).finish()}};
      if (DbStatus w = writeSleepPeriod(db, row, fall, log); !w.ok) return w;
    }
    return DbStatus::success();
  });
  return Future<DbStatus>::ready(std::move(s));
}

Future<DbStatus> PelkoProcedure::insertSportData(const std::vector<SportData>& records) {
  DbStatus s = store::writeKind([&](SqliteDatabase& db, store::KindLog& log) {
    // At most one workout is open at a time: a head opens it, the series records after it fill its
    // columns, and the next head or the end of the input writes it. Unlike with groupByHead,
    // series records before the first head are dropped.
    std::optional<SqlRow> row;  // the workout being built
    for (const auto& record : records) {
      if (record.key == SyncSportKey::head) {
        const auto* h = std::get_if<SportHead>(&record.data);
        if (!h) {
          log.skipped("workout: record with an unknown key skipped");
          continue;
        }
        // The finished workout is written before the new head's start is checked, so an invalid
        // start does not cost the workout before it. The reset keeps the series of an invalid head
        // from landing in that earlier row.
        if (row) {
          if (DbStatus w = writeWorkout(db, *row, log); !w.ok) return w;
          row.reset();
        }
        const LocalDateTime start = momentOf(h->sportTime);
        if (!store::isValidMoment(start)) {
          log.skipped("workout: start " + store::momentText(start) +
                      " is no valid date and time, not stored");
          continue;  // its series records are dropped with it
        }
        row = workoutRow(*h, start);
        continue;
      }
      const char* column = seriesColumn(record.key);
      if (!column || !row) continue;
      // The list replaces the column's preset value and is not joined to it, so of two records
      // with the same key in one workout the later one stands.
      row->set(column, record.key == SyncSportKey::trailData ? trailList(record) : intList(record));
    }
    // No head follows the last workout, so it has to be written here.
    if (row) {
      if (DbStatus w = writeWorkout(db, *row, log); !w.ok) return w;
    }
    return DbStatus::success();
  });
  return Future<DbStatus>::ready(std::move(s));
}

}  // namespace pelko
