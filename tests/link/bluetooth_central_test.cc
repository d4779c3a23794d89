// The link's additions to the BLE central.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "logic/link/bluetooth_central.h"
#include "tests/link/connected_link.h"

using namespace std::chrono_literals;

namespace pelko::testing {
namespace {

// The hex array prints bytes in the order given, two upper-case digits each, so 171 becomes AB.
TEST(NiceTexts, HexArrayAndManufacturerData) {
  EXPECT_EQ(BluetoothCentral::getNiceHexArray(BleBytes{1, 2, 171}), "01:02:AB");
  EXPECT_EQ(BluetoothCentral::getNiceHexArray(BleBytes{}), "");

  struct Case {
    std::vector<std::pair<std::uint16_t, BleBytes>> data;
    std::string text;
  };
  // No entries gives N/A, but an entry without bytes gives an empty text. Each entry's bytes print
  // last first, so {1, 2, 171} becomes AB:02:01, and entries are joined in order by a comma. The
  // 16-bit key does not appear in the text.
  const std::vector<Case> cases = {
      {{}, "N/A"},
      {{{0x0059, {}}}, ""},
      {{{0x0059, {1, 2, 171}}}, "AB:02:01"},
      {{{1, {1, 2}}, {2, {3, 4}}}, "04:02, 03:01"},
  };
  for (const Case& c : cases) {
    BleAdvertisementData ad;
    ad.manufacturerData = c.data;
    EXPECT_EQ(BluetoothCentral::getNiceManufacturerData(ad), c.text);
  }
}

class CentralTest : public ::testing::Test {
 protected:
  LinkEngine link;
  // The outer optional tells whether the callback ran, the inner one holds its error. Assigning an
  // empty error still engages the outer one, so success differs from no answer.
  std::optional<std::optional<BleError>> outcome;
  void connect() {
    BleManger::instance().central.connect(link.watch.device(), [this](std::optional<BleError> e) { outcome = e; });
  }
};

TEST_F(CentralTest, ConnectCompletesWhenConnected) {
  connect();
  link.settle();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->has_value());
  EXPECT_EQ(link.central.connectionState(LinkEngine::kWatchId), BleConnectionState::connected);
}

TEST_F(CentralTest, RefusedConnectFailsAtOnce) {
  link.watch.setRefuseConnections(true);
  connect();
  link.settle();
  ASSERT_TRUE(outcome.has_value() && outcome->has_value());
  EXPECT_EQ((*outcome)->text, "Failed to connect");
}

TEST_F(CentralTest, UnreachableDeviceFailsAfterThirtySecondsAndIsDisconnected) {
  link.watch.setReachable(false);
  connect();
  // Stopping at 29 s and again at 30 s pins the limit from both sides: no outcome before it, a
  // failure at it.
  link.env.loop().advance(29s);
  EXPECT_FALSE(outcome.has_value());
  link.env.loop().advance(1s);
  link.settle();
  ASSERT_TRUE(outcome.has_value() && outcome->has_value());
  EXPECT_EQ((*outcome)->text, "Failed to connect in time.");
  EXPECT_EQ((*outcome)->timeout, std::chrono::seconds(30));
  EXPECT_EQ(link.central.connectionState(LinkEngine::kWatchId), BleConnectionState::disconnected);
}

TEST_F(CentralTest, DissParSendsNothingOffAndroid) {
  bool done = false;
  BleManger::instance().central.dissPar(link.watch.device(), [&](std::optional<BleError>) { done = true; });
  link.settle();
  // The callback must still run although no platform call was made, or a caller waiting for it
  // would hang.
  EXPECT_TRUE(done);
  EXPECT_TRUE(link.central.dissParCalls().empty());
}

}  // namespace
}  // namespace pelko::testing
