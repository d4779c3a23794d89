// Plants rows with arbitrary content in the store's database file (any type
// in any column: integers at the extremes, reals, texts that are not UTF-8
// or not JSON, blobs, NULL), as a damaged file or one written by another
// build would hold them, and reads them back the ways the system does: every
// stored-data query, the workout by id and its delete, the bound-device read
// of the link, and the merge of a newly synced day with a stored one (heart
// rate and stress append to the stored samples, activity replaces).
//
// Checks: nothing crashes or trips a sanitizer; every read succeeds and a
// query returns only rows of its range, latest first; the bridge's answer
// written straight from the rows is the text of the rows built as a tree;
// the merge either stores the day or skips it, and the database stays
// consistent.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "logic/bridge/convert_json.h"
#include "logic/db/db_manager.h"
#include "logic/db/pelko_procedure.h"
#include "logic/interface/pelko_interface.h"
#include "logic/interface/pelko_out_interface.h"
#include "platform/engine_env.h"

namespace {

using pelko::SqlRow;
using pelko::SqlValue;

void check(bool ok) {
  if (!ok) std::abort();
}

struct Table {
  const char* name;
  const char* dayColumn;
  std::vector<std::string> columns;  // all but id
};

std::vector<Table> tables = {
    {"BIND_DEVICE", nullptr, {}},          {"HEART_RATE_DATA_HEAD", "creat_time", {}},
    {"STRESS_DATA_HEAD", "creat_time", {}}, {"NOISE_DATA_HEAD", "creat_time", {}},
    {"ACTIVITY_DATA_HEAD", "creat_time", {}}, {"SLEEP_DATA_HEAD", "get_up_date", {}},
    {"SPORT_DATA_HEAD", "creatTime", {}},   {"HRV_DATA_HEAD", "creat_time", {}},
};

struct Rig {
  pelko::EngineEnv env;
  pelko::Runtime::Bind bind{&env.runtime()};
  std::shared_ptr<pelko::SqliteDatabase> db;
  Rig() {
    env.files().failDirs = true;  // the day log is formatted but not written
    auto opened = pelko::DBManager::instance().db();
    check(opened.ok);
    db = opened.value;
    for (Table& t : tables) {
      auto info = db->rawQuery(std::string("PRAGMA table_info(") + pelko::sqlIdent(t.name) + ")");
      check(info.ok);
      for (const SqlRow& c : info.value) {
        const std::string name = c.get("name").asText().value_or("");
        if (name != "id") t.columns.push_back(name);
      }
    }
  }
};

template <class T>
T await(pelko::EngineEnv& env, const pelko::Future<T>& future) {
  bool done = false;
  T out{};
  future.then([&](const T& v) {
    out = v;
    done = true;
  });
  check(env.loop().runUntil([&] { return done; }, std::chrono::seconds(5)));
  return out;
}

std::string jsonish(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {
      std::string s = "[";
      for (int n = in.ConsumeIntegralInRange<int>(0, 6); n > 0; --n) {
        if (s.size() > 1) s += ",";
        s += "{\"offset\":" + std::to_string(in.ConsumeIntegral<std::int64_t>()) +
             ",\"value\":" + std::to_string(in.ConsumeIntegralInRange<int>(-5, 300)) + "}";
      }
      return s + "]";
    }
    case 1: {
      const std::size_t depth = in.ConsumeIntegralInRange<std::size_t>(0, 3000);
      return std::string(depth + 1, '[') + (in.ConsumeBool() ? std::string(depth + 1, ']') : std::string());
    }
    case 2: return in.PickValueInArray<std::string>(
        {"[1,\"a\",null,{},[],true,1e308,-1.5]", "[ 1.0 , 1e2 , -0 ]", "{\"a\":1,\"a\":[\"\\u00e9\\n\"]}",
         "[12345678901234567890,18446744073709551616,-9223372036854775809,0.1,5e-324]",
         "[{\"offset\":1,\"value\":60},{\"offset\":2,\"value\":61}]", "\"\\u0001\\/\"", "[\"\xff\"]"});
    default: return in.ConsumeRandomLengthString(200);
  }
}

SqlValue anyValue(FuzzedDataProvider& in, const std::string& column, const char* dayColumn) {
  if (dayColumn && column == dayColumn && in.ConsumeBool()) {
    return SqlValue("2024-03-0" + std::to_string(in.ConsumeIntegralInRange<int>(1, 9)) +
                    (in.ConsumeBool() ? "" : in.ConsumeRandomLengthString(8)));
  }
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return SqlValue();
    case 1: return SqlValue(static_cast<long long>(in.ConsumeIntegral<std::int64_t>()));
    case 2: return SqlValue(in.PickValueInArray({std::numeric_limits<long long>::max(),
                                                 std::numeric_limits<long long>::min(), -1LL, 0LL, 1LL, 255LL}));
    case 3: return SqlValue(in.ConsumeFloatingPoint<double>());
    case 4: return SqlValue(in.ConsumeRandomLengthString(64));
    case 5: return SqlValue(jsonish(in));
    case 6: return SqlValue(in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 32)));
    default: return SqlValue(static_cast<long long>(in.ConsumeIntegralInRange<int>(-2, 300)));
  }
}

