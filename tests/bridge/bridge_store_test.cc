// The stored-data requests over the channel, on the engine's real SQLite
// store: date ranges, the workouts, the delete, the envelope and its
// failures.
#include <gtest/gtest.h>

#include <algorithm>

#include "logic/db/db_manager.h"
#include "tests/bridge/bridge_rig.h"

namespace pelko::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Nothing is checked here, so a test can also pass a day such as 2024-02-30 through it.
Value range(const char* start, const char* end) { return Value(Value::List{Value(start), Value(end)}); }

// The tests start from the same rows of one user and one device. They read them through ask(), and
// change or break the tables behind the channel's back through execute().
class BridgeStore : public ::testing::Test {
 protected:
  // The rows are written inside onEngine() through the engine's own DBManager, so the requests
  // read the very tables filled here. The tests count on the ids that the insert order gives: the
  // activity row of 2024-05-03 has id 3, the workout of 2024-05-02 has id 1.
  void SetUp() override {
    rig.onEngine([&] {
      auto db = DBManager::instance().db();
      ASSERT_TRUE(db.ok);
      for (const char* day : {"2024-05-01", "2024-05-02", "2024-05-03"}) {
        SqlRow row{{"userID", SqlValue(1)}, {"deviceId", SqlValue(std::string("1"))},
                   {"creat_time", SqlValue(std::string(day))}, {"total_step", SqlValue(100)},
                   {"datas", SqlValue(std::string(R"([{"step_count":1}])"))}};
        ASSERT_TRUE(db.value->insert("ACTIVITY_DATA_HEAD", row).ok);
        SqlRow spo{{"userID", SqlValue(1)}, {"deviceId", SqlValue(std::string("1"))},
                   {"creat_time", SqlValue(std::string(day))}, {"min", SqlValue(95)},
                   {"datas", SqlValue(std::string(R"([{"offset":0,"value":97}])"))}};
        ASSERT_TRUE(db.value->insert("SPO_DATA_HEAD", spo).ok);
      }
      SqlRow hr{{"userID", SqlValue(1)}, {"deviceId", SqlValue(std::string("1"))},
                {"creat_time", SqlValue(std::string("2024-05-02"))}, {"offset_last", SqlValue(3)},
                {"hr_interval", SqlValue(std::string(R"([{"threshold":100,"minute":5}])"))},
                {"datas", SqlValue(std::string(R"([{"offset":1,"value":60}])"))}};
      ASSERT_TRUE(db.value->insert("HEART_RATE_DATA_HEAD", hr).ok);
      addWorkout(*db.value, "2024-05-02", "2024-05-02 08:00:00", 1, "[]");
      addWorkout(*db.value, "2024-05-03", "2024-05-03 07:00:00", 5, R"([{"latitude":1.5,"longitude":2.5}])");
      addWorkout(*db.value, "2024-05-03", "2024-05-03 18:00:00", 1, "[]");
    });
    rig.take();
  }

  static void addWorkout(SqliteDatabase& db, const char* day, const char* start, int type, const char* trail) {
    SqlRow row{{"userID", SqlValue(1)},
               {"deviceId", SqlValue(std::string("1"))},
               {"creatTime", SqlValue(std::string(day))},
               {"startTime", SqlValue(std::string(start))},
               {"endTime", SqlValue(std::string(start))},
               {"sportType", SqlValue(type)},
               {"hrValueItem", SqlValue(std::string("[80,90]"))},
               {"trailData", SqlValue(std::string(trail))}};
    ASSERT_TRUE(db.insert("SPORT_DATA_HEAD", row).ok);
  }

  // The one answer of a request (nullopt when none came).
  std::optional<Json> ask(const std::string& name, Value argument) {
    // Answers are looked up by request name, and a test may send one name many times, so those of
    // earlier requests are taken out first. Without this the count below would include them.
    rig.take();
    rig.request(name, std::move(argument));
    rig.advance(1s);
    const auto answers = rig.named(name);
    if (answers.empty()) return std::nullopt;
    EXPECT_EQ(answers.size(), 1u);
    return answers[0].json();
  }

  // The values come in the order the rows were sent, so a comparison checks the sorting too. The
  // column has to hold text in every row, as get<std::string>() throws on null.
  static std::vector<std::string> days(const Json& envelope, const char* column = "creat_time") {
    std::vector<std::string> out;
    for (const auto& row : envelope["data"]) out.push_back(row[column].get<std::string>());
    return out;
  }

  // An UPDATE whose WHERE matches no row succeeds too, so a passing check here does not show that
  // anything was changed; the tests see that from the answer.
  void execute(const std::string& sql) {
    rig.onEngine([&] { ASSERT_TRUE(DBManager::instance().db().value->execute(sql).ok); });
  }

