// The connection side of the device manager: connect, the connection-state
// streams of the watch and the strap, the link set-up after a connection
// (discovery, notifications, the binding check, device information and
// payload size), writes and disconnect.
#include <algorithm>
#include <memory>
#include <utility>

#include "logic/commands/foundation_command.h"
#include "logic/interface/pelko_interface.h"
#include "logic/link/link_globals.h"
#include "logic/link/pelko_device_manger.h"
#include "logic/link/pelko_global_notice.h"
#include "logic/tools/pelko_logs.h"
#include "platform/console.h"
#include "platform/runtime.h"

namespace pelko {

namespace {

// Discovery and the enabling of the command notifications each start their own countdown of this
// length, so a set-up can wait up to 20 seconds in one step and again up to 20 in the other.
constexpr int kGuardSeconds = 20;

// Decides which slot a device uses: secondDevice for a match, currentDevice otherwise. The match
// is case-sensitive and may sit anywhere in the name; a device with an empty name is handled as a
// watch.
bool isStrap(const BleDevice& device) { return device.name.find("Polar") != std::string::npos; }
// Case-sensitive, so the lower-case UUID fragments used below match only UUID text that the
// platform gives in lower case.
bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// What the connection set-up keeps beside the manager's fields.
struct ConnectSetupState {
  // The generation of the state subscription of the watch (and the strap)
  // that the link follows. A connect that replaces a device starts a new
  // generation first, so the events of the device it leaves (its
  // disconnection above all) are only logged and no longer move the link.
  std::uint64_t watchGeneration = 0;
  // Counted apart from the watch's, so replacing a strap leaves the watch's state stream in force,
  // and the other way round.
  std::uint64_t strapGeneration = 0;
};

ConnectSetupState& setupState() { return Runtime::current().instance<ConnectSetupState>(); }

// For disconnects whose result changes nothing in the caller; the effect of the disconnection
// arrives through the state streams.
void ignoreDone(std::optional<BleError>) {}

}  // namespace

// --- Connect ---------------------------------------------------------------------

Future<bool> PelkoDeviceManger::connectionDevice(const BleDevice& device, std::function<void(bool)> listen) {
  PelkoLog::info("连接设备id:" + device.identifier + " name:" + device.name);
  const bool strap = isStrap(device);
  // Both refusals concern a watch only. They answer the listener passed in and leave a stored
  // connectStateListen alone, because that one may belong to the attempt still running.
  if (!strap) {
    if (connectionStatus == ConnectionStatus::connecting) {
      PelkoLog::info("连接失败,正在连接中");
      if (listen) listen(false);
      return Future<bool>::ready(false);
    }
    // Connected to A, a request for A ends here with false, while a request for B goes on and
    // replaces A further down.
    if (connectionStatus == ConnectionStatus::connect && currentDevice &&
        currentDevice->identifier == device.identifier) {
      PelkoLog::info("连接失败,设备已经连接");
      if (listen) listen(false);
      return Future<bool>::ready(false);
    }
  }
  stopScan();
  // A call without a listener keeps one that is still pending. Whether a listener is stored also
  // matters later: enableCommandNotifications uses it to choose between the binding check and
  // reading the device information directly.
  if (listen) connectStateListen = std::move(listen);
  PelkoLog::info("状态：" + toString(connectionStatus));
  PelkoLog::info("开始连接");

  // Callbacks may arrive after the manager is destroyed. They hold this weak token and test it
  // before touching a member; a strong copy would make the test pass for ever.
  std::weak_ptr<bool> alive = alive_;
  return CompleterExt::awaitFor<bool>([this, alive, device, strap](Completion<bool> done) {
    // Common exit of a failed connect. The status fields describe the watch, so a strap's failure
    // leaves them alone; a watch goes to unconnected and a new scan is due in five seconds. The
    // listener hears false before the future completes.
    auto fail = [this, alive, device, strap, done](const std::string& text) {
      if (!alive.lock()) return;
      PelkoLog::info("连接失败" + text);
      if (!strap) {
        connectionStatus = ConnectionStatus::unconnected;
        later(std::chrono::seconds(5), [this] { startTimesScan(); });
        postConnectionStatusNotify(connectionStatus, device.name);
      }
      _connectStateListenCallBack(false);
      done(false);
    };
    // Posted rather than called directly, so the caller already holds its future when the failure
    // is reported.
    if (!central->platform()) {
      Runtime::current().loop().post([fail] { fail("no central"); });
      return;
    }

    if (strap) {
      auto connectStrap = [this, alive, device, done, fail] {
        if (!alive.lock()) return;
        central->connect(device, [this, alive, device, done, fail](std::optional<BleError> error) {
          if (!alive.lock()) return;
          if (error) {
            fail(error->text);
            return;
          }
          // Stored only after the connect succeeded, unlike currentDevice, which is set before the
          // attempt. It must precede queryBlueState2, which returns at once without a
          // secondDevice.
          secondDevice = device;
          queryBlueState2();
          done(true);
        });
      };
      if (secondDevice) {
        const BleDevice old = *secondDevice;
        // Must come before the disconnect. Otherwise the old strap's disconnected event would
        // reach the handler in queryBlueState2, which reconnects the strap it finds in
        // secondDevice. With the counter going from 3 to 4, events tagged 3 are only logged.
        ++setupState().strapGeneration;
        (*central)->disconnect(old, [this, alive, connectStrap](std::optional<BleError>) {
          // The error is not looked at: the new strap is connected even when the disconnect
          // reported a failure.
          if (!alive.lock()) return;
          secondDeviceStateSubscription.cancel();
          secondDevice.reset();
          connectStrap();
        });
      } else {
        connectStrap();
      }
      return;
    }

    // Set before the first asynchronous step, so that another watch request made meanwhile is
    // refused at the top of this method.
    connectionStatus = ConnectionStatus::connecting;
    postConnectionStatusNotify(connectionStatus, device.name);
    auto connectWatch = [this, alive, device, done, fail] {
      if (!alive.lock()) return;
      // Set before the result is known and kept after a failure. The next watch connect therefore
      // finds it and goes through the disconnect below first, even when it is for the same watch.
      currentDevice = device;
      // A new watch brings its own command characteristics.
      writeCharacteristic.reset();
      notifyCharacteristic.reset();
      central->connect(device, [this, alive, done, fail](std::optional<BleError> error) {
        if (!alive.lock()) return;
        if (error) {
          PelkoLog::info("连接错误:" + error->text);
          fail("连接错误" + error->text);
          return;
        }
        // From here the state stream drives the set-up: queryBlueState subscribes, and the
        // connected event starts discovery.
        if (connectionStatus != ConnectionStatus::connect) {
          connectionStatus = ConnectionStatus::connect;
          queryBlueState();
        }
        PelkoGlobalNotice::instance();
        // Completes once the connect request has succeeded, ahead of discovery and notifications.
        // Whether the link became usable is told separately, through connectStateListen.
        done(true);
      });
    };
    if (currentDevice) {
      const BleDevice old = *currentDevice;
      PelkoLog::info(old.identifier + " : start disconnect");
      // Without the new generation, the old watch's disconnected event would set the status to
      // unconnected and schedule a scan in the middle of the new attempt.
      ++setupState().watchGeneration;
      (*central)->disconnect(old, [this, alive, old, connectWatch](std::optional<BleError>) {
        if (!alive.lock()) return;
        PelkoLog::info(old.identifier + " : end disconnect");
        deviceStateSubscription.cancel();
        connectWatch();
      });
    } else {
      connectWatch();
    }
  });
}

void PelkoDeviceManger::_connectStateListenCallBack(bool value) {
  // The field is emptied before the call, so a listener that starts another connection from inside
  // can store a new listener without it being wiped afterwards. The explicit nullptr is needed
  // because a moved-from std::function has an unspecified state. Later calls find nothing and do
  // nothing, which lets several failure paths report the same attempt.
  auto listen = std::move(connectStateListen);
  connectStateListen = nullptr;
  if (listen) listen(value);
}

// --- State streams -----------------------------------------------------------------

void PelkoDeviceManger::queryBlueState() {
  PelkoLog::info("queryBlueState");
  if (!currentDevice || !central->platform()) return;
  const std::string watchId = currentDevice->identifier;
  // The handler keeps this number by value. Each new subscription raises the counter, so events of
  // an earlier one fail the comparison below.
  const std::uint64_t generation = ++setupState().watchGeneration;
  deviceStateSubscription.cancel();
  deviceStateSubscription =
      (*central)->listenConnectionState(*currentDevice, [this, watchId, generation](const BleConnectionState& state) {
        if (generation != setupState().watchGeneration || !currentDevice) {
          // A watch that is no longer the current device.
          PelkoLog::info("旧设备连接状态" + toString(state) + " " + watchId);
          return;
        }
        PelkoLog::info("设备1连接状态" + toString(state));
        deviceState = state;
        // The listener runs first, so it still sees the previous connectionStatus, while
        // deviceState is already disconnected. currentDevice stays set, which lets the report
        // carry the name of the watch that was lost.
        if (state == BleConnectionState::disconnected) {
          _connectStateListenCallBack(false);
          connectionStatus = ConnectionStatus::unconnected;
          postConnectionStatusNotify(connectionStatus, currentDeviceName());
          notifySubscription.cancel();
          isAutoConnecting = false;
          // later() drops the task if the manager is gone, so the task needs no alive test. The
          // wait is one second after a drop, two after a fatal write error and five after a failed
          // connect.
          later(std::chrono::seconds(1), [this] { startTimesScan(); });
        } else if (state == BleConnectionState::connected) {
          stopScan();
          PelkoLog::info("发现服务");
          // The returned future is not used: failures disconnect the device and reach the listener
          // on their own. Status listeners are not told of the connection here; readDeviceInfo
          // posts connect once the device has answered.
          deviceToDiscoverServices(*currentDevice);
          connectionStatus = ConnectionStatus::connect;
        }
      });
}

void PelkoDeviceManger::queryBlueState2() {
  if (!secondDevice || !central->platform()) return;
  const std::string strapId = secondDevice->identifier;
  const std::uint64_t generation = ++setupState().strapGeneration;
  secondDeviceStateSubscription.cancel();
  secondDeviceStateSubscription =
      (*central)->listenConnectionState(*secondDevice, [this, strapId, generation](const BleConnectionState& state) {
        if (generation != setupState().strapGeneration || !secondDevice) {
          PelkoLog::info("旧设备2连接状态" + toString(state) + " " + strapId);
          return;
        }
        PelkoLog::info("设备2连接状态" + toString(state));
        postConnectionStatusNotify(ConnectionStatus::unconnected, secondDevice->name);
        if (state == BleConnectionState::disconnected) {
          heartRateSubscription.cancel();
          // secondDevice is still set, so this call takes the replacing branch of
          // connectionDevice: disconnect, clear the slot, connect again. The device is copied into
          // the callbacks there, so clearing the slot does not lose it. While the adapter is off
          // nothing is retried.
          if (isBlueON && secondDevice) connectionDevice(*secondDevice);
        } else if (state == BleConnectionState::connected) {
          // Discovery needs the link: only a connected strap is set up.
          deviceToDiscoverServices(*secondDevice);
        }
      });
}

// --- Link set-up -------------------------------------------------------------------

Future<bool> PelkoDeviceManger::deviceToDiscoverServices(const BleDevice& device) {
  std::weak_ptr<bool> alive = alive_;
  const bool strap = isStrap(device);
  return CompleterExt::awaitFor<bool>([this, alive, device, strap](Completion<bool> finished) {
    BleCentral* platform = central->platform();
    if (!platform) {
      Runtime::current().loop().post([finished] { finished(false); });
      return;
    }
    // 1. Discovery under a 20-second guard.
    struct Discovery {
      // Carries the result to the continuation, because the wait itself passes only a bool.
      std::vector<BleService> services;
      bool over = false;  // the guard fired, or discovery answered
      std::unique_ptr<CountdownTime> guard;
    };
    auto discovery = std::make_shared<Discovery>();
    // The body captures locals by reference, so it has to run before awaitFor returns. The
    // callbacks created inside outlive this call and therefore capture by value.
    auto discovered = std::make_shared<Future<bool>>(CompleterExt::awaitFor<bool>([&](Completion<bool> done) {
      discovery->guard = std::make_unique<CountdownTime>(kGuardSeconds);
      // The guard belongs to `discovery`: it holds it weakly (a cancelled
      // countdown keeps its callback).
      discovery->guard->start([weak = std::weak_ptr<Discovery>(discovery), done] {
        auto discovery = weak.lock();
        if (!discovery || discovery->over) return;
        discovery->over = true;
        done(false);
      });
      platform->discoverServices(device, [this, alive, device, discovery, done](BleResult<std::vector<BleService>> r) {
        if (!alive.lock() || discovery->over) return;  // late: the guard has spoken
        discovery->over = true;
        discovery->guard.reset();  // with its callback, which holds the wait
        if (!r.ok()) {
          PelkoLog::info("发现服务catch:" + r.error->text + ",主动掉用disconnect");
          (*central)->disconnect(device, [this, alive](std::optional<BleError>) {
            // Told only after the disconnect has answered. If the state stream has already
            // reported the drop, the one-shot listener is gone and this call has no effect.
            if (alive.lock()) _connectStateListenCallBack(false);
          });
          return;  // the set-up ends; the wait is never completed
        }
        discovery->services = std::move(*r.value);
        // An empty list is treated like a time-out: the continuation disconnects and reports
        // false.
        if (discovery->services.empty()) {
          PelkoLog::info("发现服务失败");
          done(false);
        } else {
          done(true);
        }
      });
    }));

    discovered->then([this, alive, device, strap, discovery, finished](const bool& ok) {
      if (!alive.lock()) return;
      // 2. No usable service list.
      if (!ok) {
        PelkoLog::info("发现服务失败,主动掉用disconnect");
        (*central)->disconnect(device, ignoreDone);
        _connectStateListenCallBack(false);
        finished(false);
        return;
      }
      // Cleared so that the check after the loop judges this discovery alone. A strap must not
      // clear them, since they belong to the watch, which may be connected at the same time.
      if (!strap) {
        writeCharacteristic.reset();
        notifyCharacteristic.reset();
      }
      std::string listText;
      for (const BleService& s : discovery->services) listText += (listText.empty() ? "" : ", ") + s.uuid;
      Runtime::current().console().print("+++++++" + listText);
      // 3. The services in discovery order.
      for (const BleService& service : discovery->services) {
        PelkoLog::info("uuid=" + service.uuid + "  deviceId=" + service.deviceIdentifier);
        if (contains(service.uuid, "00000ff0")) {
          setUpCommandService(device, service);
        } else if (contains(service.uuid, "180d")) {
          // A watch offering this service as well gets its heart-rate values subscribed too, but
          // its listener is not completed by that.
          setUpHeartRateService(device, service);
        }
      }
      // 6. A watch needs both command characteristics.
      if (!strap && (!writeCharacteristic || !notifyCharacteristic)) {
        (*central)->disconnect(device, ignoreDone);
        _connectStateListenCallBack(false);
        finished(false);
        return;
      }
      // For a watch this means both command characteristics were found. Enabling notifications,
      // the binding check and the device information are still under way.
      finished(true);
    });
  });
}

void PelkoDeviceManger::setUpCommandService(const BleDevice& device, const BleService& service) {
  Console& console = Runtime::current().console();
  for (const BleCharacteristic& c : service.characteristics) {
    console.print("----BluetoothCharacteristicUUID-->" + c.uuid);
    if (contains(c.uuid, "0001")) {
      writeCharacteristic = c;
      PelkoLog::info("找到写特征");
      continue;
    }
    if (!contains(c.uuid, "0002")) continue;
    PelkoLog::info("找到读特征");
    notifyCharacteristic = c;
    // Only starts the request. The answer arrives as a later task, so the write characteristic is
    // stored by then even when it comes later in the list.
    enableCommandNotifications(device, c);
  }
}

void PelkoDeviceManger::enableCommandNotifications(const BleDevice& device, const BleCharacteristic& characteristic) {
  std::weak_ptr<bool> alive = alive_;
  struct Guard {
    bool over = false;
    std::unique_ptr<CountdownTime> countdown;
  };
  // After this function returns, the platform callback's copy keeps the guard and its countdown
  // alive. The countdown holds it weakly, since a strong copy would make the two own each other.
  auto guard = std::make_shared<Guard>();
  Future<bool> enabled = CompleterExt::awaitFor<bool>([&](Completion<bool> done) {
    guard->countdown = std::make_unique<CountdownTime>(kGuardSeconds);
    guard->countdown->start([weak = std::weak_ptr<Guard>(guard), done] {
      auto guard = weak.lock();
      // Whichever comes first, time-out or answer, sets `over`, and the other then returns without
      // effect. A reply after 21 seconds is thus ignored, as the link has already been given up.
      if (!guard || guard->over) return;
      guard->over = true;
      done(false);
    });
    BleCentral* platform = central->platform();
    platform->setNotifyValue(characteristic, true, [this, alive, device, guard, done](BleResult<bool> r) {
      if (!alive.lock() || guard->over) return;
      guard->over = true;
      guard->countdown->cancelTimer();
      if (!r.ok()) {
        PelkoLog::info("设置通知失败" + r.error->text + "，主动调用disconnect");
        _connectStateListenCallBack(false);
        // The listener hears of the failure at once, the link is dropped a second later. The scan
        // countdown is cancelled first, so its time-out no longer fires.
        later(std::chrono::seconds(1), [this, device] {
          if (scanCountdown) scanCountdown->cancelTimer();
          (*central)->disconnect(device, ignoreDone);
        });
        return;  // the set-up ends; the wait is never completed
      }
      // The device's answer counts: false is a refusal.
      done(*r.value);
    });
  });
  enabled.then([this, alive, device, characteristic](const bool& ok) {
    if (!alive.lock()) return;
    if (!ok) {
      PelkoLog::info("设置通知失败,主动调用disconnect");
      (*central)->disconnect(device, ignoreDone);
      _connectStateListenCallBack(false);
      return;
    }
    PelkoLog::info("设置通知成功");
    // Has to precede both branches below: the replies to their commands come in as notifications.
    listenCharacteristicValue(characteristic);
    PelkoLog::info("Authorization:" + toString(authorization));
    // With the default verify, a connect without a pending listener checks the stored binding
    // first; a connect with one goes straight to the device information. The listener must not be
    // completed earlier on this path, because that would empty the field and change the branch
    // taken.
    if (!connectStateListen && authorization == Authorization::verify) {
      verifyBinding(device);
    } else {
      readDeviceInfo(device);
    }
  });
}

void PelkoDeviceManger::setUpHeartRateService(const BleDevice& device, const BleService& service) {
  Console& console = Runtime::current().console();
  for (const BleCharacteristic& c : service.characteristics) {
    console.print("----BluetoothCharacteristicUUID-->" + c.uuid);
    if (contains(c.uuid, "2902")) {
      console.print("is 2902");
      continue;
    }
    if (!contains(c.uuid, "2a37")) continue;
    console.print("is 2a37");
    // Only a strap's connection completes with its heart-rate service.
    if (isStrap(device)) _connectStateListenCallBack(true);
    heartRateCharacteristic = c;
    std::weak_ptr<bool> alive = alive_;
    // The values are subscribed after the answer, whatever it says.
    characteristicToSetNotifyValue(c).then([this, alive, c](const bool&) {
      if (alive.lock()) listenCharacteristicValue(c);
    });
  }
}

// --- Readiness check ---------------------------------------------------------------------

void PelkoDeviceManger::verifyBinding(const BleDevice& device) {
  std::weak_ptr<bool> alive = alive_;
  BindingOptions options;
  // The stored binding is deleted before the link is dropped, so that the reconnection following
  // the disconnect does not find this watch as the last-bound one. The status is then rebuilt from
  // the bindings that remain.
  options.authorizationFailure = [this, alive, device] {
    if (!alive.lock()) return;
    interfaceProtocol().delBindDevice(device.identifier).then([this, alive, device](const DbResult<bool>&) {
      if (!alive.lock()) return;
      auto afterUnbond = [this, alive](std::optional<BleError>) {
        if (alive.lock()) updateBindDeviceName();
      };
      // iOS offers apps no call to remove a pairing, so there the link is only disconnected. Both
      // ways end in updateBindDeviceName.
      if (!Runtime::current().platform().isIOS) {
        central->dissPar(device, afterUnbond);
      } else {
        (*central)->disconnect(device, afterUnbond);
      }
    });
  };
  // A verification that fails otherwise (result code, time-out, store error)
  // leaves the binding alone and drops the link; reconnection follows.
  options.errorCallBack = [this, alive, device] {
    if (!alive.lock()) return;
    PelkoLog::info("授权校验失败,主动调用disconnect");
    (*central)->disconnect(device, ignoreDone);
  };
  FoundationCommand::instance().bindingDevice(
      0,
      [this, alive, device] {
        // A passed check joins the path of a connection that skipped it.
        if (alive.lock()) readDeviceInfo(device);
      },
      std::move(options));
}

void PelkoDeviceManger::readDeviceInfo(const BleDevice& device) {
  std::weak_ptr<bool> alive = alive_;
  FoundationCommand::instance().getDeviceInfo(
      [this, alive](const DeviceModel&) {
        if (!alive.lock()) return;
        // This is where a watch's link counts as usable. The listener runs before the status is
        // posted and before the payload size has been asked for, so commands it sends at once
        // still go out under the previous size.
        _connectStateListenCallBack(true);
        connectionStatus = ConnectionStatus::connect;
        postConnectionStatusNotify(connectionStatus, currentDeviceName());
        stopScan();
        FoundationCommand::instance().getMtuSize([this, alive](const pb::mtu::protocol_connect_status_inquire_reply& r) {
          if (!alive.lock()) return;
          LinkGlobals& globals = LinkGlobals::instance();
          globals.setPayloadSize(FoundationCommand::payloadSizeForMtu(r.get_tran_mtu_size(), globals.payloadSize()));
          PelkoLog::info("板子最大的mtu:" + std::to_string(r.get_tran_mtu_size()));
          if (!currentDevice || !central->platform()) return;
          // The callback shares ownership of its own subscription, since nothing else holds it
          // once this block ends. It cancels itself on the first value and skips later ones. That
          // value is only logged; the payload size follows the device's answer above.
          auto mtu = std::make_shared<BleSubscription>();
          *mtu = (*central)->listenMtu(*currentDevice, [mtu](const int& value) {
            if (!mtu->active()) return;
            mtu->cancel();
            PelkoLog::info("手机板子最大的mtu:" + std::to_string(value));
          });
        });
      },
      [this, alive, device](const std::string&) {
        if (!alive.lock()) return;
        // The listener is completed before the disconnect, so the disconnected event that follows
        // finds none left to call.
        _connectStateListenCallBack(false);
        PelkoLog::info("getDeviceInfo disconnect");
        (*central)->disconnect(device, ignoreDone);
      });
}

// --- Notifications, writes, disconnect -----------------------------------------------------

Future<bool> PelkoDeviceManger::characteristicToSetNotifyValue(const BleCharacteristic& characteristic) {
  return CompleterExt::awaitFor<bool>([this, characteristic](Completion<bool> done) {
    if (!central->platform()) {
      Runtime::current().loop().post([done] { done(false); });
      return;
    }
    (*central)->setNotifyValue(characteristic, true, [done](BleResult<bool> result) {
      // A platform error and a refusal by the device both become false. `value` is read only when
      // the result is ok. Unlike enableCommandNotifications, this wait has no time limit.
      done(result.ok() && *result.value);
    });
  });
}

// A write without response is not acknowledged by the peer, so true means only that the platform
// accepted the bytes.
Future<bool> PelkoDeviceManger::characteristicToWriteValue(const BleCharacteristic& characteristic,
                                                           const Bytes& bytes) {
  std::weak_ptr<bool> alive = alive_;
  return CompleterExt::awaitFor<bool>([this, alive, characteristic, bytes](Completion<bool> done) {
    if (!central->platform()) {
      Runtime::current().loop().post([done] { done(false); });
      return;
    }
    (*central)->writeWithoutResponse(characteristic, bytes, [this, alive, done](std::optional<BleError> error) {
      if (!error) {
        PelkoLog::info("写入成功");
        done(true);
        return;
      }
      PelkoLog::info(error->text);
      // These two texts mean the link is dead although deviceState still says connected. The alive
      // test comes first because the rest reads members. Since the state is set to disconnected
      // below, a series of failing writes tears the link down once, not once per write.
      if (alive.lock() &&
          (contains(error->text, "have you connected first") ||
           contains(error->text, "service could not be located on the device")) &&
          deviceState == BleConnectionState::connected && currentDevice) {
        PelkoLog::info("写入异常，进行断线操作");
        (*central)->disconnect(*currentDevice, ignoreDone);
        // Set by hand instead of waiting for the stream. The generation is unchanged, so a
        // disconnected event that still arrives is handled by queryBlueState as well.
        deviceState = BleConnectionState::disconnected;
        connectionStatus = ConnectionStatus::unconnected;
        postConnectionStatusNotify(connectionStatus, currentDeviceName());
        notifySubscription.cancel();
        isAutoConnecting = false;
        later(std::chrono::seconds(2), [this] { startTimesScan(); });
      }
      // Other errors leave the link alone; in every failing case the write reports false.
      done(false);
    });
  });
}

Future<bool> PelkoDeviceManger::disconnectDevice(const BleDevice& device) {
  return CompleterExt::awaitFor<bool>([this, device](Completion<bool> done) {
    if (!central->platform()) {
      Runtime::current().loop().post([done] { done(false); });
      return;
    }
    // For a strap the one actually held is disconnected, not the one passed in: with A in
    // secondDevice, a request for strap B drops A. Without a held strap the answer is false,
    // posted as a later task.
    BleDevice target = device;
    if (isStrap(device)) {
      if (!secondDevice) {
        Runtime::current().loop().post([done] { done(false); });
        return;
      }
      target = *secondDevice;
    }
    (*central)->disconnect(target, [done](std::optional<BleError> error) { done(!error); });
  });
}

}  // namespace pelko