// The answer the bridge writes from the rows, against the tree of the rows.
void checkAnswer(const std::vector<SqlRow>& rows) {
  using pelko::ConvertJson;
  static const std::vector<std::string_view> columns = {"datas", "hr_interval", "hrValueItem", "trailData",
                                                        "deviceId", "creat_time"};
  std::string answer;
  ConvertJson::appendRowsAnswer(answer, rows, columns);
  check(answer == ConvertJson::encode(ConvertJson::baseMap(0, ConvertJson::rowObjects(rows, columns))));
  for (const SqlRow& row : rows) {
    std::string one;
    ConvertJson::appendRowAnswer(one, row, columns);
    check(one == ConvertJson::encode(ConvertJson::baseMap(0, ConvertJson::rowObject(row, columns))));
  }
}

void checkRange(const pelko::PelkoOutInterFace::Rows& rows, const char* column) {
  check(rows.ok);
  checkAnswer(rows.value);
  std::string previous;
  bool first = true;
  for (const SqlRow& row : rows.value) {
    const SqlValue v = row.get(column);
    // Rows of the range compare as texts between the bounds.
    if (auto t = v.asText()) {
      check(*t >= "2000-01-01 " && *t <= "2099-12-31 ");
      if (!first) check(*t <= previous);
      previous = *t;
      first = false;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One rig for the whole run, destroyed when the process exits: its
  // temporary home ($TMPDIR, else /tmp) goes with it.
  static Rig rig;
  pelko::Runtime::Bind bind(&rig.env.runtime());
  auto& env = rig.env;
  auto& db = *rig.db;
  FuzzedDataProvider in(data, size);

  for (const Table& t : tables) check(db.remove(t.name).ok);
  std::vector<std::int64_t> sportIds;
  for (int n = 0; n < 12 && in.remaining_bytes() > 0; ++n) {
    const Table& t = tables[in.ConsumeIntegralInRange<std::size_t>(0, tables.size() - 1)];
    SqlRow row;
    for (const std::string& column : t.columns) {
      if (in.ConsumeIntegralInRange<int>(0, 3) == 0) continue;  // left empty
      row.set(column, anyValue(in, column, t.dayColumn));
    }
    if (row.empty()) row.set(t.columns.front(), SqlValue());
    auto id = db.insert(t.name, row);
    check(id.ok && id.value > 0);
    if (std::string(t.name) == "SPORT_DATA_HEAD") sportIds.push_back(id.value);
  }

  const pelko::LocalDateTime start{2000, 1, 1, 0, 0, 0};
  const pelko::LocalDateTime end{2099, 12, 31, 0, 0, 0};
  using O = pelko::PelkoOutInterFace;
  checkRange(await(env, O::getActivityNewTimeData(start, end)), "creat_time");
  checkRange(await(env, O::getSleepNewTimeData(start, end)), "get_up_date");
  checkRange(await(env, O::getHeartRateNewTimeData(start, end)), "creat_time");
  checkRange(await(env, O::getStressNewTimeData(start, end)), "creat_time");
  checkRange(await(env, O::getNoiseNewTimeData(start, end)), "creat_time");
  check(await(env, O::getSportTimeData(start, end, O::kAllSportTypes)).ok);
  check(await(env, O::getSportTimeData(start, end, in.ConsumeIntegral<std::int64_t>())).ok);
  const auto all = await(env, O::getSportRecord(O::kAllSportTypes));
  check(all.ok && all.value.size() == sportIds.size());
  checkAnswer(all.value);
  for (std::int64_t id : sportIds) {
    const auto one = await(env, O::getSportDetails(id));
    check(one.ok && one.value.get("id").asInt() == id);
  }
  if (!sportIds.empty() && in.ConsumeBool()) check(await(env, O::delSportRecord(sportIds.front())));

  const auto devices = await(env, pelko::interfaceProtocol().getBindDevice());
  check(devices.ok);
  for (const auto& d : devices.value) (void)d.toString();

  // A newly synced day meets whatever is stored for it.
  const int day = in.ConsumeIntegralInRange<int>(1, 9);
  const std::uint32_t startTime = in.ConsumeBool() ? 0u : 1u;
  {
    pelko::HeartRateHead head;
    head.year = 2024;
    head.month = 3;
    head.day = static_cast<std::uint8_t>(day);
    head.startTime = startTime;
    head.hrInterval.resize(5);
    std::vector<pelko::HeartRateItem> items = {{5, 60}, {255, 0}, {7, 62}};
    std::vector<pelko::HeartRateData> records(2);
    records[0].key = pelko::HeartRateKey::head;
    records[0].data = head;
    records[1].key = pelko::HeartRateKey::data;
    records[1].data = items;
    check(await(env, pelko::PelkoProcedure::insertHeartRateData(records)).ok);
  }
  {
    pelko::StressHead head;
    head.year = 2024;
    head.month = 3;
    head.day = static_cast<std::uint8_t>(day);
    head.startTime = startTime;
    std::vector<pelko::StressItem> items = {{5, 20}, {1, 45}, {1, 70}};
    std::vector<pelko::StressData> records(2);
    records[0].key = pelko::SyncStressKey::head;
    records[0].data = head;
    records[1].key = pelko::SyncStressKey::data;
    records[1].data = items;
    check(await(env, pelko::PelkoProcedure::insertStressData(records)).ok);
  }
  check(await(env, O::getHeartRateNewTimeData(start, end)).ok);
  auto integrity = db.rawQuery("PRAGMA integrity_check");
  check(integrity.ok && !integrity.value.empty() &&
        integrity.value.front().get("integrity_check").asText() == std::string("ok"));
  env.loop().runUntilIdle();
  return 0;
}
