// Bound devices and device information.
#include <utility>

#include "logic/db/db_manager.h"
#include "logic/db/db_json.h"
#include "logic/db/pelko_procedure.h"
#include "logic/link/pelko_device_manger.h"
#include "logic/tools/pelko_logs.h"
#include "platform/console.h"
#include "platform/runtime.h"

namespace pelko {

namespace {

constexpr const char* kBindDevice = "BIND_DEVICE";
constexpr const char* kDeviceInfo = "DEVICE_INFO";

// Built once and kept, since both tables in this file key their rows by an address column. The
// single placeholder means a caller passes exactly one argument with it.
const std::string& addressIs() {
  static const std::string where = sqlIdent("address") + " = ?";
  return where;
}

// Marks `address` as the only last-bound device, inserting it when unknown.
DbStatus saveBindDevice(SqliteDatabase& db, const std::string& address, const std::string& name) {
  // Asks for the id column alone, as only the presence of a row matters here. A known address
  // keeps its stored name: the passed name goes in with a new row and is not written over an old
  // one.
  auto found = db.query(kBindDevice, SqlQuery{{"id"}, addressIs(), {address}, {}});
  if (!found.ok) return found.status();
  if (!found.value.empty()) {
    // Clears the mark with no address condition before setting it on one row. The order matters:
    // clearing second would wipe the mark just set. Callers run this inside a transaction, so a
    // failure between the two updates does not leave the table without a mark.
    if (auto r = db.update(kBindDevice, {{"lastBind", false}}); !r.ok) return r.status();
    if (auto r = db.update(kBindDevice, {{"lastBind", true}}, addressIs(), {address}); !r.ok) {
      return r.status();
    }
  } else {
    if (auto r = db.update(kBindDevice, {{"lastBind", false}}); !r.ok) return r.status();
    // The new row arrives already marked, after the marks of the older rows were cleared, so no
    // second update is needed.
    SqlRow row{{"userID", 1}, {"name", name}, {"address", address}, {"code", ""},
               {"lastBind", true}};
    if (auto r = db.insert(kBindDevice, row); !r.ok) return r.status();
  }
  return DbStatus::success();
}

// Both callers reach this after their transaction has succeeded, so a save that was rolled back is
// not reported as done.
void logSaved(const std::string& address) {
  PelkoLog::info("保存绑定设备:" + address);
  Runtime::current().console().print("成功");
}

}  // namespace

Future<DbStatus> PelkoProcedure::insertBindDevice(const std::string& address,
                                                  const std::string& name) {
  auto opened = DBManager::instance().db();
  if (!opened.ok) return Future<DbStatus>::ready(opened.status());
  // The body captures the arguments by reference, which works because the transaction's status is
  // back before this call returns.
  DbStatus s = opened.value->transaction(
      [&](SqliteDatabase& db) { return saveBindDevice(db, address, name); });
  if (s.ok) logSaved(address);
  return Future<DbStatus>::ready(std::move(s));
}

Future<DbResult<bool>> PelkoProcedure::delBindDevice(const std::string& address) {
  using R = DbResult<bool>;
  auto opened = DBManager::instance().db();
  if (!opened.ok) return Future<R>::ready(R::failure(opened.error));
  // The transaction body can return just a status, so the delete count and the newly marked
  // address leave it through these two variables.
  std::int64_t deleted = 0;
  std::optional<std::string> remarked;
  DbStatus s = opened.value->transaction([&](SqliteDatabase& db) {
    auto removed = db.remove(kBindDevice, addressIs(), {address});
    if (!removed.ok) return removed.status();
    deleted = removed.value;
    // Removes the user information tied to the device in the same transaction, so the device and
    // its data go together or stay together. Here the device's address is matched against
    // deviceId.
    auto users = db.remove("USER_INFO_DATA", sqlIdent("deviceId") + " = ?", {address});
    if (!users.ok) return users.status();
    // Reads what is left after the delete. An empty table ends the work successfully, since no
    // device remains to take the mark.
    auto rest = db.query(kBindDevice, SqlQuery{{}, {}, {}, {{"id", false}}});
    if (!rest.ok) return rest.status();
    if (rest.value.empty()) return DbStatus::success();
    // The mark moves only when it went with the deleted device.
    for (const auto& row : rest.value) {
      if (row.get("lastBind").asInt() == 1) return DbStatus::success();
    }
    // No remaining row is marked at this point. With devices A (marked), B and C, deleting A
    // leaves B and C unmarked, and the one that comes first in the id ordering receives the mark.
    const SqlRow& first = rest.value.front();
    const std::string nextAddress = first.get("address").asText().value_or("");
    DbStatus saved = saveBindDevice(db, nextAddress, first.get("name").asText().value_or(""));
    if (saved.ok) remarked = nextAddress;
    return saved;
  });
  if (!s.ok) return Future<R>::ready(R::failure(s.error));
  // Set only when the mark was handed on, so deleting a device that did not carry it logs no save.
  if (remarked) logSaved(*remarked);
  // An address that matched no row still completes successfully, but with false; so does a delete
  // that removed more than one row.
  return Future<R>::ready(R::success(deleted == 1));
}

nlohmann::ordered_json PelkoProcedure::toBindDeviceJson(const std::vector<SqlRow>& rows) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& row : rows) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    // The ordered JSON type keeps this sequence in the output. PelkoInterface reads address, name,
    // blueName and lastBind back by these names, so renaming a key here changes what it finds.
    for (const char* key : {"userID", "name", "address", "code", "blueName", "lastBind"}) {
      item[key] = toJson(row.get(key));
    }
    list.push_back(std::move(item));
  }
  nlohmann::ordered_json map = nlohmann::ordered_json::object();
  map["data"] = std::move(list);
  return map;
}

