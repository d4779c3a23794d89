#include "tests/upload/watch_rig.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "logic/link/bluetooth_central.h"
#include "logic/link/pelko_global_notice.h"

namespace pelko::testing {

WatchRig::WatchRig(sim::CentralOptions central, sim::WatchOptions watch, EngineEnvOptions env)
    : env(std::move(env)), central(this->env.loop(), std::move(central)), watch(this->central, std::move(watch)) {
  BleManger::instance().setPlatformCentral(&this->central);
}

WatchRig::~WatchRig() { state_.cancel(); }

bool WatchRig::connect() {
  using namespace std::chrono_literals;
  PelkoDeviceManger& m = manager();
  const BleDevice device = watch.device();
  bool accepted = false;
  central.connect(device, [&](std::optional<BleError> e) { accepted = !e; });
  env.loop().runUntil([&] { return central.connectionState(device.identifier) == BleConnectionState::connected; }, 5s);
  if (!accepted || central.connectionState(device.identifier) != BleConnectionState::connected) return false;

  std::optional<std::vector<BleService>> services;
  central.discoverServices(device, [&](BleResult<std::vector<BleService>> r) {
    if (r.ok()) services = *r.value;
  });
  env.loop().runUntil([&] { return services.has_value(); }, 5s);
  if (!services) return false;
  for (const BleService& s : *services) {
    if (s.uuid.find("00000ff0") == std::string::npos) continue;
    for (const BleCharacteristic& c : s.characteristics) {
      if (c.uuid.find("0001") != std::string::npos) {
        m.writeCharacteristic = c;
      } else if (c.uuid.find("0002") != std::string::npos) {
        m.notifyCharacteristic = c;
      }
    }
  }
  if (!m.writeCharacteristic || !m.notifyCharacteristic) return false;
  std::optional<bool> notifying;
  central.setNotifyValue(*m.notifyCharacteristic, true, [&](BleResult<bool> r) { notifying = r.ok() && *r.value; });
  env.loop().runUntil([&] { return notifying.has_value(); }, 5s);
  if (!notifying.value_or(false)) return false;

  m.currentDevice = device;
  m.connectionStatus = ConnectionStatus::connect;
  PelkoGlobalNotice::instance();
  m.listenCharacteristicValue(*m.notifyCharacteristic);
  state_.cancel();
  // As the watch's state handling does: the state into deviceState, and a
  // lost link reported as unconnected with the watch's name.
  state_ = central.listenConnectionState(device, [](const BleConnectionState& s) {
    PelkoDeviceManger& manager = PelkoDeviceManger::instance();
    const bool wasConnected = manager.isWatchConnected();
    manager.deviceState = s;
    if (s == BleConnectionState::disconnected && wasConnected) {
      manager.connectionStatus = ConnectionStatus::unconnected;
      manager.postConnectionStatusNotify(ConnectionStatus::unconnected, manager.currentDeviceName());
    }
  });
  env.loop().runUntilIdle();
  return m.isWatchConnected();
}

}  // namespace pelko::testing
