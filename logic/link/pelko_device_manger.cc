/*
 * Keeps the watch link going, from the adapter's state to received data. Construction subscribes
 * to adapter and scan events; adapter on leads through startTimesScan() and autoConnect() to a
 * scan, whose results land in scanList and lead to a connection attempt when the last bound device
 * turns up. Incoming notifications are logged, with binding payloads hidden, and handed to the
 * command or upload notice by their first byte. isBlueON, isAuto and isAutoConnecting decide
 * whether a reconnection may start, and alive_ lets late answers notice that the manager is gone.
 * The send queue writes its pieces through this object.
 */
#include "logic/link/pelko_device_manger.h"

#include <algorithm>
#include <utility>

#include "logic/link/blue_tool.h"
#include "logic/link/frame_log_text.h"
#include "logic/link/pelko_global_notice.h"
#include "logic/link/pelko_transport.h"
#include "logic/tools/pelko_logs.h"
#include "platform/engine/engine_binding.h"
#include "platform/event_loop.h"
#include "platform/runtime.h"

namespace pelko {

namespace {

const char* boolText(bool b) { return b ? "true" : "false"; }

bool isCommandFrameByte(std::uint8_t b) {
  return b == 0xC1 || b == 0xC2 || b == 0xC3 || b == 0xCC || b == 0xCD;
}

bool sameIdIn(const std::vector<BlueDeviceInfo>& list, const BleDevice& device) {
  return std::any_of(list.begin(), list.end(),
                     [&](const BlueDeviceInfo& e) { return e.device.identifier == device.identifier; });
}

}  // namespace

PelkoDeviceManger& PelkoDeviceManger::_getInstance() {
  return Runtime::current().instance<PelkoDeviceManger>();
}

PelkoDeviceManger::PelkoDeviceManger() {
  central = &BleManger::_getInstance().central;
  // From here on the send queue writes through this object; the destructor takes the registration
  // back.
  PelkoSendQueue::instance().setWriteLink(this);
  deviceStateErrorListen();
  blueStateON([] {});
  scanResultsListen();
  // The application lifecycle: the manager observes it and acts on nothing.
  engine::EngineBinding::ensureInitialized().addLifecycleObserver(&lifecycleWatch_);
  updateBindDeviceName();
}

PelkoDeviceManger::~PelkoDeviceManger() {
  *alive_ = false;
  // Callbacks such as the notification and scan ones hold a plain `this` without checking alive_,
  // so they have to be cancelled here.
  blueLogSubscription_.cancel();
  adapterSubscription_.cancel();
  scanResultsSubscription_.cancel();
  notifySubscription.cancel();
  heartRateSubscription.cancel();
  deviceStateSubscription.cancel();
  secondDeviceStateSubscription.cancel();
  // The runtime, the binding or the queue may be absent by now, so each is looked up and tested.
  // The queue's link is cleared only if it is still this manager.
  if (Runtime* rt = Runtime::currentOrNull()) {
    if (auto* binding = rt->find<engine::EngineBinding>()) binding->removeLifecycleObserver(&lifecycleWatch_);
    if (auto* queue = rt->find<PelkoSendQueue>(); queue && queue->writeLink() == this) {
      queue->setWriteLink(nullptr);
    }
  }
}

void PelkoDeviceManger::later(Duration delay, std::function<void()> task) {
  // The task runs only if the manager still exists when the delay ends, which is why tasks may
  // capture `this`.
  std::weak_ptr<bool> alive = alive_;
  Runtime::current().loop().schedule(delay, [alive, task = std::move(task)] {
    if (alive.lock()) task();
  });
}

std::optional<std::string> PelkoDeviceManger::currentDeviceName() const {
  if (!currentDevice) return std::nullopt;
  return currentDevice->name;
}

// --- Adapter -----------------------------------------------------------------

void PelkoDeviceManger::deviceStateErrorListen() {
  blueLogSubscription_ = central->listenBlueLog([](const std::optional<std::string>& line) {
    PelkoLog::info("蓝牙原生日志：" + line.value_or(""));
  });
}

void PelkoDeviceManger::blueStateON(std::function<void()> callBack) {
  BleCentral* platform = central->platform();
  if (!platform) {
    isBlueON = false;
    if (callBack) callBack();
    PelkoLog::info("isBlueON = false");
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  platform->isOn([this, alive, callBack = std::move(callBack), platform](std::optional<bool> on) {
    if (!alive.lock()) return;
    isBlueON = on.value_or(false);
    if (callBack) callBack();
    PelkoLog::info(std::string("isBlueON = ") + boolText(isBlueON));
    // Calling blueStateON() again replaces the subscription instead of adding one.
    adapterSubscription_.cancel();
    adapterSubscription_ = platform->listenAdapterState([this](const BleAdapterState& state) { onAdapterState(state); });
  });
}

void PelkoDeviceManger::onAdapterState(BleAdapterState state) {
  if (state == BleAdapterState::on) {
    PelkoLog::info("蓝牙状态开启");
    // Cleared so that an attempt cut off by the adapter going down does not block the new one. The
    // scan runs a second later, by which time isBlueON has been set below.
    isAutoConnecting = false;
    later(std::chrono::seconds(1), [this] { startTimesScan(); });
  } else if (state == BleAdapterState::off || state == BleAdapterState::unavailable) {
    notifySubscription.cancel();
    heartRateSubscription.cancel();
    connectionStatus = ConnectionStatus::unconnected;
    postConnectionStatusNotify(connectionStatus, currentDeviceName());
    deviceState = BleConnectionState::disconnected;
    if (currentDevice && central->platform()) {
      (*central)->disconnect(*currentDevice, [](std::optional<BleError>) {});
    }
    PelkoLog::info("蓝牙状态关闭");
    // Stops the pending scan time-out, which would otherwise try a direct connection with the
    // adapter off.
    if (scanCountdown) scanCountdown->cancelTimer();
  }
  if (state == BleAdapterState::on) isBlueON = true;
  if (state == BleAdapterState::off) isBlueON = false;
}

// --- Scanning ------------------------------------------------------------------

void PelkoDeviceManger::startScan(ScanCallBack callBack, std::function<void()> endScan, int timeOut,
                                  std::function<void()> timeOutFunc) {
  PelkoLog::info("开始扫描");
  scanList.clear();
  BleCentral* platform = central->platform();
  if (!platform) return;
  std::weak_ptr<bool> alive = alive_;

  // Devices already connected to the system may not show up in a scan, so they are asked for
  // separately.
  platform->connectedSystemDevices([this, alive](BleResult<std::vector<BleDevice>> result) {
    if (!alive.lock() || !result.ok()) return;
    for (const BleDevice& device : *result.value) {
      PelkoLog::info("获取连接设备" + device.name);
      if (!sameIdIn(scanList, device)) {
        BlueDeviceInfo info;
        info.device = device;
        scanList.push_back(std::move(info));
      }
      if (scanCallBack) {
        // Called through a copy, because the callback may start another scan and so replace
        // scanCallBack while it runs.
        auto cb = scanCallBack;
        cb(scanList);
      }
    }
  });

  if (scanCountdown) scanCountdown->cancelTimer();
  scanCallBack = std::move(callBack);

  // A running scan is ended first; the new one is set up in the answer.
  platform->stopScan([this, alive, platform, endScan = std::move(endScan), timeOut,
                      timeOutFunc = std::move(timeOutFunc)](std::optional<BleError>) {
    if (!alive.lock()) return;
    // An empty timeOutFunc marks a scan asked for from outside: it clears the automatic-attempt
    // flag and relies on the time limit given to the platform. autoConnect() passes one and gets a
    // countdown that stops the scan and then calls it.
    if (!timeOutFunc) {
      isAutoConnecting = false;
      PelkoLog::info("外部调用");
    } else {
      PelkoLog::info("内部调用");
      scanCountdown = std::make_unique<CountdownTime>(timeOut);
      scanCountdown->start([platform, timeOutFunc] {
        PelkoLog::info("扫描结束");
        platform->stopScan([](std::optional<BleError>) {});
        timeOutFunc();
      });
    }
    later(std::chrono::seconds(1), [this, platform, endScan, timeOut] {
      std::weak_ptr<bool> alive2 = alive_;
      platform->startScan(std::chrono::seconds(timeOut), {kCommandServiceUuid, kHeartRateServiceUuid},
                          [alive2, endScan](std::optional<BleError> error) {
                            if (!alive2.lock()) return;
                            if (error) PelkoLog::info(error->text);
                            PelkoLog::info("扫描结束");
                            if (endScan) endScan();
                          });
    });
  });
}

void PelkoDeviceManger::scanResultsListen() {
  BleCentral* platform = central->platform();
  if (!platform) return;
  scanResultsSubscription_ = platform->listenScanResults([this](const std::vector<BleScanResult>& results) {
    if (results.empty()) {
      if (scanCallBack) {
        auto cb = scanCallBack;
        cb(scanList);
      }
      return;
    }
    for (const BleScanResult& r : results) {
      if (r.device.name.empty()) continue;
      // A device seen again is skipped, so its rssi and advertisement stay those of the first
      // sighting. Three new named devices in one batch give three calls with a growing list.
      if (sameIdIn(scanList, r.device)) continue;
      BlueDeviceInfo info;
      info.device = r.device;
      info.rssi = r.rssi;
      info.advertisementData = r.advertisementData;
      scanList.push_back(std::move(info));
      if (scanCallBack) {
        auto cb = scanCallBack;
        cb(scanList);
      }
    }
  });
}

// Leaves scanCountdown running; a caller that wants no time-out cancels it too, as autoConnect()
// does.
void PelkoDeviceManger::stopScan() {
  if (BleCentral* platform = central->platform()) platform->stopScan([](std::optional<BleError>) {});
}

Future<std::vector<BleDevice>> PelkoDeviceManger::getConnectedDevices() {
  return CompleterExt::awaitFor<std::vector<BleDevice>>([this](Completion<std::vector<BleDevice>> done) {
    BleCentral* platform = central->platform();
    if (!platform) {
      Runtime::current().loop().post([done] { done({}); });
      return;
    }
    platform->connectedSystemDevices([done](BleResult<std::vector<BleDevice>> result) {
      done(result.ok() ? std::move(*result.value) : std::vector<BleDevice>{});
    });
  });
}

Future<std::vector<BlueDeviceInfo>> PelkoDeviceManger::getBindDevices() { return BlueTool::getBluetoothDevice(); }

Future<bool> PelkoDeviceManger::updateBindDeviceName() {
  std::weak_ptr<bool> alive = alive_;
  return CompleterExt::awaitFor<bool>([this, alive](Completion<bool> done) {
    getBindDevices().then([this, alive, done](const std::vector<BlueDeviceInfo>& list) {
      if (!alive.lock()) return;
      auto last = std::find_if(list.begin(), list.end(), [](const BlueDeviceInfo& e) { return e.lastBind; });
      std::string name;
      if (last != list.end()) {
        // A live connection keeps its status; otherwise a last-bound device means unconnected, and
        // none of them means none.
        if (connectionStatus != ConnectionStatus::connect) connectionStatus = ConnectionStatus::unconnected;
        name = last->device.name;
      } else {
        connectionStatus = ConnectionStatus::none;
      }
      postConnectionStatusNotify(connectionStatus, name);
      done(true);
    });
  });
}

// --- Notify routing ------------------------------------------------------------

void PelkoDeviceManger::listenCharacteristicValue(const BleCharacteristic& characteristic) {
  BleCentral* platform = central->platform();
  if (!platform) return;
  // Matches only once the characteristic has been stored in the member; one that matches neither
  // member is ignored. The old subscription is cancelled so that values do not arrive twice.
  if (notifyCharacteristic && characteristic == *notifyCharacteristic) {
    notifySubscription.cancel();
    notifySubscription = platform->listenValue(characteristic, [this](const BleBytes& value) { routeNotification(value); });
  } else if (heartRateCharacteristic && characteristic == *heartRateCharacteristic) {
    heartRateSubscription.cancel();
    heartRateSubscription = platform->listenValue(characteristic, [](const BleBytes& value) {
      PelkoLog::info("读取的心率信息是>>>>>>" + frameLogText(value));
    });
  }
}

void PelkoDeviceManger::routeNotification(const BleBytes& value) {
  const bool command = !value.empty() && isCommandFrameByte(value[0]);
  // Has to run for each command notification, in order and before the log line, since later pieces
  // depend on what it stored. After a binding first piece c1 05, a following c2 05 is logged as
  // [c2, 05, **, ...].
  const bool sensitive = command && routingRedaction_.observe(value);
  PelkoLog::info("读取的设备信息是>>>>>>" + frameLogText(value, sensitive));
  if (value.empty()) return;
  // A first byte of 0xD3 goes to the upload notice, 0xD6 is only logged; while the notice is not
  // set, the value is dropped.
  if (command) {
    if (globalNotice) globalNotice->addTask(value);
  } else if (value[0] >= 0xD1 && value[0] <= 0xD5) {
    if (uploadNotice) uploadNotice->addTask(value);
  }
}

// --- Status ------------------------------------------------------------------------

void PelkoDeviceManger::setConnectionStatusNotify(PelkoBlueConnectionStatusListen* listener) {
  if (!listener) return;
  // A listener registered twice is still told once per change.
  if (std::find(statusListeners.begin(), statusListeners.end(), listener) != statusListeners.end()) return;
  statusListeners.push_back(listener);
}

void PelkoDeviceManger::postConnectionStatusNotify(ConnectionStatus status,
                                                   const std::optional<std::string>& deviceName, int progress) {
  PelkoLog::info("蓝牙SDK通知蓝牙状态：" + toString(status) + "  " + deviceName.value_or("null") + "  " +
                 std::to_string(progress));
  // Iterates over a copy, so a listener may change the list while being called. progress appears
  // in the log but is not passed on.
  const auto listeners = statusListeners;
  for (auto* listener : listeners) listener->pelkoBlueConnectionStatusListen(status, deviceName);
}

// --- Reconnection --------------------------------------------------------------------

void PelkoDeviceManger::startTimesScan() {
  if (isBlueON) autoConnect();
}

void PelkoDeviceManger::autoConnect() {
  if (!isBlueON) return;
  if (!isAuto) {
    PelkoLog::info("手动扫描中，取消自动扫描");
    return;
  }
  if (inConnectState()) return;
  PelkoLog::info("开始自连");
  PelkoLog::info("true");
  PelkoLog::info(std::string("是否自连状态") + boolText(isAutoConnecting));
  if (isAutoConnecting) return;

  std::weak_ptr<bool> alive = alive_;
  getBindDevices().then([this, alive](const std::vector<BlueDeviceInfo>& bound) {
    if (!alive.lock()) return;
    if (bound.empty()) {
      PelkoLog::info("没有绑定设备，自连取消");
      return;
    }
    // Stays set until the device is found, the scan times out, a scan is started from outside, the
    // link drops or the adapter comes on.
    isAutoConnecting = true;
    // Shared, because the callback is copied before each call; a plain bool would be set in one
    // copy and forgotten.
    auto found = std::make_shared<bool>(false);

    auto onResults = [this, bound, found](const std::vector<BlueDeviceInfo>& list) {
      if (*found || inConnectState()) return;
      auto last = std::find_if(bound.begin(), bound.end(), [](const BlueDeviceInfo& e) { return e.lastBind; });
      if (last == bound.end()) return;
      if (!sameIdIn(list, last->device)) return;
      *found = true;
      PelkoLog::info("扫描到绑定的设备");
      PelkoLog::info("开始自动连接绑定的设备");
      isAutoConnecting = false;
      // Scan and countdown end before connecting, so that onTimeout does not start a second
      // attempt.
      stopScan();
      if (scanCountdown) scanCountdown->cancelTimer();
      connectionDevice(last->device);
    };

    auto onTimeout = [this, alive] {
      PelkoLog::info("扫描超时尝试直接连接");
      // Read again, since the bound devices may have changed during the scan.
      getBindDevices().then([this, alive](const std::vector<BlueDeviceInfo>& again) {
        if (!alive.lock()) return;
        isAutoConnecting = false;
        for (const BlueDeviceInfo& entry : again) {
          if (!entry.lastBind) continue;
          PelkoLog::info("发现绑定设备准备连接");
          if (inConnectState()) break;
          connectionDevice(entry.device);
        }
      });
    };

    // Passing onTimeout makes this an internal scan, so startScan() leaves isAutoConnecting set.
    startScan(onResults, {}, kDefaultScanSeconds, onTimeout);
  });
}

void PelkoDeviceManger::setIsAuto(bool value) {
  PelkoLog::info(std::string("设置自动扫描状态: ") + boolText(value));
  // Switching off blocks later attempts but does not stop a running scan.
  isAuto = value;
  if (value) startTimesScan();
}

// --- CommandWriteLink ----------------------------------------------------------------

bool PelkoDeviceManger::canWriteCommand() const { return writeCharacteristic.has_value() && isWatchConnected(); }

Future<bool> PelkoDeviceManger::characteristicToWriteValue(const Bytes& piece) {
  if (!writeCharacteristic) return Future<bool>::ready(false);
  return characteristicToWriteValue(*writeCharacteristic, piece);
}

// Asks for the disconnect and ignores the answer; status changes are left to the connection-state
// listener.
void PelkoDeviceManger::disconnectAfterWriteFailure() {
  if (isWatchConnected() && currentDevice && central->platform()) {
    (*central)->disconnect(*currentDevice, [](std::optional<BleError>) {});
  }
}

}  // namespace pelko
