// What the stored-data requests answer, byte for byte: a year of every kind
// synced from the simulated watch with a fixed seed, plus rows planted in the
// store with the odd contents a damaged or foreign file may hold, read back
// with every stored-data request. Each answer text and the day-log lines the
// read-back writes are pinned as size and digest, so speed work on the
// answers must leave every byte as it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "logic/db/db_manager.h"
#include "sim/health_data_generator.h"
#include "tests/bridge/bridge_rig.h"
#include "tests/support/store_dump.h"

namespace pelko::testing {
namespace {

using namespace std::chrono_literals;

Value range(const char* start, const char* end) { return Value(Value::List{Value(start), Value(end)}); }
Value sportRange(const char* start, const char* end, std::int32_t type) {
  return Value(Value::List{Value(start), Value(end), Value(type)});
}

// Rows whose JSON columns are not in the form the store writes (blanks, other
// number forms, escapes, duplicate keys, deep nesting, bad UTF-8, no JSON at
// all), whose other columns hold what no sync writes (bad UTF-8, characters
// to escape, reals, blobs, extremes, NULL), all dated in 2030, away from the
// synced year.
const char* const kOddRows[] = {
    // JSON columns of activity days.
    R"(INSERT INTO ACTIVITY_DATA_HEAD (userID, deviceId, creat_time, total_step, datas) VALUES
       (1, '1', '2030-01-02', 5, ' [ {"step_count" : 1 , "exercise_min":2} ] '),
       (1, '1', '2030-01-03', 5, '[1.0,1e2,-0,0,-1,12345678901234567890,123456789012345678,1234567890123456789,-9223372036854775808,9223372036854775807,18446744073709551615,18446744073709551616,3.14159,1E-7,0.1,-1.5e300,2.50,100.0,-0.0,5e-324]'),
       (1, '1', '2030-01-25', 5, '[1e400]'),
       (1, '1', '2030-01-04', 5, '["\u00e9\u4e2d\ud83d\ude00","a\"b\\c\/d\n\t\u0001\u001f\u007f","é中😀",""]'),
       (1, '1', '2030-01-05', 5, '{"a":1,"b":[true,false,null],"a":2}'),
       (1, '1', '2030-01-06', 5, '[{"step_count":'),
       (1, '1', '2030-01-07', 5, NULL),
       (1, '1', '2030-01-08', 5, '"just a text"'),
       (1, '1', '2030-01-09', 5, '42'),
       (1, '1', '2030-01-10', 5, ''),
       (1, '1', '2030-01-11', 5, '[1,2]  x'),
       (1, '1', '2030-01-12', 5, '[{},[],{"":0},[[]],{"k":{"k":{}}}]'),
       (1, '1', '2030-01-13', 5, '[1,]'),
       (1, '1', '2030-01-14', 5, '[01]'),
       (1, '1', '2030-01-15', 5, '{"a":1,"A":1,"b":{"a":1}}'),
       (1, '1', '2030-01-16', 5, '[nul]'),
       (1, '1', '2030-01-17', 5, '/* c */ [1]'))",
    "INSERT INTO ACTIVITY_DATA_HEAD (userID, deviceId, creat_time, datas) VALUES "
    "(1, '1', '2030-01-18', CAST(x'5b2261ff62225d' AS TEXT)),"   // ["a\xffb"]
    "(1, '1', '2030-01-19', CAST(x'5b22c0af225d' AS TEXT)),"     // an overlong form
    "(1, '1', '2030-01-20', CAST(x'5b22eda080225d' AS TEXT)),"   // a surrogate
    "(1, '1', '2030-01-21', CAST(x'5b2261ff' AS TEXT)),"         // bad UTF-8, no JSON
    "(1, '1', '2030-01-22', x'5b315d'),"                         // a blob
    "(1, '1', '2030-01-23', 7),"
    "(1, '1', '2030-01-24', 2.5)",
    // Other columns of activity days.
    "INSERT INTO ACTIVITY_DATA_HEAD (userID, deviceId, creat_time, offset_last, total_step, "
    "total_exercise_min, total_activity_calories, datas) VALUES "
    "(9223372036854775807, CAST(x'31ff32' AS TEXT), '2030-02-01', -9223372036854775808, 1.5, 1e300, "
    "x'00ff', '[]'),"
    "(-1, 'q\"b\\s/\n\r\t' || char(1) || char(127) || 'é中😀', '2030-02-02', 0.1, -0.0, 1e-300, "
    "'text in a number column', '[]'),"
    "(NULL, NULL, '2030-02-03', NULL, NULL, NULL, NULL, '[]')",
    // Deep nesting, balanced and not.
    "INSERT INTO ACTIVITY_DATA_HEAD (userID, deviceId, creat_time, datas) VALUES "
    "(1, '1', '2030-03-01', printf('%.*c1%.*c', 500, '[', 500, ']')),"
    "(1, '1', '2030-03-02', printf('%.*c', 3000, '[')),"
    "(1, '1', '2030-03-03', replace(printf('%.*c', 300, '@'), '@', '{\"k\":') || '0' || "
    "printf('%.*c', 300, '}'))",
    // Heart rate: "datas" decoded, "hr_interval" sent as its text.
    R"(INSERT INTO HEART_RATE_DATA_HEAD (userID, deviceId, creat_time, offset_last, hr_interval, datas) VALUES
       (1, '1', '2030-01-02', 3, ' [ {"threshold" : 1.0} ] ', ' [ {"offset":1 , "value":60} ] '),
       (1, '1', '2030-01-03', 3, 'not json', '[{"offset":1,"value":60},{"offset":2,"value":-0}]'))",
    // The other daily tables, one odd row each.
    R"(INSERT INTO SLEEP_DATA_HEAD (userID, deviceId, get_up_date, datas) VALUES
       (1, '1', '2030-01-02', '[{"stage":1,"duration":1e1}]'))",
    R"(INSERT INTO STRESS_DATA_HEAD (userID, deviceId, creat_time, datas) VALUES
       (1, '1', '2030-01-02', '[{"offset":1,"value":20} ]'))",
    R"(INSERT INTO NOISE_DATA_HEAD (userID, deviceId, creat_time, datas) VALUES
       (1, '1', '2030-01-02', '[{"offset":1,"value":"\u0041"}]'))",
    R"(INSERT INTO SPO_DATA_HEAD (userID, deviceId, creat_time, datas) VALUES
       (1, '1', '2030-01-02', '[{"offset":1,"value":97.0}]'))",
    // Workouts: the eight JSON columns with odd and broken contents.
    R"(INSERT INTO SPORT_DATA_HEAD (userID, deviceId, creatTime, startTime, endTime, sportType,
         hrValueItem, kmSpeedItem, stepFrequencyItem, kmPaceItem, stepStrideItem, trailData, miSpeedItem, miPaceItem)
       VALUES
       (1, '1', '2030-01-02', '2030-01-02 08:00:00', '2030-01-02 09:00:00', 77,
        '[80, 90]', '[1.5,2.25,1e2]', NULL, '[', '[]', '[{"latitude":31.2300,"longitude":121.47},{"latitude":-0.0,"longitude":1E+2}]',
        '[18446744073709551616]', '{"x":[1,{"y":null}]}'),
       (1, '1', '2030-01-03', '2030-01-03 08:00:00', '2030-01-03 09:00:00', 77,
        '[80,90]', '[]', '[1,2,3]', '[4,5]', '[6]', '[{"latitude":31,"longitude":121}]', '[7]', '[8]'))",
};