  BridgeRig rig;
};

TEST_F(BridgeStore, DateRangesExcludeTheStartDayAndIncludeTheEndDay) {
  using V = std::vector<std::string>;
  struct Case {
    Value argument;
    V days;
  };
  // Only the day of a bound counts, taken in UTC when an offset is given. 2024-05-02T01:00+02:00
  // is 23:00 UTC on the 1st, so the 2nd is inside the range; 2024-05-02T23:30:00-05:00 is 04:30
  // UTC on the 3rd, so the end takes in the 3rd. A third list element, here 9, changes nothing for
  // these two requests.
  const Case cases[] = {
      {range("2024-05-01", "2024-05-03"), V{"2024-05-03", "2024-05-02"}},
      {range("2024-05-03", "2024-05-03"), V{}},
      {range("2024-05-01 23:30", "2024-05-03T00:10:00"), V{"2024-05-03", "2024-05-02"}},
      {range("2024-05-02", "2024-05-03"), V{"2024-05-03"}},
      // An offset that falls on the previous UTC day moves the start bound.
      {range("2024-05-02T01:00+02:00", "2024-05-03"), V{"2024-05-03", "2024-05-02"}},
      {range("2024-05-01", "2024-05-02T23:30:00-05:00"), V{"2024-05-03", "2024-05-02"}},
      {range("2023-01-01", "2023-12-31"), V{}},
      {Value(Value::List{Value("2024-05-01"), Value("2024-05-03"), Value(std::int32_t{9})}),
       V{"2024-05-03", "2024-05-02"}},
  };
  for (const auto& c : cases) {
    for (const char* name : {"getActivityNewTimeData", "getSpoNewTimeData"}) {
      const auto envelope = ask(name, c.argument);
      ASSERT_TRUE(envelope) << name << " " << channel::describe(c.argument);
      EXPECT_EQ((*envelope)["code"], 0);
      EXPECT_EQ((*envelope)["error"], "");
      EXPECT_EQ(days(*envelope), c.days) << name << " " << channel::describe(c.argument);
    }
  }
  const auto activity = ask("getActivityNewTimeData", range("2024-05-02", "2024-05-03"));
  ASSERT_TRUE(activity);
  // The row is compared as text, and ordered_json keeps the keys as they were sent, so the column
  // order is part of the check. Columns the set-up left out come as null instead of being dropped.
  EXPECT_EQ((*activity)["data"][0].dump(),
            R"({"id":3,"userID":1,"deviceId":"1","creat_time":"2024-05-03","offset_last":null,"total_step":100,)"
            R"("total_exercise_min":null,"total_activity_calories":null,"total_rest_calories":null,)"
            R"("total_distances":null,"total_stand_hour":null,"activity_item_count":null,"datas":[{"step_count":1}]})");
}

TEST_F(BridgeStore, ArgumentsThatAreNoDateRangeGiveNoAnswer) {
  const Value cases[] = {
      Value(""),
      Value(Value::List{Value("2024-05-01")}),
      Value(Value::List{Value("2024-05-01"), Value(std::int32_t{3})}),
      range("2024-05-01", "2024-02-30"),
      range("May 1", "2024-05-03"),
      Value(Value::Bytes{1, 2}),
  };
  for (const auto& argument : cases) {
    EXPECT_FALSE(ask("getHeartRateNewTimeData", argument)) << channel::describe(argument);
    EXPECT_FALSE(ask("getSportTimeData", argument)) << channel::describe(argument);
  }
  // Here the third element is the workout type and has to be an integer: the text "1" is refused,
  // while the integer 1 filters in the workout test below.
  EXPECT_FALSE(ask("getSportTimeData", Value(Value::List{Value("2024-05-01"), Value("2024-05-03"), Value("1")})));
  EXPECT_FALSE(ask("getSportDetails", Value("1")));
  EXPECT_FALSE(ask("delSportRecord", Value(1.0)));
}

TEST_F(BridgeStore, HeartRateDecodesDatasButKeepsTheIntervalsAsText) {
  const auto envelope = ask("getHeartRateNewTimeData", range("2024-05-01", "2024-05-03"));
  ASSERT_TRUE(envelope);
  ASSERT_EQ((*envelope)["data"].size(), 1u);
  const Json& row = (*envelope)["data"][0];
  EXPECT_TRUE(row["datas"].is_array());
  EXPECT_EQ(row["datas"][0]["value"], 60);
  ASSERT_TRUE(row["hr_interval"].is_string());
  EXPECT_EQ(row["hr_interval"], R"([{"threshold":100,"minute":5}])");
}

