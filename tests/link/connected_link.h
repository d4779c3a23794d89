// Test fixtures for the link: an engine on virtual time with a simulated
// central, a scripted watch, and a connected link.
//
// ScriptedWatch is a simulated peripheral with the command service (0x0FF0,
// write characteristic ...0001, notify characteristic ...0002). It keeps
// every piece written to it and hands each to `handler`; the test answers by
// send()ing notifications, so every reply byte is the test's own.
//
// LinkEngine owns the engine environment (bound to the thread), the central
// (installed as the engine's platform central) and one ScriptedWatch. connect()
// brings the watch's link to the state the connection set-up leaves it in:
// the central connected, services discovered, writeCharacteristic and
// notifyCharacteristic set, notifications enabled and routed, the reply
// dispatcher created, deviceState connected (as the watch's state stream
// leaves it), currentDevice set and connectionStatus connect. It does not
// follow the state stream, so the link set-up after a connection does not run. It creates the device
// manager on the way (construction reports the first status).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "logic/link/head_model.h"
#include "logic/link/pelko_device_manger.h"
#include "platform/engine_env.h"
#include "sim/simulated_central.h"
#include "sim/simulated_peripheral.h"

namespace pelko::testing {

inline constexpr char kCommandServiceUuid[] = "00000ff0-0000-1000-8000-00805f9b34fb";
inline constexpr char kWriteUuid[] = "00000001-0000-1000-8000-00805f9b34fb";
inline constexpr char kNotifyUuid[] = "00000002-0000-1000-8000-00805f9b34fb";

class ScriptedWatch : public sim::SimulatedPeripheral {
 public:
  ScriptedWatch(sim::SimulatedCentral& central, std::string identifier, std::string name);

  // Sends one notification on the notify characteristic.
  bool send(BleBytes value) { return notify(kNotifyUuid, std::move(value)); }

  std::vector<BleBytes> written;
  std::function<void(const BleBytes& piece)> handler;

 protected:
  void onWrite(const std::string& serviceUuid, const std::string& characteristicUuid,
               const BleBytes& value) override;
};

class LinkEngine {
 public:
  static constexpr char kWatchId[] = "5F1C2A4E-0000-4000-8000-00000000A001";
  static constexpr char kWatchName[] = "Pelko W1";

  explicit LinkEngine(sim::CentralOptions options = {});
  ~LinkEngine();

  // The device manager (created on first use).
  PelkoDeviceManger& manager();
  // Connects the watch as the connection set-up does; true when it worked.
  bool connect();

  // Runs the loop until idle, and then the day log's writer.
  void settle() { env.loop().runUntilIdle(); }
  std::vector<std::string> log();
  // True when a day-log line contains `part`.
  bool logged(const std::string& part);
  // How many day-log lines contain `part`.
  int count(const std::string& part);
  long seconds() const;

  EngineEnv env;
  Runtime::Bind bind{&env.runtime()};
  sim::SimulatedCentral central;
  ScriptedWatch watch;
};

// Brings `device`'s command link up by hand, as the connection set-up leaves
// it: connected, services discovered, both command characteristics set,
// notifications on and routed to the dispatcher, currentDevice set and
// connectionStatus connect. deviceState is the caller's. True when every step
// worked.
bool connectCommandLinkByHand(EngineEnv& env, sim::SimulatedCentral& central, const BleDevice& device);

// A command reply frame: head (type 0xC1, `sequenceByte`, flags 1, version
// 1, the command's sub-id and id, length payload + 11, `result`), payload and
// the two bytes that end the device's frames.
BleBytes replyFrame(CmdId cmdId, std::uint8_t sequenceByte, const BleBytes& payload = {},
                    std::uint8_t result = 0, bool withTrailer = true);

}  // namespace pelko::testing