struct Ask {
  const char* name;
  Value argument;
  const char* pinned;  // size:digest of the answer text
};

class BridgeAnswerIdentity : public ::testing::Test {
 protected:
  static BridgeRigOptions yearOfData() {
    sim::GeneratorOptions o;
    o.days = 365;
    o.seed = 2026;
    BridgeRigOptions options;
    options.health = sim::generateHealthData(o);
    return options;
  }

  // The one answer text of a request; empty when none came.
  std::string ask(const char* name, const Value& argument) {
    rig.take();
    rig.request(name, argument);
    rig.advance(1s);
    const auto answers = rig.named(name);
    EXPECT_EQ(answers.size(), 1u) << name << " " << channel::describe(argument);
    return answers.empty() ? std::string() : answers[0].text();
  }

  BridgeRig rig{yearOfData()};
};

TEST_F(BridgeAnswerIdentity, AYearAndOddRowsAnswerTheSameBytes) {
  ASSERT_TRUE(rig.connectWatch());
  rig.take();
  rig.request("sync");
  ASSERT_TRUE(rig.awaitAnswer("success", 3600s));
  rig.onEngine([&] {
    auto db = DBManager::instance().db();
    ASSERT_TRUE(db.ok);
    for (const char* sql : kOddRows) ASSERT_TRUE(db.value->execute(sql).ok) << sql;
  });
  const std::size_t logBefore = rig.dayLog().size();

  // The synced year runs from 2025-12-21 to 2026-12-20; a range holds the
  // days after its start up to its end.
  const char* yearStart = "2025-12-20";
  const char* yearEnd = "2026-12-20";
  const Ask asks[] = {
      {"getActivityNewTimeData", range(yearStart, yearEnd), "817158:cb4966b172062286"},
      {"getSleepNewTimeData", range(yearStart, yearEnd), "318670:113b402356e18d21"},
      {"getHeartRateNewTimeData", range(yearStart, yearEnd), "12742464:f8ab7673ac2d0981"},
      {"getStressNewTimeData", range(yearStart, yearEnd), "2575431:7a543dcf10503acf"},
      {"getNoiseNewTimeData", range(yearStart, yearEnd), "1358452:593201ef224738ab"},
      {"getSpoNewTimeData", range(yearStart, yearEnd), "920452:8c349f381674eb75"},
      {"getSportTimeData", sportRange(yearStart, yearEnd, 1000), "874268:ceabaf7050038eed"},
      {"getActivityNewTimeData", range("2030-01-01", "2030-12-31"), "15037:cfaa4d872d7cff82"},
      {"getSleepNewTimeData", range("2030-01-01", "2030-12-31"), "406:5ffaa540b6e39898"},
      {"getHeartRateNewTimeData", range("2030-01-01", "2030-12-31"), "488:f8135c0459799b43"},
      {"getStressNewTimeData", range("2030-01-01", "2030-12-31"), "237:c66d4c35cc1c6808"},
      {"getNoiseNewTimeData", range("2030-01-01", "2030-12-31"), "184:cc4dc10eb3e8031e"},
      {"getSpoNewTimeData", range("2030-01-01", "2030-12-31"), "185:70d0144007ff59dd"},
      {"getSportTimeData", sportRange("2030-01-01", "2030-12-31", 77), "2098:ab552e8764cdbd44"},
      {"getSportRecord", Value(""), "876336:9d92bd64b570f5b7"},
      {"getSportRecord", Value(std::int32_t{77}), "2098:ab552e8764cdbd44"},
      {"getSportDetails", Value(std::int32_t{1}), "5322:d52bdc7150e60bf6"},
      {"getSportDetails", Value(std::int32_t{99999}), "31:4780b77af3552bfe"},
      {"delSportRecord", Value(std::int32_t{1}), "31:4780b77af3552bfe"},
      {"getSportDetails", Value(std::int32_t{1}), "31:4780b77af3552bfe"},
      {"delSportRecord", Value(std::int32_t{99999}), "31:4780b77af3552bfe"},
      {"getSportRecord", Value(""), "871042:1e704309b7b3b4cd"},
  };
  // PELKO_IDENTITY_ANSWERS=path keeps the answers there, one a line, to
  // compare by hand.
  std::ofstream keep;
  if (const char* path = std::getenv("PELKO_IDENTITY_ANSWERS")) keep.open(path, std::ios::binary);
  for (const Ask& a : asks) {
    const std::string text = ask(a.name, a.argument);
    EXPECT_EQ(sizeAndDigest(text), a.pinned) << a.name << " " << channel::describe(a.argument);
    if (keep.is_open()) keep << a.name << " " << channel::describe(a.argument) << "\n" << text << "\n";
  }

  // The rows of every query go to the day log as one line each, and a stored
  // JSON column that does not parse gets a line of its own.
  const std::vector<std::string> log = rig.dayLog();
  std::string lines;
  for (std::size_t i = logBefore; i < log.size(); ++i) {
    lines += log[i].substr(std::min<std::size_t>(19, log[i].size())) + "\n";  // without the stamp
  }
  EXPECT_EQ(sizeAndDigest(lines), "24550996:d72dd3de0fbf4dc8");
}

}  // namespace
}  // namespace pelko::testing
