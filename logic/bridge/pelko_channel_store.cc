// The stored-data requests: six date ranges of the daily tables, the
// workouts (by type, by id, by range and type) and the delete of a workout.
// Every answer is the envelope {"code", "data", "error"} under the request's
// name. A store failure answers code -1 with empty data and a short text
// naming the failure (the store's own error goes to the day log only).
#include <string>
#include <vector>

#include "logic/bridge/convert_json.h"
#include "logic/bridge/iso_date.h"
#include "logic/bridge/pelko_channel.h"
#include "logic/bridge/request_routes.h"
#include "logic/interface/pelko_out_interface.h"
#include "logic/tools/pelko_logs.h"

namespace pelko {

namespace {

using Value = channel::Value;
using HandlerResult = PelkoChannel::HandlerResult;
using Json = ConvertJson::Json;
using Rows = PelkoOutInterFace::Rows;
using RangeQuery = Future<Rows> (*)(const LocalDateTime&, const LocalDateTime&);

constexpr char kQueryFailed[] = "store query failed";

// A function-local static is built once and lives until the program ends, so the reference stays
// valid for answers that arrive long after the request. The views point at string literals and
// cannot dangle.
const std::vector<std::string_view>& dayJsonColumns() {
  static const std::vector<std::string_view> columns = {"datas"};
  return columns;
}

const std::vector<std::string_view>& sportJsonColumns() {
  static const std::vector<std::string_view> columns = {
      "hrValueItem", "kmSpeedItem", "stepFrequencyItem", "kmPaceItem",
      "stepStrideItem", "trailData", "miSpeedItem", "miPaceItem"};
  return columns;
}

// Pairs a request name with the query that serves it; rangeRequest finds the query by comparing
// names.
struct RangeTable {
  std::string_view request;
  RangeQuery query;
};

// The order is a rule: the six route functions below pick their row by index, activityRoute row 0
// up to spoRoute row 5. A row put in at the front would shift them all, so that
// "getActivityNewTimeData" ran the new row's query.
constexpr RangeTable kRangeTables[] = {
    {"getActivityNewTimeData", PelkoOutInterFace::getActivityNewTimeData},
    {"getSleepNewTimeData", PelkoOutInterFace::getSleepNewTimeData},
    {"getHeartRateNewTimeData", PelkoOutInterFace::getHeartRateNewTimeData},
    {"getStressNewTimeData", PelkoOutInterFace::getStressNewTimeData},
    {"getNoiseNewTimeData", PelkoOutInterFace::getNoiseNewTimeData},
    {"getSpoNewTimeData", PelkoOutInterFace::getSpoNewTimeData},
};

// Element `index` of a list argument as a date; none when absent, of another
// kind or not a date.
std::optional<LocalDateTime> dateAt(const Value::List& list, std::size_t index) {
  // Keeps a short list from being read past its end: with one element, index 1 gives none and the
  // request is dropped.
  if (index >= list.size()) return std::nullopt;
  const std::string* text = list[index].asText();
  if (!text) return std::nullopt;
  return parseIsoDateTime(*text);
}

// Answers `name` with the rows (or the failure envelope).
void answerRows(PelkoChannel& channel, const std::string& name, const Rows& rows,
                const std::vector<std::string_view>& jsonColumns) {
  // The check comes before the rows are touched. The failure envelope carries an empty array, so
  // "data" is the same kind of JSON as in a successful answer.
  if (!rows.ok) {
    PelkoLog::info(name + " 查询失败: " + rows.error);
    channel.invoke(name, ConvertJson::encode(ConvertJson::baseMap(-1, Json::array(), kQueryFailed)));
    return;
  }
  // The rows are written straight into the call's own text, which is then moved to the channel;
  // the call must not be used after that.
  channel::TextCall call(name);
  ConvertJson::appendRowsAnswer(call.text(), rows.value.list(), jsonColumns);
  channel.invoke(std::move(call));
}

HandlerResult rangeRoute(PelkoChannel& c, const Value& a, std::string_view name) {
  return c.rangeRequest(std::string(name), a);
}

// A route's handler is a plain function pointer and cannot capture anything, so each range request
// needs a small function of its own that names its table row.
HandlerResult activityRoute(PelkoChannel& c, const Value& a) { return rangeRoute(c, a, kRangeTables[0].request); }
HandlerResult sleepRoute(PelkoChannel& c, const Value& a) { return rangeRoute(c, a, kRangeTables[1].request); }
HandlerResult heartRateRoute(PelkoChannel& c, const Value& a) { return rangeRoute(c, a, kRangeTables[2].request); }
HandlerResult stressRoute(PelkoChannel& c, const Value& a) { return rangeRoute(c, a, kRangeTables[3].request); }
HandlerResult noiseRoute(PelkoChannel& c, const Value& a) { return rangeRoute(c, a, kRangeTables[4].request); }
HandlerResult spoRoute(PelkoChannel& c, const Value& a) { return rangeRoute(c, a, kRangeTables[5].request); }
HandlerResult sportRecordRoute(PelkoChannel& c, const Value& a) { return c.getSportRecord(a); }
HandlerResult sportDetailsRoute(PelkoChannel& c, const Value& a) { return c.getSportDetails(a); }
HandlerResult sportTimeDataRoute(PelkoChannel& c, const Value& a) { return c.getSportTimeData(a); }
HandlerResult delSportRecordRoute(PelkoChannel& c, const Value& a) { return c.delSportRecord(a); }

// For the six range requests the name here must equal the name in the row its handler uses,
// because the answer goes out under the row's name.
constexpr bridge::Route kRoutes[] = {
    {"getActivityNewTimeData", activityRoute},
    {"getSleepNewTimeData", sleepRoute},
    {"getHeartRateNewTimeData", heartRateRoute},
    {"getStressNewTimeData", stressRoute},
    {"getNoiseNewTimeData", noiseRoute},
    {"getSpoNewTimeData", spoRoute},
    {"getSportRecord", sportRecordRoute},
    {"getSportDetails", sportDetailsRoute},
    {"getSportTimeData", sportTimeDataRoute},
    {"delSportRecord", delSportRecordRoute},
};

}  // namespace

namespace bridge {
// The table has static storage, so the returned span stays valid for the whole run.
std::span<const Route> storeRoutes() { return kRoutes; }
}  // namespace bridge

// Finds the query by name, reads both dates and starts the query. The return value holds no
// result, since the rows reach the other side later through answerRows. An unknown name, an
// argument that is no list or an unreadable date ends here without a query.
HandlerResult PelkoChannel::rangeRequest(const std::string& name, const Value& argument) {
  RangeQuery query = nullptr;
  for (const auto& table : kRangeTables) {
    if (table.request == name) query = table.query;
  }
  const Value::List* list = argument.asList();
  if (!query || !list) return std::nullopt;
  // Element 0 is the start and element 1 the end; further elements are ignored, and the order of
  // the two dates is not checked here.
  const auto start = dateAt(*list, 0);
  const auto end = dateAt(*list, 1);
  if (!start || !end) return std::nullopt;
  // The name is captured by copy because the caller's string may be gone when the query completes.
  // The channel is captured as a bare pointer and must still exist then.
  query(*start, *end).then([this, name](const Rows& rows) { answerRows(*this, name, rows, dayJsonColumns()); });
  return std::nullopt;
}

HandlerResult PelkoChannel::getSportRecord(const Value& argument) {
  // A missing or non-integer argument means all types, so this request always starts a query.
  const std::int64_t type = argument.asInteger().value_or(PelkoOutInterFace::kAllSportTypes);
  PelkoOutInterFace::getSportRecord(type).then(
      [this](const Rows& rows) { answerRows(*this, "getSportRecord", rows, sportJsonColumns()); });
  return std::nullopt;
}

HandlerResult PelkoChannel::getSportDetails(const Value& argument) {
  const auto id = argument.asInteger();
  if (!id) return std::nullopt;
  PelkoOutInterFace::getSportDetails(*id).then([this](const DbResult<SqlRow>& row) {
    // One row is asked for, so "data" is an object here, also in the failure envelope, and not the
    // array of the list requests.
    if (!row.ok) {
      PelkoLog::info("getSportDetails 查询失败: " + row.error);
      invoke("getSportDetails", ConvertJson::encode(ConvertJson::baseMap(-1, Json::object(), kQueryFailed)));
      return;
    }
    channel::TextCall call("getSportDetails");
    ConvertJson::appendRowAnswer(call.text(), row.value, sportJsonColumns());
    invoke(std::move(call));
  });
  return std::nullopt;
}

HandlerResult PelkoChannel::getSportTimeData(const Value& argument) {
  const Value::List* list = argument.asList();
  // The size check protects the direct access to element 2 below; dateAt checks its own index. A
  // list of just two dates stops here.
  if (!list || list->size() < 3) return std::nullopt;
  const auto start = dateAt(*list, 0);
  const auto end = dateAt(*list, 1);
  const auto type = (*list)[2].asInteger();
  if (!start || !end || !type) return std::nullopt;
  PelkoOutInterFace::getSportTimeData(*start, *end, *type).then(
      [this](const Rows& rows) { answerRows(*this, "getSportTimeData", rows, sportJsonColumns()); });
  return std::nullopt;
}

HandlerResult PelkoChannel::delSportRecord(const Value& argument) {
  const auto id = argument.asInteger();
  if (!id) return std::nullopt;
  // The query yields a plain flag and no rows, so the flag alone selects the code, 0 for true and
  // -1 for false, and "data" is an empty object in both cases.
  PelkoOutInterFace::delSportRecord(*id).then([this](const bool& done) {
    invoke("delSportRecord", ConvertJson::encode(ConvertJson::baseMap(done ? 0 : -1, Json::object())));
  });
  return std::nullopt;
}

}  // namespace pelko
