// Binding against the simulated watch: bind, the pairing-code flow,
// verification on reconnection, unbinding, and the failures that must reach
// the caller.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "logic/commands/binding_codes.h"
#include "logic/commands/foundation_command.h"
#include "logic/db/db_manager.h"
#include "tests/commands/command_engine.h"

using namespace std::chrono_literals;

namespace pelko::testing {
namespace {

// What one bindingDevice call reported.
struct Outcome {
  // Counters rather than flags, so a callback that fires twice, or two different callbacks for one
  // call, shows as a total() above 1.
  int success = 0, authorizationFailure = 0, error = 0;
  int total() const { return success + authorizationFailure + error; }
};

class BindingTest : public ::testing::Test {
 protected:
  // connectWatch gives an optional, so comparing with true rejects a refused connection as well as
  // a callback that never came. A fatal failure here keeps the test body from running.
  void SetUp() override { ASSERT_EQ(engine.connectWatch(), true); }

  // Starts the call, runs virtual time until the first callback or 30 s, then returns the counts.
  // The callbacks share ownership of the Outcome, so one that fires after this function has
  // returned still writes to live memory. With no callback at all, the total stays 0.
  std::shared_ptr<Outcome> bindingDevice(int type, bool withAuthorizationFailure = true,
                                         std::optional<BleBytes> pairCode = std::nullopt, std::string mac = {}) {
    auto outcome = std::make_shared<Outcome>();
    BindingOptions options;
    // Left unset when false, which lets a test see which callback answers in its place.
    if (withAuthorizationFailure) options.authorizationFailure = [outcome] { ++outcome->authorizationFailure; };
    options.errorCallBack = [outcome] { ++outcome->error; };
    if (pairCode) options.pairCode = std::vector<std::int64_t>(pairCode->begin(), pairCode->end());
    options.macAddress = std::move(mac);
    FoundationCommand::instance().bindingDevice(type, [outcome] { ++outcome->success; }, options);
    engine.runUntil([&] { return outcome->total() > 0; }, 30s);
    // Running on past the first callback gives a wrongly repeated or second callback time to be
    // counted.
    engine.advance(200ms);
    return outcome;
  }

  // Counts requests with command id 5, which bind, unbind and verification all use. Tests compare
  // the count before and after a step to prove that nothing was sent.
  std::size_t bindingRequests() const {
    std::size_t n = 0;
    for (const auto& r : engine.watch.requests()) n += r.head.id == 5;
    return n;
  }

  // Both conditions must hold on the same row: the identifier matches and the row is marked as the
  // last bound one.
  bool lastBound(const std::string& id) {
    for (const auto& d : engine.boundDevices()) {
      if (d.lastBind && d.device.identifier == id) return true;
    }
    return false;
  }

