/*
 * Gives the link the bound devices as typed objects in place of stored rows. Listing takes the
 * JSON map built by PelkoProcedure and converts it once its future completes, passing a database
 * error on unchanged. Deleting logs the address and hands the work to the procedure.
 */
#include "logic/interface/pelko_interface.h"

#include <memory>

#include "logic/db/pelko_procedure.h"
#include "logic/tools/pelko_logs.h"
#include "platform/runtime.h"

namespace pelko {

namespace {

// Tolerates a map of another shape: without a data array the list is empty, and entries that are
// not objects are left out.
std::vector<BlueDeviceInfo> fromBindDeviceMap(const nlohmann::ordered_json& map) {
  std::vector<BlueDeviceInfo> devices;
  if (!map.is_object()) return devices;
  auto data = map.find("data");
  if (data == map.end() || !data->is_array()) return devices;
  for (const auto& row : *data) {
    if (!row.is_object()) continue;
    BlueDeviceInfo device;
    std::string address;
    if (auto a = row.find("address"); a != row.end() && a->is_string()) address = a->get<std::string>();
    auto name = row.find("name");
    device.device = BleDevice::fromId(
        std::move(address),
        (name != row.end() && name->is_string()) ? name->get<std::string>() : "Unknown name");
    device.connectionStatus = false;
    auto last = row.find("lastBind");
    // Expects the integer 1 as the store writes it; a JSON true would not count as bound last.
    device.lastBind = last != row.end() && last->is_number_integer() && last->get<long long>() == 1;
    if (auto b = row.find("blueName"); b != row.end() && b->is_string()) {
      device.blueName = b->get<std::string>();
    }
    devices.push_back(std::move(device));
  }
  return devices;
}

}  // namespace

// A task that waits for `source` and completes the returned future with `map`
// applied to its value.
template <class Out, class In, class Fn>
static Future<Out> mapFuture(const Future<In>& source, Fn map) {
  // The inner callback holds the completion and the mapping by copy, since it may run after this
  // call has returned.
  return CompleterExt::awaitFor<Out>(
      [&](Completion<Out> done) { source.then([done, map](const In& v) { done(map(v)); }); });
}

Future<DbResult<std::vector<BlueDeviceInfo>>> PelkoInterface::getBindDevice() {
  using Out = DbResult<std::vector<BlueDeviceInfo>>;
  return mapFuture<Out>(PelkoProcedure::getBindDevice(),
                        [](const DbResult<nlohmann::ordered_json>& map) {
                          if (!map.ok) return Out::failure(map.error);
                          return Out::success(fromBindDeviceMap(map.value));
                        });
}

Future<DbResult<bool>> PelkoInterface::delBindDevice(const std::string& address) {
  PelkoLog::info("删除绑定设备:" + address);
  return PelkoProcedure::delBindDevice(address);
}

PelkoInterfaceProtocol& interfaceProtocol() { return Runtime::current().instance<PelkoInterface>(); }

}  // namespace pelko
