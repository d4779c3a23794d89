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
  // Taken out and cleared before the call, so it runs at most once and a new callback set from
  // inside it is not wiped.
  auto listen = std::move(connectStateListen);
  connectStateListen = nullptr;
  if (listen) listen(value);
}

void PelkoDeviceManger::queryBlueState() {
  PelkoLog::info("queryBlueState");
  if (!currentDevice || !central->platform()) return;
  // Ends the earlier subscription, so a repeated call does not handle each state twice.
  deviceStateSubscription.cancel();
  deviceStateSubscription = (*central)->listenConnectionState(*currentDevice, [this](const BleConnectionState& state) {
    PelkoLog::info("设备1连接状态" + toString(state));
    deviceState = state;
    if (state == BleConnectionState::disconnected) {
      // The waiting connect callback hears of the failure first; the status listeners follow once
      // connectionStatus is set.
      _connectStateListenCallBack(false);
      connectionStatus = ConnectionStatus::unconnected;
      postConnectionStatusNotify(connectionStatus, currentDeviceName());
      notifySubscription.cancel();
      // Cleared before the delayed scan, because autoConnect() gives up while this flag is set.
      isAutoConnecting = false;
      later(std::chrono::seconds(1), [this] { startTimesScan(); });
    } else if (state == BleConnectionState::connected) {
      stopScan();
      PelkoLog::info("发现服务");
      deviceToDiscoverServices(*currentDevice);
      connectionStatus = ConnectionStatus::connect;
    }
  });
}

void PelkoDeviceManger::queryBlueState2() {}

Future<bool> PelkoDeviceManger::deviceToDiscoverServices(const BleDevice&) {
  return Future<bool>::ready(false);
}

// Gives true only when the platform reports success and the value itself is true; an error gives
// false without reading the value. With no platform, false is delivered from a later turn of the
// event loop instead of inside this call.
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

// An empty error means the platform took the write. Being a write without response, true does not
// tell that the device has received or acted on the bytes.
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

// True means the platform reported no error; the status fields are left to the listener set in
// queryBlueState().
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
