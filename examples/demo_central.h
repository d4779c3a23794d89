// Which BLE central the demo runs against, and making it.
//
// "sim" (the default): the simulated watch in range of the simulated
// central, nothing outside the process. "bluez": the host's Bluetooth
// adapter through BlueZ on the system bus (BluezCentral); the demo then
// talks to whatever watch it finds nearby.
//
// probeBluez() looks for BlueZ and a powered-or-not adapter before the demo
// starts anything, on a loop of its own, and says in one line why the
// BlueZ central cannot be used (nullopt when it can). makeBluezCentral()
// makes the central on the engine's loop. In a build without the BlueZ back
// end (PELKO_BLUEZ=OFF) the probe says so.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ble_central.h"
#include "platform/event_loop.h"

namespace pelko::demo {

enum class DemoCentral { sim, bluez };

std::optional<DemoCentral> parseDemoCentral(std::string_view text);
const char* demoCentralName(DemoCentral central);

// Why BlueZ cannot serve the demo, in one line; nullopt when it can.
std::optional<std::string> probeBluez(std::chrono::milliseconds limit = std::chrono::seconds(5));

// The BlueZ central on `loop`; its own log lines go to `log`. Null in a
// build without the BlueZ back end.
std::shared_ptr<BleCentral> makeBluezCentral(EventLoop& loop, std::function<void(const std::string&)> log);

}  // namespace pelko::demo
