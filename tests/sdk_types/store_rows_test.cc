// The row models against the store they read: a row with every column
// filled, read back and written as the bridge writes its stored-data answer,
// decodes with every column but the ones a model leaves out as a property
// holding the stored value, and encodes to what decodes to it again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "logic/bridge/convert_json.h"
#include "logic/db/db_manager.h"
#include "platform/sqlite_database.h"
#include "sdk/types/activity_model.h"
#include "sdk/types/base_model.h"
#include "sdk/types/heart_rate_model.h"
#include "sdk/types/noise_model.h"
#include "sdk/types/oxygen_model.h"
#include "sdk/types/sleep_model.h"
#include "sdk/types/sport_model.h"
#include "sdk/types/stress_model.h"
#include "tests/facade/scripted_facade.h"

namespace pelko::sdk {
namespace {

using Json = nlohmann::ordered_json;

// Gives every test its own empty store built by the application's table creation, so the models
// are compared with the real columns and not with a copy of the schema kept here.
class StoreRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side from sharing a file, and deleting
    // first removes what an aborted run with the same id may have left.
    path_ = ::testing::TempDir() + "sdk_types_store_" + std::to_string(::getpid()) + ".db";
    SqliteDatabase::deleteDatabase(path_);
    SqlOpenOptions options;
    options.version = 9;
    options.onCreate = [](SqliteDatabase& d, int v) { return DBManager::_onCreate(d, v); };
    auto opened = SqliteDatabase::open(path_, options);
    // A failed open ends SetUp, and the test body is then skipped. TearDown still runs, with db_
    // null.
    ASSERT_TRUE(opened.ok) << opened.error;
    db_ = opened.value;
  }
  void TearDown() override {
    // The handle is given up before the file is deleted, so the database is not removed while this
    // fixture still holds it.
    db_.reset();
    SqliteDatabase::deleteDatabase(path_);
  }

  std::vector<std::pair<std::string, std::string>> columns(const std::string& table) {
    auto rows = db_->rawQuery("PRAGMA table_info(" + sqlIdent(table) + ")");
    EXPECT_TRUE(rows.ok) << rows.error;
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& row : rows.value) {
      out.emplace_back(*row.get("name").asText(), *row.get("type").asText());
    }
    return out;
  }

  // Inserts a row with every column filled (integers count up, texts are
  // their column's name, the JSON-text columns get `lists`) and returns the
  // text of the stored-data answer that carries it, with `jsonColumns`
  // decoded in place as the bridge does.
  std::string answerWithRow(const std::string& table,
                            const std::map<std::string, std::string>& lists,
                            const std::vector<std::string_view>& jsonColumns) {
    SqlRow row;
    // Counting up gives each integer column a different value, 1, 2, 3 and so on, so a model that
    // mixes up two columns is caught.
    std::int64_t n = 1;
    for (const auto& [name, type] : columns(table)) {
      // The id is left for the store to assign.
      if (name == "id") continue;
      // This test has to come before the one for TEXT: a list column filled with its own name
      // would not be readable as JSON.
      if (auto it = lists.find(name); it != lists.end()) {
        row.set(name, it->second);
      } else if (type == "TEXT") {
        row.set(name, name);
      } else {
        row.set(name, n++);
      }
    }
    auto id = db_->insert(table, row);
    EXPECT_TRUE(id.ok) << id.error;
    auto rows = db_->query(table);
    EXPECT_TRUE(rows.ok && rows.value.size() == 1);
    return ConvertJson::encode(
        ConvertJson::baseMap(0, ConvertJson::rowObjects(rows.value, jsonColumns)));
  }

  // Comparing sets works in both directions: a new column that the model does not know fails, and
  // so does a property without a column. Columns a model drops on purpose must be named in
  // leftOut.
  template <class M>
  void expectKeysAreTheColumns(const std::string& table, std::set<std::string> leftOut,
                               const std::map<std::string, std::string>& lists,
                               const std::vector<std::string_view>& jsonColumns = {"datas"}) {
    SCOPED_TRACE(table);
    const std::string text = answerWithRow(table, lists, jsonColumns);
    const Json row = Json::parse(text)["data"][0];
    std::set<std::string> expected;
    for (const auto& [name, type] : columns(table)) {
      if (!leftOut.count(name)) expected.insert(name);
    }
    auto envelope = BaseModel<std::vector<M>>::fromJsonText(text);
    ASSERT_TRUE(envelope) << envelope.error().description();
    // A row that fails to decode does not fail the envelope, so this check is what reveals the
    // reason.
    ASSERT_TRUE(envelope.leftOut().empty()) << envelope.leftOut()[0].description();
    ASSERT_EQ(envelope->data->size(), 1u);
    const Json encoded = envelope->data->front().toJson();
    std::set<std::string> keys;
    for (const auto& [key, value] : encoded.items()) keys.insert(key);
    EXPECT_EQ(keys, expected);
    // Every value the model keeps is the stored one.
    for (const auto& key : keys) EXPECT_EQ(encoded[key], row[key]) << key;
    auto again = M::fromJson(encoded);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->toJson(), encoded);
  }

  std::string path_;
  std::shared_ptr<SqliteDatabase> db_;
};

// Shared by the four daily series, whose items are pairs of offset and value.
const char* kSamples = R"([{"offset":0,"value":60},{"offset":5,"value":61}])";

