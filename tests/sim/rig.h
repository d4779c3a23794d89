// A test rig: an engine on virtual time, the simulated central, a watch, and
// the steps of a link set-up as the logic would make them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "platform/engine_env.h"
#include "sim/simulated_central.h"
#include "sim/simulated_heart_rate_strap.h"
#include "sim/simulated_watch.h"
#include "tests/sim/phone_side.h"

namespace pelko::sim::testing {

using namespace std::chrono_literals;

struct Rig {
  explicit Rig(WatchOptions watchOptions = {}, CentralOptions centralOptions = {})
      : central(env.loop(), centralOptions), watch(central, watchOptions) {}

  void idle() { env.loop().runUntilIdle(); }

  // Connect, wait for connected, discover, enable notifications on the notify
  // characteristic and collect its values. True when all of it worked.
  bool link(const BleDevice& device) {
    stateSub = central.listenConnectionState(device, [this](const BleConnectionState& s) { states.push_back(s); });
    bool accepted = false;
    central.connect(device, [&](std::optional<BleError> e) { accepted = !e; });
    idle();
    if (!accepted || states.empty() || states.back() != BleConnectionState::connected) return false;
    std::optional<BleResult<std::vector<BleService>>> found;
    central.discoverServices(device, [&](BleResult<std::vector<BleService>> r) { found = std::move(r); });
    idle();
    if (!found || !found->ok()) return false;
    services = *found->value;
    for (const BleService& s : services) {
      for (const BleCharacteristic& c : s.characteristics) {
        if (s.uuid.find("00000ff0") == std::string::npos) continue;
        if (c.uuid.find("0001") != std::string::npos) {
          write = c;
        } else if (c.uuid.find("0002") != std::string::npos) {
          notify = c;
        }
      }
    }
    if (!write || !notify) return false;
    std::optional<BleResult<bool>> enabled;
    central.setNotifyValue(*notify, true, [&](BleResult<bool> r) { enabled = std::move(r); });
    idle();
    if (!enabled || !enabled->ok() || !*enabled->value) return false;
    valueSub = central.listenValue(*notify, [this](const BleBytes& v) {
      received.push_back(v);
      if (auto frame = phone.feed(v)) frames.push_back(*frame);
    });
    return true;
  }
  bool link() { return link(watch.device()); }

  // Writes one command as the phone does, at payload size m.
  void send(std::uint8_t id, std::uint8_t subId, std::uint8_t seq, const BleBytes& payload, std::size_t m = 20) {
    for (const BleBytes& piece : phoneFrames(id, subId, seq, payload, m)) {
      central.writeWithoutResponse(*write, piece, [this](std::optional<BleError> e) {
        if (e) writeErrors.push_back(e->text);
      });
    }
  }

  EngineEnv env;
  Runtime::Bind bind{&env.runtime()};
  SimulatedCentral central;
  SimulatedWatch watch;
  ScopedBleSubscription stateSub;
  ScopedBleSubscription valueSub;
  std::vector<BleConnectionState> states;
  std::vector<BleService> services;
  std::optional<BleCharacteristic> write;
  std::optional<BleCharacteristic> notify;
  std::vector<BleBytes> received;
  std::vector<BleBytes> frames;
  std::vector<std::string> writeErrors;
  PhoneReassembler phone;
};

// A handler that answers with the request's payload.
inline CommandHandler echo() {
  return [](const CommandRequest& r) { return std::optional<CommandReply>(CommandReply{r.payload, 0, true}); };
}

inline BleBytes bytesOf(std::size_t n, std::uint8_t first = 1) {
  BleBytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

inline BleBytes payloadOf(const BleBytes& frame) {
  if (frame.size() < 13) return {};
  return BleBytes(frame.begin() + 11, frame.end() - 2);
}

}  // namespace pelko::sim::testing
