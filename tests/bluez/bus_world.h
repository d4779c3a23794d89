// The road's world over D-Bus: RoadWorld with the scripted BlueZ in front of
// the simulated central and BluezCentral as the logic's central, on a
// private bus; time moves through the BusDriver (only when the bus is quiet).
#pragma once

#include <memory>

#include "platform/bluez/bluez_central.h"
#include "tests/bluez/bus_driver.h"
#include "tests/bluez/private_bus.h"
#include "tests/bluez/scripted_bluez.h"
#include "tests/soak/road_world.h"

namespace pelko::testing {

inline constexpr char kBusWatchAddress[] = "C0:FF:EE:00:00:01";

inline sim::WatchOptions busRoadWatch() {
  sim::WatchOptions o;
  o.identifier = kBusWatchAddress;
  return o;
}

struct BusWorld final : RoadWorld {
  // `knownWatch`: BlueZ lists the watch from the start (as it lists a paired
  // device), so a host may connect it without scanning first.
  explicit BusWorld(bool knownWatch = false) : RoadWorld(busRoadWatch()) {
    if (!bus.ok()) {
      problem = bus.error();
      return;
    }
    bluez = std::make_unique<ScriptedBluez>(bus.address(), central);
    if (knownWatch) bluez->knowDevice(watch.identifier(), watch.name());
    bluez::BluezOptions o;
    o.busAddress = bus.address();
    o.log = [](const std::string&) {};
    bluezCentral = std::make_unique<bluez::BluezCentral>(env.loop(), std::move(o));
    driver = std::make_unique<BusDriver>(env.loop(), *bluez, *bluezCentral);
    driver->settle();
  }
  ~BusWorld() override {
    driver.reset();
    bluezCentral.reset();
    bluez.reset();
  }

  bool ready() const override { return driver != nullptr; }
  BleCentral& logicCentral() override { return *bluezCentral; }
  bool runUntil(const std::function<bool()>& done, Duration limit) override { return driver->runUntil(done, limit); }
  void advance(Duration d) override { driver->advance(d); }

  PrivateBus bus;
  std::unique_ptr<ScriptedBluez> bluez;
  std::unique_ptr<bluez::BluezCentral> bluezCentral;
  std::unique_ptr<BusDriver> driver;
};

}  // namespace pelko::testing
