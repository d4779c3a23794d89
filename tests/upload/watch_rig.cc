/*
 * Puts a simulated central and watch on one event loop and installs that central as the platform
 * side of the Bluetooth manager. Connecting first sets up the command link by hand, then
 * subscribes to the link's state. From then on state changes pass through that callback into the
 * shared device manager, which also tells its listeners of a lost link. The subscription is
 * cancelled before the rig's members are destroyed.
 */
#include "tests/upload/watch_rig.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "logic/link/bluetooth_central.h"
#include "logic/link/pelko_global_notice.h"
#include "tests/link/connected_link.h"

namespace pelko::testing {

// The parameters hide the members of the same names, so this-> is needed to reach the members and
// not the moved-from arguments.
WatchRig::WatchRig(sim::CentralOptions central, sim::WatchOptions watch, EngineEnvOptions env)
    : env(std::move(env)), central(this->env.loop(), std::move(central)), watch(this->central, std::move(watch)) {
  BleManger::instance().setPlatformCentral(&this->central);
}

WatchRig::~WatchRig() { state_.cancel(); }

bool WatchRig::connect() {
  using namespace std::chrono_literals;
  PelkoDeviceManger& m = manager();
  const BleDevice device = watch.device();
  if (!connectCommandLinkByHand(env, central, device)) return false;
  // Without this a second connect() would leave two listeners, and one lost link could be reported
  // twice.
  state_.cancel();
  // As the watch's state handling does: the state into deviceState, and a
  // lost link reported as unconnected with the watch's name.
  state_ = central.listenConnectionState(device, [](const BleConnectionState& s) {
    PelkoDeviceManger& manager = PelkoDeviceManger::instance();
    // Must be read before deviceState is overwritten, as it records whether the link was up before
    // this change.
    const bool wasConnected = manager.isWatchConnected();
    manager.deviceState = s;
    if (s == BleConnectionState::disconnected && wasConnected) {
      manager.connectionStatus = ConnectionStatus::unconnected;
      manager.postConnectionStatusNotify(ConnectionStatus::unconnected, manager.currentDeviceName());
    }
  });
  // Lets state events already queued reach the callback before the result is read.
  env.loop().runUntilIdle();
  return m.isWatchConnected();
}

}  // namespace pelko::testing
