/*
 * Compares the text helpers of the BLE layer with literals: how a UUID is normalised and matched,
 * and how states, devices and errors read as text.
 */
#include <gtest/gtest.h>

#include "platform/ble_central.h"

namespace pelko {
namespace {

// A short form of 4 or 8 hex digits is completed with the Bluetooth base UUID, after outer blanks
// and a 0x prefix are dropped. Text that is no UUID is merely put in lower case, and empty text
// stays empty.
TEST(BleUuid, NormalisesEveryForm) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"0FF0", "00000ff0-0000-1000-8000-00805f9b34fb"},
      {"180D", "0000180d-0000-1000-8000-00805f9b34fb"},
      {"2a37", "00002a37-0000-1000-8000-00805f9b34fb"},
      {"0x180D", "0000180d-0000-1000-8000-00805f9b34fb"},
      {" 2902 ", "00002902-0000-1000-8000-00805f9b34fb"},
      {"00000FF0", "00000ff0-0000-1000-8000-00805f9b34fb"},
      {"00000FF0-0000-1000-8000-00805f9b34fb", "00000ff0-0000-1000-8000-00805f9b34fb"},
      {"0000180D00001000800000805F9B34FB", "0000180d-0000-1000-8000-00805f9b34fb"},
      {"6E400001-B5A3-F393-E0A9-E50E24DCCA9E", "6e400001-b5a3-f393-e0a9-e50e24dcca9e"},
      {"not-a-UUID", "not-a-uuid"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeUuid(c.in), c.out) << c.in;
}

TEST(BleUuid, ComparesWithoutRegardToCaseOrForm) {
  EXPECT_TRUE(sameUuid("0000180D-0000-1000-8000-00805f9b34fb", "180d"));
  EXPECT_TRUE(sameUuid("0FF0", "00000ff0-0000-1000-8000-00805F9B34FB"));
  EXPECT_FALSE(sameUuid("0FF0", "0FF1"));
}

TEST(BleTexts, StateTextsAndDeviceText) {
  EXPECT_EQ(toString(BleConnectionState::connected), "BluetoothConnectionState.connected");
  EXPECT_EQ(toString(BleAdapterState::off), "BluetoothAdapterState.off");
  EXPECT_EQ(toString(BleDevice::fromId("ID-1", "W")), "BluetoothDevice{remoteId: ID-1, platformName: W}");
  // Only a fragment is matched for the two error texts, so the words around it may change but
  // these may not.
  EXPECT_NE(std::string(ble_texts::kNotConnected).find("have you connected first"), std::string::npos);
  EXPECT_NE(std::string(ble_texts::kServiceNotFound).find("service could not be located on the device"),
            std::string::npos);
}

}  // namespace
}  // namespace pelko