TEST_F(BridgeStore, WorkoutsByTypeByIdByRangeAndTheirDelete) {
  // Any argument that is no integer means every type; latest start first.
  for (const Value& argument : {Value(""), Value(std::int32_t{1000}), Value("5")}) {
    // The integer 1000 also selects every type, and the text "5" does not filter by type 5.
    const auto all = ask("getSportRecord", argument);
    ASSERT_TRUE(all) << channel::describe(argument);
    EXPECT_EQ(days(*all, "startTime"),
              (std::vector<std::string>{"2024-05-03 18:00:00", "2024-05-03 07:00:00", "2024-05-02 08:00:00"}));
  }
  const auto type5 = ask("getSportRecord", Value(std::int32_t{5}));
  ASSERT_TRUE(type5);
  ASSERT_EQ((*type5)["data"].size(), 1u);
  EXPECT_EQ((*type5)["data"][0]["trailData"].dump(), R"([{"latitude":1.5,"longitude":2.5}])");
  EXPECT_EQ((*type5)["data"][0]["hrValueItem"].dump(), "[80,90]");

  const auto one = ask("getSportDetails", Value(std::int32_t{1}));
  ASSERT_TRUE(one);
  EXPECT_EQ((*one)["code"], 0);
  EXPECT_TRUE((*one)["data"].is_object());
  EXPECT_EQ((*one)["data"]["trailData"].dump(), "[]");
  EXPECT_EQ((*one)["data"]["kmSpeedItem"], nullptr);
  EXPECT_EQ(ask("getSportDetails", Value(std::int32_t{99}))->dump(), R"({"code":0,"data":{},"error":""})");

  // The day range and the type apply together: the 07:00 workout of the 3rd lies inside the range
  // but is of type 5, so it is missing.
  const auto ranged = ask("getSportTimeData",
                          Value(Value::List{Value("2024-05-01"), Value("2024-05-03"), Value(std::int32_t{1})}));
  ASSERT_TRUE(ranged);
  EXPECT_EQ(days(*ranged, "startTime"), (std::vector<std::string>{"2024-05-03 18:00:00", "2024-05-02 08:00:00"}));

  // Deleting an unknown id answers just as a real delete does, so only the lookup at the end shows
  // that workout 1 is gone. The id may be a 32-bit or a 64-bit integer.
  EXPECT_EQ(ask("delSportRecord", Value(std::int32_t{99}))->dump(), R"({"code":0,"data":{},"error":""})");
  EXPECT_EQ(ask("delSportRecord", Value(std::int64_t{1}))->dump(), R"({"code":0,"data":{},"error":""})");
  EXPECT_EQ(ask("getSportDetails", Value(std::int32_t{1}))->dump(), R"({"code":0,"data":{},"error":""})");
}

TEST_F(BridgeStore, BadTextAndBadJsonInTheStoreKeepTheRowAndTheAnswer) {
  // The bytes are '1', 0xFF and '2'. 0xFF never occurs in UTF-8, and the answer carries U+FFFD (EF
  // BF BD) in its place.
  execute("UPDATE ACTIVITY_DATA_HEAD SET deviceId = CAST(x'31ff32' AS TEXT) WHERE creat_time = '2024-05-03'");
  execute("UPDATE ACTIVITY_DATA_HEAD SET datas = '[{\"step_count\":' WHERE creat_time = '2024-05-02'");
  const auto envelope = ask("getActivityNewTimeData", range("2024-05-01", "2024-05-03"));
  ASSERT_TRUE(envelope);
  ASSERT_EQ((*envelope)["data"].size(), 2u);
  // Newest first, so row 0 is the 3rd with the bad text and row 1 the 2nd with the cut-off JSON.
  // The literal is split before the 2 because a hex escape takes all the hex digits that follow
  // it.
  EXPECT_EQ((*envelope)["data"][0]["deviceId"], "1\xEF\xBF\xBD" "2");
  EXPECT_EQ((*envelope)["data"][1]["datas"], R"([{"step_count":)");
  EXPECT_TRUE((*envelope)["data"][0]["datas"].is_array());
}