  CommandEngine engine;
  // The engine is built with default watch options too, so this is the identifier of the connected
  // watch.
  const std::string id = sim::WatchOptions{}.identifier;
};

TEST_F(BindingTest, BindKeepsTheWatchsCodeUnderItsIdentifierAndRecordsTheWatch) {
  auto outcome = bindingDevice(1);
  EXPECT_EQ(outcome->success, 1);
  EXPECT_EQ(outcome->total(), 1);
  ASSERT_TRUE(engine.commands.bound());
  EXPECT_EQ(engine.commands.boundCode().size(), 16u);
  // The stored text is looked up under the watch's identifier. A missing entry is nullopt and
  // compares unequal to any text.
  EXPECT_EQ(engine.stored(id), bytesJsonText(engine.commands.boundCode()));
  EXPECT_TRUE(lastBound(id));
  // The device information and the watch dials follow.
  engine.advance(1s);
  std::size_t dials = 0;
  // Id 22 is 0x16, the command that getWatchDial writes.
  for (const auto& r : engine.watch.requests()) dials += r.head.id == 22;
  EXPECT_GE(dials, 1u);
}

// Runs the flow in two calls of type 3: the first, without a code, makes the watch issue one and
// stores it; the second passes the typed code, which is compared with the stored one before
// anything is sent.
TEST_F(BindingTest, PairingCodeFlowStoresTheCodesThenBindsWithTheTypedCode) {
  auto first = std::make_shared<Outcome>();
  BindingOptions options;
  // The call is made directly, not through bindingDevice, because that helper waits for a callback
  // and this step must end without one.
  options.errorCallBack = [first] { ++first->error; };
  FoundationCommand::instance().bindingDevice(3, [first] { ++first->success; }, options);
  engine.advance(2s);
  EXPECT_EQ(first->total(), 0);  // the user now types the code the watch shows
  ASSERT_FALSE(engine.commands.pairingCode().empty());
  EXPECT_EQ(engine.stored(kPairingCodeKey), bytesJsonText(engine.commands.pairingCode()));

  // A wrong code: nothing is sent; without an authorisation-failure callback
  // the error callback answers.
  const std::size_t before = bindingRequests();
  BleBytes wrong = engine.commands.pairingCode();
  // Flipping the lowest bit always changes the byte and keeps the length, for example 0x31 becomes
  // 0x30, so only the content differs.
  wrong[0] ^= 1;
  EXPECT_EQ(bindingDevice(3, false, wrong)->error, 1);
  EXPECT_EQ(bindingDevice(3, true, wrong)->authorizationFailure, 1);
  EXPECT_EQ(bindingRequests(), before);

  auto second = bindingDevice(3, true, engine.commands.pairingCode());
  EXPECT_EQ(second->success, 1);
  EXPECT_TRUE(engine.commands.bound());
  EXPECT_EQ(engine.stored(id), bytesJsonText(engine.commands.boundCode()));
  EXPECT_TRUE(lastBound(id));
}

// The store starts empty, so there is nothing to compare the typed code with. The refusal is
// decided locally, hence zero requests.
TEST_F(BindingTest, WithoutStoredPairingCodeEveryTypedCodeFails) {
  EXPECT_EQ(bindingDevice(3, true, BleBytes{1, 2, 3})->authorizationFailure, 1);
  EXPECT_EQ(bindingRequests(), 0u);
}

TEST_F(BindingTest, ReplyWithoutPayloadReachesTheErrorCallback) {
  // Replaces the simulated watch's own answer to the binding command with an empty reply; the link
  // itself keeps working.
  engine.watch.setHandler(5, 0, [](const sim::CommandRequest&) { return sim::CommandReply{}; });
  auto outcome = bindingDevice(1);
  EXPECT_EQ(outcome->error, 1);
  EXPECT_EQ(outcome->total(), 1);
}

// A bind has two things to store, the code and the database row. Each is made to fail in turn, and
// either failure must give an error, no success and no row.
TEST_F(BindingTest, BindFailsWhenTheCodeOrTheRowCannotBeStored) {
  engine.env.memoryKeyValueStore()->failWrites = true;
  auto outcome = bindingDevice(1);
  EXPECT_EQ(outcome->error, 1);
  EXPECT_EQ(outcome->success, 0);
  EXPECT_TRUE(engine.boundDevices().empty());
  // Writes must work again here, or the second half would fail on the code and never reach the
  // row.
  engine.env.memoryKeyValueStore()->failWrites = false;

  auto db = DBManager::instance().db();
  ASSERT_TRUE(db.ok);
  // RAISE(ABORT) makes every insert into this table fail while reads still work, so the query for
  // bound devices below remains meaningful.
  ASSERT_TRUE(db.value
                  ->execute("CREATE TRIGGER no_bind BEFORE INSERT ON BIND_DEVICE BEGIN SELECT RAISE(ABORT, 'disk "
                            "full'); END")
                  .ok);
  outcome = bindingDevice(1);
  EXPECT_EQ(outcome->error, 1);
  EXPECT_EQ(outcome->success, 0);
  EXPECT_TRUE(engine.boundDevices().empty());
}

TEST_F(BindingTest, UnbindOnlineDropsTheRowAndTheLinkOfflineSendsNothing) {
  ASSERT_EQ(bindingDevice(1)->success, 1);
  // The address equals the connected watch's identifier, which selects the online path: the
  // request goes to the watch.
  auto outcome = bindingDevice(2, true, std::nullopt, id);
  EXPECT_EQ(outcome->success, 1);
  EXPECT_FALSE(engine.commands.bound());
  EXPECT_TRUE(engine.boundDevices().empty());
  // The link is closed after success has been reported, so it needs a little more time.
  engine.advance(100ms);
  EXPECT_FALSE(engine.watch.isConnected());

  // Offline: another identifier than the connected watch's.
  const std::size_t before = engine.watch.requests().size();
  // This identifier matches no connected watch, so unbinding succeeds locally and the request
  // count must stay the same.
  auto offline = bindingDevice(2, true, std::nullopt, "0000-OTHER");
  EXPECT_EQ(offline->success, 1);
  EXPECT_EQ(engine.watch.requests().size(), before);
  EXPECT_TRUE(engine.logged("离线解除绑定"));
}

// --- Verification on reconnection ---------------------------------------------------

class VerificationTest : public BindingTest {
 protected:
  // Each test starts from a bound, connected watch. Clearing the reports afterwards leaves only
  // statuses that the reconnection produces.
  void SetUp() override {
    BindingTest::SetUp();
    ASSERT_EQ(bindingDevice(1)->success, 1);
    engine.statuses.reports.clear();
  }
  // The watch loses the link; the reconnection runs without a callback.
  void loseLink() {
    engine.watch.dropLink();
    // Waiting for the loss to be noticed matters: otherwise a later wait for ready() could be
    // satisfied at once by the old connection.
    ASSERT_TRUE(engine.runUntil([&] { return !engine.ready(); }, 10s));
  }
  std::size_t verifications() const {
    std::size_t n = 0;
    // The payload starts with a field tag and then the operation value: 08 00 is a verification,
    // 08 01 a bind. The second byte therefore tells them apart, and the size check guards the
    // access to it.
    for (const auto& r : engine.watch.requests()) n += r.head.id == 5 && r.payload.size() >= 2 && r.payload[1] == 0;
    return n;
  }
};

TEST_F(VerificationTest, MatchingCodeMakesTheLinkReady) {
  loseLink();
  EXPECT_TRUE(engine.runUntil([&] { return engine.ready(); }, 60s));
  EXPECT_EQ(verifications(), 1u);
  EXPECT_TRUE(engine.logged("授权码匹配成功"));
  EXPECT_TRUE(lastBound(id));
  ASSERT_FALSE(engine.statuses.reports.empty());
  EXPECT_EQ(engine.statuses.reports.back().status, ConnectionStatus::connect);
}

TEST_F(VerificationTest, MismatchUnbindsAndDisconnects) {
  // The watch's side loses the binding while the app keeps its row and code, so the next
  // verification finds a mismatch.
  engine.commands.forgetBinding();
  loseLink();
  EXPECT_TRUE(engine.runUntil([&] { return engine.logged("授权码匹配失败"); }, 60s));
  // The log line comes before the unbinding and disconnection have finished.
  engine.advance(2s);
  EXPECT_TRUE(engine.boundDevices().empty());
  EXPECT_FALSE(engine.ready());
  ASSERT_FALSE(engine.statuses.reports.empty());
  EXPECT_EQ(engine.statuses.reports.back().status, ConnectionStatus::none);
}

TEST_F(VerificationTest, TimedOutVerificationDisconnectsKeepsTheBindingAndReconnects) {
  // Only the verification goes unanswered, so the link can come up and the failure is the
  // verification's alone. The handle is kept to lift the fault later.
  const auto silence = engine.watch.addFault(sim::WatchFault::silence().only(5, 0));
  loseLink();
  EXPECT_TRUE(engine.runUntil([&] { return verifications() == 1; }, 60s));
  engine.advance(21s);
  EXPECT_FALSE(engine.ready());
  EXPECT_TRUE(lastBound(id));
  bool reportedUnconnected = false;
  // Searches all the reports, because the renewed connection attempt may already have added later
  // ones.
  for (const auto& r : engine.statuses.reports) reportedUnconnected |= r.status == ConnectionStatus::unconnected;
  EXPECT_TRUE(reportedUnconnected);
  // Reconnection follows as usual; with the watch answering again it verifies.
  engine.watch.removeFault(silence);
  EXPECT_TRUE(engine.runUntil([&] { return engine.ready(); }, 90s));
  // At least one unanswered verification and one answered one.
  EXPECT_GE(verifications(), 2u);
}

// A store that cannot be read is not proof of a mismatch. The link must not become ready, but the
// binding has to survive, so that the next reconnection can verify with it.
TEST_F(VerificationTest, FailedStoreReadFailsTheVerificationWithoutUnbinding) {
  engine.env.memoryKeyValueStore()->failReads = true;
  loseLink();
  EXPECT_TRUE(engine.runUntil([&] { return engine.logged("授权码读取失败"); }, 60s));
  engine.advance(2s);
  EXPECT_FALSE(engine.logged("授权码匹配失败"));
  EXPECT_TRUE(lastBound(id));
  engine.env.memoryKeyValueStore()->failReads = false;
  EXPECT_TRUE(engine.runUntil([&] { return engine.ready(); }, 90s));
}

}  // namespace
}  // namespace pelko::testing
