/*
 * Builds a simulated watch and brings its command link up step by step, so that link tests start
 * from a connected device manager. Requests to the central are asynchronous: each one is issued
 * and the loop is then run on until the answer shows or five seconds pass, and the next step uses
 * that answer. Pieces written to the watch are kept and handed to the test's handler, which
 * answers with notifications, usually frames built here with the device's head layout. Connection
 * state ends up in the device manager singleton, which the fixture shares with the code under
 * test. Log queries read the day log afresh each time.
 */
#include "tests/link/connected_link.h"

#include <algorithm>
#include <chrono>

#include "logic/link/blue_tool.h"
#include "logic/link/pelko_global_notice.h"
#include "tests/support/day_log_reader.h"

namespace pelko::testing {

namespace {

sim::PeripheralConfig watchConfig(std::string identifier, std::string name) {
  sim::PeripheralConfig config;
  config.identifier = std::move(identifier);
  // The name is copied here and moved on the next line; in the other order this field would get a
  // moved-from string.
  config.name = name;
  config.advertising.name = std::move(name);
  config.advertising.serviceUuids = {kCommandServiceUuid};
  return config;
}

}  // namespace

ScriptedWatch::ScriptedWatch(sim::SimulatedCentral& central, std::string identifier, std::string name)
    : SimulatedPeripheral(central, watchConfig(std::move(identifier), std::move(name))) {
  BleCharacteristicProperties write;
  write.writeWithoutResponse = true;
  BleCharacteristicProperties notifying;
  notifying.notify = true;
  addService(sim::GattServiceSpec{kCommandServiceUuid, {{kWriteUuid, write}, {kNotifyUuid, notifying}}});
}

void ScriptedWatch::onWrite(const std::string&, const std::string& characteristicUuid, const BleBytes& value) {
  if (characteristicUuid != kWriteUuid) return;
  written.push_back(value);
  if (handler) {
    // The copy keeps the running function alive when the handler replaces or clears `handler`
    // during its own call.
    auto answer = handler;
    answer(value);
  }
}

LinkEngine::LinkEngine(sim::CentralOptions options)
    : central(env.loop(), std::move(options)), watch(central, kWatchId, kWatchName) {
  // The members are built in declaration order: env, its binding to the thread, central, watch.
  // The central can therefore be installed here fully built.
  BleManger::instance().setPlatformCentral(&central);
}

LinkEngine::~LinkEngine() = default;

PelkoDeviceManger& LinkEngine::manager() { return PelkoDeviceManger::instance(); }

bool connectCommandLinkByHand(EngineEnv& env, sim::SimulatedCentral& central, const BleDevice& device) {
  PelkoDeviceManger& m = PelkoDeviceManger::instance();
  bool accepted = false;
  central.connect(device, [&](std::optional<BleError> e) { accepted = !e; });
  // The wait ends on the central's state, not on the callback, so both are checked afterwards.
  env.loop().runUntil([&] { return central.connectionState(device.identifier) == BleConnectionState::connected; },
                      std::chrono::seconds(5));
  if (!accepted || central.connectionState(device.identifier) != BleConnectionState::connected) return false;

  std::optional<std::vector<BleService>> services;
  central.discoverServices(device, [&](BleResult<std::vector<BleService>> r) {
    if (r.ok()) services = *r.value;
  });
  env.loop().runUntil([&] { return services.has_value(); }, std::chrono::seconds(5));
  if (!services) return false;
  for (const BleService& s : *services) {
    if (s.uuid.find("00000ff0") == std::string::npos) continue;
    for (const BleCharacteristic& c : s.characteristics) {
      // The search covers the whole UUID. kWriteUuid contains 0001 and kNotifyUuid 0002, and
      // neither contains the other's digits.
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
  env.loop().runUntil([&] { return notifying.has_value(); }, std::chrono::seconds(5));
  // No answer within five seconds and an answer other than true both count as failure.
  if (!notifying.value_or(false)) return false;

  // These two fields change only once notifications are on, so a failed step leaves them as they
  // were, though the characteristics may already be set.
  m.currentDevice = device;
  m.connectionStatus = ConnectionStatus::connect;
  // Called only for its effect: the dispatcher has to exist before values are routed to it.
  PelkoGlobalNotice::instance();
  m.listenCharacteristicValue(*m.notifyCharacteristic);
  return true;
}

bool LinkEngine::connect() {
  PelkoDeviceManger& m = manager();
  if (!connectCommandLinkByHand(env, central, watch.device())) return false;
  // The helper leaves this field to its caller, and nothing here follows the state stream that
  // would set it.
  m.deviceState = BleConnectionState::connected;
  settle();
  return m.isWatchConnected();
}

std::vector<std::string> LinkEngine::log() { return dayLogTexts(env); }

bool LinkEngine::logged(const std::string& part) {
  const auto lines = log();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

int LinkEngine::count(const std::string& part) {
  const auto lines = log();
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

long LinkEngine::seconds() const {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                               const_cast<EngineEnv&>(env).clock().now().time_since_epoch())
                               .count());
}

BleBytes replyFrame(CmdId cmdId, std::uint8_t sequenceByte, const BleBytes& payload, std::uint8_t result,
                    bool withTrailer) {
  const auto coding = BlueTool::cmdIdToCoding(cmdId);
  // The length counts head and payload but not the trailer: three payload bytes give 14, while the
  // frame with trailer is 16 bytes long.
  const std::uint32_t length = static_cast<std::uint32_t>(payload.size() + HeadModel::kSize);
  BleBytes frame;
  frame.reserve(payload.size() + HeadModel::kSize + 2);
  for (std::uint8_t b : {std::uint8_t{0xC1}, sequenceByte, std::uint8_t{0x01}, std::uint8_t{0x01}, coding[0],
                         coding[1]}) {
    frame.push_back(b);
  }
  // The length goes out lowest byte first, so 14 becomes 0E 00 00 00.
  for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<std::uint8_t>(length >> shift));
  frame.push_back(result);
  for (std::uint8_t b : payload) frame.push_back(b);
  if (withTrailer) {
    frame.push_back(0x00);
    frame.push_back(0x00);
  }
  return frame;
}

}  // namespace pelko::testing