// A stored JSON column is sent as JSON only while its answer nests at most
// as deep as the facade reads (3 levels around a column of a rows answer, 2
// around one of a single-row answer), and past that as its text, as one that
// is no JSON: a damaged store nested 100,000 deep is answered, not a stack
// overflow.
TEST_F(BridgeStore, AJsonColumnNestedTooDeepIsSentAsItsText) {
  const auto nested = [](int depth, const char* after) {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']') +
           after;
  };
  struct Column {
    const char* name;
    const char* table;
    const char* where;
    const char* request;
    Value argument;
    const char* after;  // what follows the column in the answer
  };
  // Three levels surround this column: the envelope, the data list and the row. 97 + 3 = 100 is
  // still sent as JSON, and 98 + 3 = 101 goes as text. 2024-05-02 is the last row of the answer
  // and datas its last column, so the end of the envelope follows it.
  const Column day{"datas", "ACTIVITY_DATA_HEAD", "creat_time = '2024-05-02'", "getActivityNewTimeData",
                   range("2024-05-01", "2024-05-03"), R"(}],"error":""})"};
  // Only the envelope and the row object surround this one, so the same limit of 100 allows one
  // level more: 98 + 2 passes, 99 + 2 does not.
  const Column workout{"trailData", "SPORT_DATA_HEAD", "id = 1", "getSportDetails", Value(std::int32_t{1}),
                       R"(,"miSpeedItem":)"};
  const struct {
    const char* name;
    // A reference, not a copy, because the loop tells the two columns apart by address.
    const Column& column;
    std::string stored;
    // A column sent as JSON loses the blank stored after it; one sent as text keeps it, within the
    // quotes that Json(...).dump() adds.
    std::string sent;  // the column as it is in the answer
  } cases[] = {
      {"a day 97 deep, as dump() writes it", day, nested(97, ""), nested(97, "")},
      {"a day 97 deep, with a blank after", day, nested(97, " "), nested(97, "")},
      {"a day 98 deep, as dump() writes it", day, nested(98, ""), Json(nested(98, "")).dump()},
      {"a day 98 deep, with a blank after", day, nested(98, " "), Json(nested(98, " ")).dump()},
      {"a day 100,000 deep, with a blank after", day, nested(100000, " "), Json(nested(100000, " ")).dump()},
      {"a workout 98 deep, with a blank after", workout, nested(98, " "), nested(98, "")},
      {"a workout 99 deep, as dump() writes it", workout, nested(99, ""), Json(nested(99, "")).dump()},
  };
  const auto textLines = [this](const char* column) {
    const auto log = rig.dayLog();
    return std::count_if(log.begin(), log.end(), [column](const std::string& l) {
      return l.find(std::string("存储的JSON列无法解析,按文本发送: ") + column) != std::string::npos;
    });
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Column& column = c.column;
    execute(std::string("UPDATE ") + column.table + " SET " + column.name + " = '" + c.stored + "' WHERE " +
            column.where);
    // The log keeps growing through the cases, so only the difference tells what this request
    // wrote.
    const auto linesBefore = textLines(column.name);
    rig.take();
    rig.request(column.request, column.argument);
    rig.advance(1s);
    const auto answers = rig.named(column.request);
    ASSERT_EQ(answers.size(), 1u);
    const std::string text = answers[0].text();
    // The next day's row as it always was.
    if (&column == &day) {
      EXPECT_NE(text.find(R"("datas":[{"step_count":1}]},{"id":)"), std::string::npos);
    }
    EXPECT_NE(text.find("\"" + std::string(column.name) + "\":" + c.sent + column.after), std::string::npos)
        << text.substr(0, 300);
    // A leading quote marks a column sent as text, which writes one log line; a column sent as
    // JSON writes none.
    EXPECT_EQ(textLines(column.name) - linesBefore, c.sent.front() == '"' ? 1 : 0);
  }
}

TEST_F(BridgeStore, AFailingStoreAnswersCodeMinusOneWithEmptyDataAndAShortError) {
  execute("DROP TABLE SPORT_DATA_HEAD");
  execute("DROP TABLE SLEEP_DATA_HEAD");
  const auto sleep = ask("getSleepNewTimeData", range("2024-05-01", "2024-05-03"));
  ASSERT_TRUE(sleep);
  // Requests for many rows keep data a list when they fail, and those for one row keep it an
  // object, so a caller finds the same type in both outcomes.
  EXPECT_EQ(sleep->dump(), R"({"code":-1,"data":[],"error":"store query failed"})");
  EXPECT_EQ(ask("getSportRecord", Value(""))->dump(), R"({"code":-1,"data":[],"error":"store query failed"})");
  EXPECT_EQ(ask("getSportTimeData",
                Value(Value::List{Value("2024-05-01"), Value("2024-05-03"), Value(std::int32_t{1000})}))
                ->dump(),
            R"({"code":-1,"data":[],"error":"store query failed"})");
  EXPECT_EQ(ask("getSportDetails", Value(std::int32_t{1}))->dump(),
            R"({"code":-1,"data":{},"error":"store query failed"})");
  // A failed delete has the code -1 but an empty error text, unlike the queries.
  EXPECT_EQ(ask("delSportRecord", Value(std::int32_t{1}))->dump(), R"({"code":-1,"data":{},"error":""})");
  // The store's own error text reaches the day log only.
  const auto log = rig.dayLog();
  for (const char* line : {"getSleepNewTimeData 查询失败", "删除运动记录失败"}) {
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [line](const std::string& l) { return l.find(line) != std::string::npos; }))
        << line;
  }
}

}  // namespace
}  // namespace pelko::testing