Future<DbResult<nlohmann::ordered_json>> PelkoProcedure::getBindDevice() {
  using R = DbResult<nlohmann::ordered_json>;
  auto opened = DBManager::instance().db();
  if (!opened.ok) return Future<R>::ready(R::failure(opened.error));
  auto rows = opened.value->query(kBindDevice, SqlQuery{{}, {}, {}, {{"id", false}}});
  if (!rows.ok) return Future<R>::ready(R::failure(rows.error));
  return Future<R>::ready(R::success(toBindDeviceJson(rows.value)));
}

Future<DbStatus> PelkoProcedure::insertDeviceInfo(const DeviceInfoRecord& model) {
  // Copies the identifier and name out of the manager. Without a manager or a current device this
  // stays empty, and the overload below answers with a failure.
  std::optional<StoreDevice> current;
  if (const auto* manager = Runtime::current().find<PelkoDeviceManger>();
      manager && manager->currentDevice) {
    current = StoreDevice{manager->currentDevice->identifier, manager->currentDevice->name};
  }
  return insertDeviceInfo(model, current);
}

Future<DbStatus> PelkoProcedure::insertDeviceInfo(const DeviceInfoRecord& m,
                                                  const std::optional<StoreDevice>& current) {
  if (!current) return Future<DbStatus>::ready(DbStatus::failure("no current device"));
  auto opened = DBManager::instance().db();
  if (!opened.ok) return Future<DbStatus>::ready(opened.status());

  // The row is keyed by the identifier of the connected device, not by an address from the record;
  // mac_addr and bt_addr are stored beside it as plain columns. Optional fields get a default, so
  // an absent battery level is stored as 0 and cannot be told from a real 0.
  SqlRow values{
      {"name", current->name},
      {"address", current->identifier},
      {"device_id", m.deviceId},
      {"major_version", m.majorVersion},
      {"minor_version", m.minorVersion},
      {"micro_version", m.microVersion},
      {"pair_flag", m.pairFlag},
      {"platform", 0},
      {"shape", m.shapeIndex.value_or(0)},
      {"dev_type", m.devTypeIndex.value_or(0)},
      {"batteryLevel", m.batteryLevel.value_or(0)},
      {"mac_addr", m.macAddress},
      {"bt_addr", m.btAddress},
      {"bt_name", m.btName.value_or("")},
      {"font_major_version", m.fontMajorVersion},
      {"font_minor_version", m.fontMinorVersion},
      {"font_micro_version", m.fontMicroVersion},
      {"width", m.width.value_or(0)},
      {"height", m.height.value_or(0)},
      {"angle", m.angle.value_or(0)},
      {"deviceColor", m.deviceColor.value_or(65)},
      {"photoNum", m.photoNum.value_or(0)},
      {"recoveryMode", m.isRecoveryMode.value_or(false)},
  };
  DbStatus s = opened.value->transaction([&](SqliteDatabase& db) {
    // Update or insert by address, with lookup and write in one transaction. An update writes the
    // full set of values, so defaults for absent fields replace what an earlier record had stored.
    auto found = db.query(kDeviceInfo, SqlQuery{{"id"}, addressIs(), {current->identifier}, {}});
    if (!found.ok) return found.status();
    if (!found.value.empty()) {
      return db.update(kDeviceInfo, values, addressIs(), {current->identifier}).status();
    }
    return db.insert(kDeviceInfo, values).status();
  });
  return Future<DbStatus>::ready(std::move(s));
}

}  // namespace pelko
