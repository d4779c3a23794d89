// The connection side of the device manager: connect, the connection-state
// streams of the watch and the strap, the link set-up after a connection,
// notifications, writes and disconnect.
#include <utility>

#include "logic/link/pelko_device_manger.h"
#include "logic/tools/pelko_logs.h"
#include "platform/runtime.h"

namespace pelko {

Future<bool> PelkoDeviceManger::connectionDevice(const BleDevice& device,
                                                 std::function<void(bool)> listen) {
  PelkoLog::info("连接设备id:" + device.identifier + " name:" + device.name);
  if (listen) listen(false);
  return Future<bool>::ready(false);
}

void PelkoDeviceManger::_connectStateListenCallBack(bool value) {
  auto listen = std::move(connectStateListen);
  connectStateListen = nullptr;
  if (listen) listen(value);
}

void PelkoDeviceManger::queryBlueState() {}

void PelkoDeviceManger::queryBlueState2() {}

Future<bool> PelkoDeviceManger::deviceToDiscoverServices(const BleDevice&) {
  return Future<bool>::ready(false);
}

Future<bool> PelkoDeviceManger::characteristicToSetNotifyValue(const BleCharacteristic& characteristic) {
  return CompleterExt::awaitFor<bool>([this, characteristic](Completion<bool> done) {
    if (!central->platform()) {
      Runtime::current().loop().post([done] { done(false); });
      return;
    }
    (*central)->setNotifyValue(characteristic, true, [done](BleResult<bool> result) {
      done(result.ok() && *result.value);
    });
  });
}

Future<bool> PelkoDeviceManger::characteristicToWriteValue(const BleCharacteristic& characteristic,
                                                           const Bytes& bytes) {
  return CompleterExt::awaitFor<bool>([this, characteristic, bytes](Completion<bool> done) {
    if (!central->platform()) {
      Runtime::current().loop().post([done] { done(false); });
      return;
    }
    (*central)->writeWithoutResponse(characteristic, bytes, [done](std::optional<BleError> error) {
      if (error) {
        PelkoLog::info(error->text);
        done(false);
        return;
      }
      PelkoLog::info("写入成功");
      done(true);
    });
  });
}

Future<bool> PelkoDeviceManger::disconnectDevice(const BleDevice& device) {
  return CompleterExt::awaitFor<bool>([this, device](Completion<bool> done) {
    if (!central->platform()) {
      Runtime::current().loop().post([done] { done(false); });
      return;
    }
    (*central)->disconnect(device, [done](std::optional<BleError> error) { done(!error); });
  });
}

}  // namespace pelko
