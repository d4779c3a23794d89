/*
 * Lets tests call the callback-based command and connection code as if it were synchronous.
 * Connecting and binding each start a request, run the virtual-time loop until a callback fills a
 * shared optional or the limit passes, and return what arrived. The simulated central must be
 * registered before the first connection, which the constructor does. The remaining helpers read
 * side effects: the day log, the console, the key-value store and the bound-device rows.
 */
#include "tests/commands/command_engine.h"

#include <algorithm>

#include "logic/commands/foundation_command.h"
#include "logic/link/bluetooth_central.h"
#include "tests/support/day_log_reader.h"

namespace pelko::testing {

// stored() and the tests that make storage fail reach into the in-memory store, so the environment
// must be created with it.
EngineEnvOptions commandEnvOptions() {
  EngineEnvOptions o;
  o.memoryKeyValueStore = true;
  return o;
}

// Members are built in the order the class declares them: the loop's environment first, then the
// central, the watch on it and the commands on the watch.
CommandEngine::CommandEngine(sim::WatchOptions watchOptions, sim::WatchCommandOptions commandOptions)
    : central(env.loop()), watch(central, std::move(watchOptions)), commands(watch, std::move(commandOptions)) {
  BleManger::instance().setPlatformCentral(&central);
}

CommandEngine::~CommandEngine() = default;

PelkoDeviceManger& CommandEngine::manager() {
  PelkoDeviceManger& m = PelkoDeviceManger::instance();
  // The manager is a singleton and may outlive an engine, so every call points it at this engine's
  // recorder.
  m.setConnectionStatusNotify(&statuses);
  return m;
}

std::optional<bool> CommandEngine::connectByHost(const BleDevice& device, std::chrono::seconds limit) {
  // Creates the manager before settling, so that its pending start-up work is done when the
  // connection begins.
  manager();
  settle();
  auto result = std::make_shared<std::optional<bool>>();
  manager().connectionDevice(device, [result](bool ok) {
    // Only the first answer counts; later calls cannot overwrite it.
    if (!result->has_value()) *result = ok;
  });
  runUntil([&] { return result->has_value(); }, limit);
  // Let the rest of the set-up (status report, MTU) finish.
  advance(std::chrono::milliseconds(200));
  return *result;
}

bool CommandEngine::bind() {
  auto outcome = std::make_shared<std::optional<bool>>();
  BindingOptions options;
  options.errorCallBack = [outcome] { *outcome = false; };
  FoundationCommand::instance().bindingDevice(1, [outcome] { *outcome = true; }, options);
  runUntil([&] { return outcome->has_value(); }, std::chrono::seconds(30));
  advance(std::chrono::milliseconds(200));
  // A callback that never came counts as a failed bind.
  return outcome->value_or(false);
}

std::vector<std::string> CommandEngine::log() { return dayLogTexts(env); }

bool CommandEngine::logged(const std::string& part) {
  const auto lines = log();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

std::vector<std::string> CommandEngine::console() { return env.memoryConsole()->lines(); }

std::optional<std::string> CommandEngine::stored(const std::string& key) {
  auto it = env.memoryKeyValueStore()->entries.find(key);
  // A missing key gives nullopt, which stays distinct from a stored empty text.
  if (it == env.memoryKeyValueStore()->entries.end()) return std::nullopt;
  return it->second;
}

std::vector<BlueDeviceInfo> CommandEngine::boundDevices() {
  std::optional<std::vector<BlueDeviceInfo>> list;
  manager().getBindDevices().then([&](const std::vector<BlueDeviceInfo>& l) { list = l; });
  runUntil([&] { return list.has_value(); }, std::chrono::seconds(5));
  return list.value_or(std::vector<BlueDeviceInfo>{});
}

}  // namespace pelko::testing
