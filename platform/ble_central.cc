/*
 * Turns UUID texts into one comparable form and renders states and devices as log text. The
 * functions are stateless and depend only on their arguments. UUID comparison runs both sides
 * through the same normalization, so a short form and its full 128-bit form match.
 */
#include "platform/ble_central.h"

#include <cctype>

namespace pelko {
namespace {

constexpr std::string_view kBaseSuffix = "-0000-1000-8000-00805f9b34fb";

// Empty text counts as not hex. The cast matters because isxdigit is undefined for negative char
// values.
bool allHex(std::string_view s) {
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return !s.empty();
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string normalizeUuid(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  std::string_view digits = text;
  // The size check leaves a bare "0x" alone. "0x180D" becomes "180D", and then
  // "0000180d-0000-1000-8000-00805f9b34fb".
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
  if (allHex(digits)) {
    if (digits.size() == 4) return "0000" + lower(digits) + std::string(kBaseSuffix);
    if (digits.size() == 8) return lower(digits) + std::string(kBaseSuffix);
    if (digits.size() == 32) {
      const std::string d = lower(digits);
      return d.substr(0, 8) + "-" + d.substr(8, 4) + "-" + d.substr(12, 4) + "-" + d.substr(16, 4) + "-" +
             d.substr(20);
    }
  }
  // Dashed UUIDs end here, since a dash fails allHex. It returns text and not digits, so an input
  // of another length keeps its prefix: "0xABCDE" gives "0xabcde".
  return lower(text);
}

// Texts that are not UUIDs still compare, ignoring case and outer blanks, so two blank texts are
// equal.
bool sameUuid(std::string_view a, std::string_view b) { return normalizeUuid(a) == normalizeUuid(b); }

std::string toString(BleAdapterState state) {
  switch (state) {
    case BleAdapterState::unknown: return "BluetoothAdapterState.unknown";
    case BleAdapterState::unavailable: return "BluetoothAdapterState.unavailable";
    case BleAdapterState::unauthorized: return "BluetoothAdapterState.unauthorized";
    case BleAdapterState::turningOn: return "BluetoothAdapterState.turningOn";
    case BleAdapterState::on: return "BluetoothAdapterState.on";
    case BleAdapterState::turningOff: return "BluetoothAdapterState.turningOff";
    case BleAdapterState::off: return "BluetoothAdapterState.off";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "BluetoothAdapterState.unknown";
}

std::string toString(BleConnectionState state) {
  switch (state) {
    case BleConnectionState::disconnected: return "BluetoothConnectionState.disconnected";
    case BleConnectionState::connecting: return "BluetoothConnectionState.connecting";
    case BleConnectionState::connected: return "BluetoothConnectionState.connected";
    case BleConnectionState::disconnecting: return "BluetoothConnectionState.disconnecting";
  }
  return "BluetoothConnectionState.disconnected";
}

std::string toString(const BleDevice& device) {
  return "BluetoothDevice{remoteId: " + device.identifier + ", platformName: " + device.name + "}";
}

}  // namespace pelko
