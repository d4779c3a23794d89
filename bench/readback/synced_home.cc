/*
 * Drives a local facade through scan, connect, bind and sync against a simulated watch, turning
 * each callback request into a blocking step. A callback puts its result into a FirstValue and the
 * calling thread waits on it with a time limit; the first step that fails or times out ends the
 * run with its message. The facade is a local, so each return destroys it.
 */
#include "bench/readback/synced_home.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "examples/first_value.h"
#include "sdk/facade/pelko_sdk.h"
#include "sim/simulated_world.h"

namespace pelko::bench {

using namespace std::chrono_literals;
using demo::FirstValue;
using sdk::PelkoSDK;

std::string syncIntoHome(const std::string& home, sim::HealthDataSet data) {
  PelkoSDK::Options options;
  options.home = home;
  options.console = [](std::string_view) {};
  auto health = std::make_shared<sim::HealthDataSet>(std::move(data));
  // The data set is moved out of the shared holder, so the factory can hand it over only once.
  options.centralFactory = [health](EventLoop& loop) {
    sim::SimulatedWorldOptions world;
    world.health = std::move(*health);
    return sim::SimulatedWorld::asCentral(std::make_shared<sim::SimulatedWorld>(loop, std::move(world)));
  };
  PelkoSDK facade(std::move(options));
  facade.initSDK();
  facade.autoConnect(0);

  // Held by shared_ptr and captured by value, so a callback arriving after the wait timed out
  // still has a live object to set.
  auto found = std::make_shared<FirstValue<std::string>>();
  facade.scan(10, [found](std::vector<std::shared_ptr<sdk::ScanDeviceModel>> devices) {
    for (const auto& d : devices) {
      if (d && d->device && d->device->id) found->set(*d->device->id);
    }
  });
  const std::optional<std::string> id = found->wait(15s);
  if (!id) return "no watch found";
  facade.stopScan();

  auto connected = std::make_shared<FirstValue<bool>>();
  facade.connect(*id, [connected](bool ok) { connected->set(ok); });
  if (!connected->wait(40s).value_or(false)) return "the watch did not connect";

  auto bound = std::make_shared<FirstValue<bool>>();
  facade.bindingDevice(
      sdk::BindType::binNormal, *id, std::nullopt, [bound] { bound->set(true); }, [bound] { bound->set(false); });
  if (!bound->wait(30s).value_or(false)) return "binding failed";

  auto synced = std::make_shared<FirstValue<bool>>();
  facade.sync([](std::int64_t) {}, [synced] { synced->set(true); }, [synced] { synced->set(false); });
  if (!synced->wait(600s).value_or(false)) return "the health sync failed";
  return "";
}

}  // namespace pelko::bench