TEST_F(StoreRowsTest, DailySeriesRows) {
  // hr_interval is not among the jsonColumns, whose default is "datas", so it reaches the model as
  // text, which is what the model expects.
  expectKeysAreTheColumns<HeartRateModel>(
      "HEART_RATE_DATA_HEAD", {"userID", "deviceId"},
      {{"datas", kSamples}, {"hr_interval", R"([{"threshold":100,"minute":5}])"}});
  expectKeysAreTheColumns<StressModel>("STRESS_DATA_HEAD", {"userID"}, {{"datas", kSamples}});
  expectKeysAreTheColumns<NoiseModel>("NOISE_DATA_HEAD", {"userID", "deviceId"},
                                      {{"datas", kSamples}});
  expectKeysAreTheColumns<OxygenModel>("SPO_DATA_HEAD", {"userID", "deviceId"},
                                       {{"datas", kSamples}});
}

TEST_F(StoreRowsTest, ActivityAndSleepRows) {
  // offset_last exists as a column here but is no property of these two models, unlike in the
  // heart rate model.
  expectKeysAreTheColumns<ActivityModel>(
      "ACTIVITY_DATA_HEAD", {"userID", "deviceId", "offset_last"},
      {{"datas", R"([{"activity_calories":1,"distance":2,"exercise_min":3,"rest_calories":4,)"
                 R"("stand_time":5,"step_count":6,"wear_time":7}])"}});
  expectKeysAreTheColumns<SleepModel>("SLEEP_DATA_HEAD", {"userID", "deviceId", "offset_last"},
                                      {{"datas", R"([{"stage":2,"duration":30}])"}});
}

// The sport table has several list columns and no use for the default "datas", so the names are
// passed explicitly.
TEST_F(StoreRowsTest, SportRows) {
  std::map<std::string, std::string> lists;
  for (const char* name : {"hrValueItem", "kmSpeedItem", "stepFrequencyItem", "kmPaceItem",
                           "stepStrideItem", "miSpeedItem", "miPaceItem"}) {
    lists[name] = "[1,2,3]";
  }
  lists["trailData"] = R"([{"latitude":31000000,"longitude":-121000000}])";
  std::vector<std::string_view> jsonColumns;
  // The loop binds by reference, so the views point at the keys inside the map. lists must
  // therefore outlive jsonColumns and keep these entries.
  for (const auto& [name, text] : lists) jsonColumns.push_back(name);
  expectKeysAreTheColumns<SportModel>("SPORT_DATA_HEAD", {"userID", "deviceId"}, lists,
                                      jsonColumns);
}

// A damaged store's day whose column nests from a little to 100,000 deep,
// beside a good day: the bridge's writer sends the column as JSON while the
// answer stays within what the facade reads and as its text past that, and
// at every depth the host hears the answer, the good day in `data` and the
// deep one left out, naming why, instead of no answer or a crash.
TEST_F(StoreRowsTest, AColumnNestedTooDeepReachesTheHostAsARowLeftOut) {
  const SqlRow good{{"userID", SqlValue(1)}, {"deviceId", SqlValue(std::string("1"))},
                    {"creat_time", SqlValue(std::string("2024-05-01"))}, {"total_step", SqlValue(100)},
                    {"datas", SqlValue(std::string(R"([{"step_count":6,"wear_time":7}])"))}};
  ASSERT_TRUE(db_->insert("ACTIVITY_DATA_HEAD", good).ok);
  const std::string asJson = "typeMismatch at data[1].datas[0]: expected an object, found an array";
  const std::string asText =
      "typeMismatch at data[1].datas: expected an array, found a string holding JSON nested deeper than 97 levels";
  const struct {
    int depth;
    const std::string& error;
  } cases[] = {{90, asJson}, {97, asJson}, {98, asText}, {200, asText}, {512, asText}, {513, asText}, {100000, asText}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    // One fatal failure ends its depth only.
    [&] {
      const auto depth = static_cast<std::size_t>(c.depth);
      ASSERT_TRUE(db_->execute("DELETE FROM ACTIVITY_DATA_HEAD WHERE creat_time = '2024-05-02'").ok);
      SqlRow deep{{"userID", SqlValue(1)}, {"deviceId", SqlValue(std::string("1"))},
                  {"creat_time", SqlValue(std::string("2024-05-02"))}, {"total_step", SqlValue(100)},
                  {"datas", SqlValue(std::string(depth, '[') + std::string(depth, ']'))}};
      ASSERT_TRUE(db_->insert("ACTIVITY_DATA_HEAD", deep).ok);
      auto rows = db_->query("ACTIVITY_DATA_HEAD");
      ASSERT_TRUE(rows.ok && rows.value.size() == 2);
      std::string text;
      ConvertJson::appendRowsAnswer(text, rows.value, {"datas"});

      testing::ScriptedFacade<> facade;
      std::vector<std::shared_ptr<BaseModel<std::vector<ActivityModel>>>> delivered;
      facade.sdk().getActivityNewTimeData("2024-05-01", "2024-05-02",
                                          [&](std::shared_ptr<BaseModel<std::vector<ActivityModel>>> model) {
                                            delivered.push_back(std::move(model));
                                          });
      facade.takeRequests();
      facade.takeConsole();
      facade.answer("getActivityNewTimeData", channel::Value(text));
      ASSERT_EQ(delivered.size(), 1u);
      ASSERT_TRUE(delivered[0] && delivered[0]->data);
      ASSERT_EQ(delivered[0]->data->size(), 1u);
      EXPECT_EQ(delivered[0]->data->front().creat_time, "2024-05-01");
      ASSERT_EQ(delivered[0]->leftOut.size(), 1u);
      EXPECT_EQ(delivered[0]->leftOut[0].index, 1u);
      EXPECT_EQ(delivered[0]->leftOut[0].error.description(), c.error);
      EXPECT_EQ(facade.takeConsole(), (std::vector<std::string>{"iosgetActivityNewTimeData",
                                                                "Error converting string to dictionary: " + c.error}));
    }();
  }
}

}  // namespace
}  // namespace pelko::sdk
