// The link, binding and task requests over the channel: scan, connect,
// disconnect, autoConnect, authorization, bindDevice, setSystem, syncTime,
// sync and upload.
#include <gtest/gtest.h>

#include <algorithm>

#include "logic/link/pelko_device_manger.h"
#include "sim/health_data_generator.h"
#include "tests/bridge/bridge_rig.h"

namespace pelko::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Compares whole lines, so it suits fixed console texts; a line with anything before or after the
// text does not count.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Looks for the part inside every line. The checks that a pairing code stays out of the logs need
// this, since a code could sit in the middle of a longer line.
bool anyContains(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// --- scan -------------------------------------------------------------------------

TEST(BridgeScan, SystemConnectedAndAdvertisedDevicesAndASecondScanStartsANewList) {
  BridgeRig rig;
  sim::PeripheralConfig other;
  other.identifier = "0B7E11AA-0000-4000-8000-00000000B002";
  other.name = "Pelko W2";
  sim::SimulatedPeripheral systemConnected(rig.central, other);
  systemConnected.setSystemConnected(true);
  rig.take();

  // request() settles the engine but advances no scan time, so the one list found here was sent
  // before the platform scan started.
  rig.request("scan", Value(std::int32_t{5}));
  const auto first = rig.named("devices");
  ASSERT_EQ(first.size(), 1u);  // the system's connected device, at once
  EXPECT_EQ(first[0].text(),
            R"([{"device":{"id":"0B7E11AA-0000-4000-8000-00000000B002","name":"Pelko W2","type":2},)"
            R"("rssi":null,"advertisementData":null}])");
  // Ten seconds cover the scan of five seconds and the second before it starts. Each list is
  // cumulative: the last one still holds the system's device in front and the advertised watch
  // behind it.
  rig.advance(10s);
  const auto all = rig.named("devices");
  ASSERT_GE(all.size(), 2u);
  const Json last = all.back().json();
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[1].dump(),
            R"({"device":{"id":"5F1C2A4E-0000-4000-8000-00000000A001","name":"Pelko W1","type":2},)"
            R"("rssi":-58,"advertisementData":"04:03:02:01:4B:50"})");
  // Nothing when the scan ends.
  const std::size_t count = rig.answers.size();
  rig.advance(20s);
  EXPECT_EQ(rig.answers.size(), count);

  // A second scan: the watch no longer advertises, so it is gone.
  rig.watch.setAdvertising(false);
  // Emptying the answers here leaves only lists of the second scan for the loop below, which
  // checks each of them and not just the last.
  rig.take();
  rig.request("scan", Value(std::int32_t{3}));
  rig.advance(6s);
  for (const auto& a : rig.named("devices")) EXPECT_EQ(a.text().find("Pelko W1"), std::string::npos) << a.text();
}

TEST(BridgeScan, SecondsThatAreNoUsableIntegerScanFifteen) {
  // 2147483648 is one more than a signed 32-bit integer holds, and 2.5 and the texts are not
  // integers. Zero and negative numbers are integers but no usable length, so all six fall back to
  // 15.
  const Value cases[] = {Value(""), Value("5"), Value(std::int32_t{0}), Value(std::int32_t{-3}),
                         Value(std::int64_t{2147483648LL}), Value(2.5)};
  for (const auto& argument : cases) {
    BridgeRig rig;
    rig.request("scan", argument);
    // With the start at second 1, a scan of 15 seconds ends at second 16. It must still run at 15
    // and be over at 17, which excludes both a shorter and a longer default.
    rig.advance(15s);  // the platform scan starts one second after the request
    EXPECT_TRUE(rig.central.isScanning()) << channel::describe(argument);
    rig.advance(2s);
    EXPECT_FALSE(rig.central.isScanning()) << channel::describe(argument);
  }
  BridgeRig rig;
  rig.request("scan", Value(std::int32_t{4}));
  // The same reckoning for a valid argument: four seconds from second 1 end at second 5, between
  // the checks at 4.5 and 5.5.
  rig.advance(4500ms);
  EXPECT_TRUE(rig.central.isScanning());
  rig.advance(1s);
  EXPECT_FALSE(rig.central.isScanning());
}

// --- connect / disconnect ------------------------------------------------------------

TEST(BridgeConnect, UnknownKnownAndAgain) {
  BridgeRig rig;
  // Connecting looks the identifier up among the scanned devices, so a scan has to find the watch
  // first.
  rig.request("scan", Value(std::int32_t{3}));
  rig.advance(3s);
  rig.take();
  rig.takeConsole();

  rig.request("connect", Value("no-such-id"));
  ASSERT_EQ(rig.named("connect").size(), 1u);
  EXPECT_EQ(rig.named("connect")[0].argument, Value(false));
  const auto console = rig.takeConsole();
  // One request prints four lines in this order: the method name, the known devices, the wanted
  // identifier and the outcome, 0 for refused and 1 for accepted.
  ASSERT_EQ(console.size(), 4u);
  EXPECT_EQ(console[0], "connect");
  // rfind with position 0 can match only at the start of the line, which makes this a prefix test;
  // the rest of the device's description is left open.
  EXPECT_EQ(console[1].rfind("连接[BlueDeviceInfo{device: BluetoothDevice{remoteId: " + rig.watch.identifier(), 0), 0u);
  EXPECT_EQ(console[2], "连接no-such-id");
  EXPECT_EQ(console[3], "连接0");

  rig.request("connect", Value(std::int32_t{5}));  // no text: the empty identifier
  EXPECT_EQ(rig.named("connect").back().argument, Value(false));
  // With an empty identifier the line consists of the prefix alone, hence the whole-line
  // comparison.
  EXPECT_TRUE(contains(rig.takeConsole(), "连接"));

  rig.take();
  rig.request("connect", Value(rig.watch.identifier()));
  EXPECT_TRUE(contains(rig.takeConsole(), "连接1"));
  // A refusal is answered within request(), but true comes only once the link is up, so the test
  // has to let time pass.
  ASSERT_TRUE(rig.awaitAnswer("connect"));
  EXPECT_EQ(rig.named("connect")[0].argument, Value(true));

  rig.take();
  // false here means that no new connection was begun, not that the link is down. A caller cannot
  // read the link state from this answer.
  rig.request("connect", Value(rig.watch.identifier()));  // already connected
  ASSERT_EQ(rig.named("connect").size(), 1u);
  EXPECT_EQ(rig.named("connect")[0].argument, Value(false));
}

TEST(BridgeDisconnect, BeforeAnyConnectAfterAConnectAndAFailingPlatform) {
  BridgeRig rig;
  rig.take();
  // Without a device from an earlier connect there is nothing to disconnect, and the refusal comes
  // at once with an empty message.
  rig.request("disconnect");
  ASSERT_EQ(rig.answers.size(), 1u);
  EXPECT_EQ(rig.answers[0].name, "failureArgument");
  EXPECT_EQ(rig.answers[0].text(), R"({"code":-1,"message":"","key":"disconnect"})");

  ASSERT_TRUE(rig.connectWatch());
  // Switched off so that no automatic connection can follow the disconnect and change the states
  // checked a second later.
  rig.request("autoConnect", Value(std::int32_t{0}));
  rig.take();
  rig.request("disconnect");
  rig.advance(1s);
  ASSERT_EQ(rig.named("success").size(), 1u);
  EXPECT_EQ(rig.named("success")[0].text(), "disconnect");
  EXPECT_EQ(rig.named("listenDeviceState").back().text(), R"({"status":5,"deviceName":"Pelko W1"})");
  EXPECT_EQ(rig.central.connectionState(rig.watch.identifier()), BleConnectionState::disconnected);

  // The current device stays: the platform is asked again.
  rig.take();
  rig.request("disconnect");
  rig.advance(1s);
  ASSERT_EQ(rig.named("success").size(), 1u);

  // The platform's own text does not reach the application's answer: the message stays empty,
  // exactly as in the refusal before any connect.
  rig.central.setDisconnectError(BleError{"disconnect failed", std::nullopt});
  rig.take();
  rig.request("disconnect");
  rig.advance(1s);
  ASSERT_EQ(rig.answers.size(), 1u);
  EXPECT_EQ(rig.answers[0].name, "failureArgument");
  EXPECT_EQ(rig.answers[0].text(), R"({"code":-1,"message":"","key":"disconnect"})");
}

// --- autoConnect / authorization -----------------------------------------------------------

TEST(BridgeSwitches, AutoConnectComparesAllBitsAndIgnoresOtherKinds) {
  struct Case {
    Value argument;
    bool expected;  // after starting from off (or from on for the ignored kinds)
    bool startOn;
  };
  // Integers start from the opposite of the expected value, so a request without effect would be
  // noticed. Other kinds start from the expected value, so a wrongly accepted one would be noticed
  // where it flips the switch. 4294967297 is 2^32 + 1: cut to 32 bits it would be 1 and leave the
  // switch on, but compared in full it turns it off.
  const Case cases[] = {
      {Value(std::int32_t{1}), true, false},  {Value(std::int64_t{1}), true, false},
      {Value(std::int32_t{0}), false, true},  {Value(std::int32_t{2}), false, true},
      {Value(std::int64_t{4294967297LL}), false, true}, {Value("1"), false, false},
      {Value(1.0), true, true},               {Value(true), true, true},
  };
  BridgeRig rig;
  for (const auto& c : cases) {
    rig.request("autoConnect", Value(std::int32_t{c.startOn ? 1 : 0}));
    rig.take();
    rig.request("autoConnect", c.argument);
    // Preset to the wrong value, so the check also fails if the task on the engine never runs.
    bool isAuto = !c.expected;
    rig.onEngine([&] { isAuto = PelkoDeviceManger::instance().isAuto; });
    EXPECT_EQ(isAuto, c.expected) << channel::describe(c.argument);
    EXPECT_TRUE(rig.named("success").empty());
  }
}

TEST(BridgeSwitches, AuthorizationModeAndItsConsoleLineForEveryRequest) {
  struct Case {
    Value argument;
    const char* line;
  };
  // Only the integer 1 selects verify; all else, even null, selects none instead of being ignored
  // as autoConnect does. The order matters: 4294967297 and 0 each follow a 1, so their lines show
  // the mode leaving verify.
  const Case cases[] = {
      {Value(std::int32_t{2}), "PelkoDeviceManger.instance.authorization:Authorization.none"},
      {Value("1"), "PelkoDeviceManger.instance.authorization:Authorization.none"},
      {Value(std::int32_t{1}), "PelkoDeviceManger.instance.authorization:Authorization.verify"},
      {Value(std::int64_t{4294967297LL}), "PelkoDeviceManger.instance.authorization:Authorization.none"},
      {Value(std::int64_t{1}), "PelkoDeviceManger.instance.authorization:Authorization.verify"},
      {Value(std::int32_t{0}), "PelkoDeviceManger.instance.authorization:Authorization.none"},
      {Value(), "PelkoDeviceManger.instance.authorization:Authorization.none"},
  };
  BridgeRig rig;
  rig.take();
  rig.takeConsole();
  for (const auto& c : cases) {
    rig.request("authorization", c.argument);
    const auto console = rig.takeConsole();
    ASSERT_EQ(console.size(), 2u) << channel::describe(c.argument);
    EXPECT_EQ(console[0], "authorization");
    EXPECT_EQ(console[1], c.line);
  }
  // The mode is confirmed on the console only; the host gets no message for any of the requests.
  EXPECT_TRUE(rig.answers.empty());
}

// --- bindDevice ---------------------------------------------------------------------------

// The digits the watch shows (its code less the terminating 0).
std::string pairingCodeText(const BridgeRig& rig) {
  const auto& code = rig.commands.pairingCode();
  std::string text(code.begin(), code.end());
  // The terminating zero would otherwise end up inside the JSON text and the code would not match.
  // An empty result means that the watch shows no code yet.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

TEST(BridgeBind, OutcomesOfTheBindRequest) {
  struct Case {
    const char* what;
    // A function rather than a text, because the right pairing code exists only after the case's
    // own watch has been asked for one.
    std::function<std::string(BridgeRig&)> request;  // the argument text
    bool firstAskForACode;                            // a type 3 request without code first
    std::vector<std::string> answers;                 // "success"/"failure", all key bindingDevice
    bool sendsFrame;
  };
  // A missing bindType acts like type 1. A wrong code fails without a frame, so it is compared
  // before anything is sent. "123" is too short to count as a code and asks for one again, while
  // "12" with the emoji is three characters but four UTF-16 units and fails like a wrong code.
  // 4294967298 is 2^32 + 2: cut to 32 bits it would turn into an unbind of type 2, so it must be
  // refused.
  const std::vector<Case> cases = {
      {"bind type 1", [](BridgeRig&) { return std::string(R"({"bindType":1})"); }, false, {"success"}, true},
      {"defaults", [](BridgeRig&) { return std::string(R"({"x":1})"); }, false, {"success"}, true},
      {"pairing code right",
       [](BridgeRig& r) { return R"({"bindType":3,"pairCode":")" + pairingCodeText(r) + R"("})"; }, true,
       {"success"}, true},
      {"pairing code wrong", [](BridgeRig&) { return std::string(R"({"bindType":3,"pairCode":"999999"})"); }, true,
       {"failure"}, false},
      {"three units: no code, the pairing request again",
       [](BridgeRig&) { return std::string(R"({"bindType":3,"pairCode":"123"})"); }, true, {}, true},
      {"emoji", [](BridgeRig&) { return std::string("{\"bindType\":3,\"pairCode\":\"12\xF0\x9F\x98\x80\"}"); },
       true, {"failure"}, false},
      {"not an object", [](BridgeRig&) { return std::string("[1,2]"); }, false, {"failure"}, false},
      {"bindType past 32 bits", [](BridgeRig&) { return std::string(R"({"bindType":4294967298})"); }, false,
       {"failure"}, false},
  };
  for (const auto& c : cases) {
    // Each case gets its own rig, since a binding or a shown code left by one case would change
    // the next.
    BridgeRig rig;
    ASSERT_TRUE(rig.connectWatch()) << c.what;
    if (c.firstAskForACode) {
      // Type 3 without a code makes the watch show one; three seconds are enough for it to appear.
      rig.request("bindDevice", Value(R"({"bindType":3})"));
      rig.advance(3s);
      ASSERT_FALSE(rig.commands.pairingCode().empty()) << c.what;
    }
    rig.take();
    rig.takeConsole();
    // Counted after the request for a code, so that only frames caused by the request under test
    // set sendsFrame.
    const std::size_t requestsBefore = rig.watch.requests().size();
    const std::string text = c.request(rig);
    rig.request("bindDevice", Value(text));
    // Longer than the 20 s reply wait, so a failure by timeout would also be among the answers by
    // now.
    rig.advance(25s);
    std::vector<std::string> got;
    // Device states and other messages may come in between; only the outcomes and their order are
    // compared.
    for (const auto& a : rig.answers) {
      if (a.name == "success" || a.name == "failure") {
        got.push_back(a.name);
        EXPECT_EQ(a.text(), "bindingDevice") << c.what;
      }
    }
    EXPECT_EQ(got, c.answers) << c.what;
    EXPECT_EQ(rig.watch.requests().size() > requestsBefore, c.sendsFrame) << c.what;
    const auto console = rig.takeConsole();
    EXPECT_EQ(contains(console, "不是字典"), std::string(c.what) == "not an object") << c.what;
    // The request text and the code never reach the console or the day log.
    const std::string code = pairingCodeText(rig);
    if (!code.empty()) {
      EXPECT_FALSE(anyContains(console, code)) << c.what;
      EXPECT_FALSE(anyContains(rig.dayLog(), code)) << c.what;
    }
    EXPECT_FALSE(anyContains(console, "bindType")) << c.what;
  }
}

TEST(BridgeBind, AnArgumentThatIsNoTextGivesNoAnswer) {
  BridgeRig rig;
  ASSERT_TRUE(rig.connectWatch());
  const std::size_t before = rig.watch.requests().size();
  rig.take();
  // A list holding a valid request text is not unwrapped, and null is not taken for an empty
  // request; each of the four is dropped before a frame is sent.
  for (const Value& argument : {Value(std::int32_t{1}), Value(Value::Bytes{0x7B, 0x7D}), Value(),
                                Value(Value::List{Value(R"({"bindType":1})")})}) {
    rig.request("bindDevice", argument);
  }
  // Waiting past the reply timeout shows that the silence is final and not an answer still to
  // come.
  rig.advance(25s);
  EXPECT_TRUE(rig.answers.empty());
  EXPECT_EQ(rig.watch.requests().size(), before);
}

TEST(BridgeBind, OfflineUnbindWorksFromTheStoreAndOnlineBindTimesOut) {
  BridgeRig rig;
  ASSERT_TRUE(rig.connectWatch());
  // The unbind below works without a link only because this bind has left the device in the store.
  ASSERT_TRUE(rig.bindWatch());
  rig.request("autoConnect", Value(std::int32_t{0}));
  rig.request("disconnect");
  rig.advance(1s);
  rig.take();
  // Type 2 is the unbind. It names the device by address and succeeds within a second, as no reply
  // from the watch is needed; the state then falls to 0 with an empty name.
  rig.request("bindDevice",
              Value(R"({"bindType":2,"address":")" + rig.watch.identifier() + R"("})"));
  rig.advance(1s);
  ASSERT_EQ(rig.named("success").size(), 1u);
  EXPECT_EQ(rig.named("success")[0].text(), "bindingDevice");
  EXPECT_EQ(rig.named("listenDeviceState").back().text(), R"({"status":0,"deviceName":""})");

  // A bind while disconnected: "failure" once the 20 s reply wait ends.
  rig.take();
  // Measured on the engine's clock, so the 20 s are simulated time; the tolerance leaves room for
  // the steps in which the rig advances.
  const double start = rig.seconds();
  rig.request("bindDevice", Value(R"({"bindType":1})"));
  ASSERT_TRUE(rig.awaitAnswer("failure", 30s));
  EXPECT_NEAR(rig.seconds() - start, 20.0, 1.5);
}

// --- setSystem / syncTime ------------------------------------------------------------------------

TEST(BridgeSystem, SetSystemOnTheWatchCounters) {
  struct Case {
    Value argument;
    int restarts, powerOffs;
    bool answered;
  };
  // 4294967297 and 4294967298 are 2^32 + 1 and 2^32 + 2. Cut to 32 bits they would restart the
  // watch or power it off, so both counters must stay at 0. Unknown integers are still answered
  // with success; only the text gets no answer.
  const Case cases[] = {
      {Value(std::int32_t{1}), 1, 0, true},
      {Value(std::int32_t{2}), 0, 1, true},
      {Value(std::int32_t{3}), 0, 0, true},
      {Value(std::int64_t{4294967297LL}), 0, 0, true},
      {Value(std::int64_t{4294967298LL}), 0, 0, true},
      {Value("1"), 0, 0, false},
  };
  for (const auto& c : cases) {
    // The counters are compared as totals, so each case needs a watch that starts from zero.
    BridgeRig rig;
    ASSERT_TRUE(rig.connectWatch());
    rig.take();
    rig.request("setSystem", c.argument);
    rig.advance(2s);
    EXPECT_EQ(rig.commands.restarts(), c.restarts) << channel::describe(c.argument);
    EXPECT_EQ(rig.commands.powerOffs(), c.powerOffs) << channel::describe(c.argument);
    const auto successes = rig.named("success");
    EXPECT_EQ(successes.size(), c.answered ? 1u : 0u) << channel::describe(c.argument);
    if (c.answered && !successes.empty()) {
      EXPECT_EQ(successes[0].text(), "setSystem");
    }
  }
}

TEST(BridgeSystem, SyncTimeConnectedSilentAndDisconnected) {
  BridgeRig rig;
  rig.take();
  rig.request("syncTime");
  rig.advance(30s);  // not connected: the 20 s wait
  ASSERT_EQ(rig.named("failureArgument").size(), 1u);
  EXPECT_EQ(rig.named("failureArgument")[0].text(), R"({"code":-1,"message":"超时","key":"syncTime"})");

  ASSERT_TRUE(rig.connectWatch());
  rig.take();
  rig.request("syncTime");
  rig.advance(1s);
  ASSERT_EQ(rig.named("success").size(), 1u);
  EXPECT_EQ(rig.named("success")[0].text(), "syncTime");
  EXPECT_TRUE(rig.commands.time().has_value());

  // The link stays up here and only the reply is missing. The host sees the same code, message and
  // delay as without a connection, so it cannot tell the two apart.
  rig.watch.addFault(sim::WatchFault::silence().only(2, 0));
  rig.take();
  const double start = rig.seconds();
  rig.request("syncTime");
  ASSERT_TRUE(rig.awaitAnswer("failureArgument", 30s));
  EXPECT_NEAR(rig.seconds() - start, 20.0, 1.5);
  EXPECT_EQ(rig.named("failureArgument")[0].text(), R"({"code":-1,"message":"超时","key":"syncTime"})");
}

// --- sync ----------------------------------------------------------------------------------

sim::HealthDataSet fewDays() {
  // A small data set with a fixed seed, shared by the tests that need a running sync.
  sim::GeneratorOptions o;
  o.days = 3;
  o.seed = 5;
  return sim::generateHealthData(o);
}

TEST(BridgeSync, ProgressEachAfterStatusSyncThenCompleteHundredAndSuccess) {
  BridgeRigOptions options;
  options.health = fewDays();
  BridgeRig rig(options);
  ASSERT_TRUE(rig.connectWatch());
  rig.take();
  rig.request("sync");
  ASSERT_TRUE(rig.awaitAnswer("success", 120s));
  const auto& a = rig.answers;
  // Four entries at least, so that the indexes n - 3 to n - 1 below are valid.
  ASSERT_GE(a.size(), 4u);
  int progressBelow100 = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != "progress") continue;
    const auto n = a[i].argument.asInteger();
    ASSERT_TRUE(n.has_value());
    // Every value below 100 must directly follow a device state of 3. The closing 100 is left out,
    // because it comes after state 4 and is checked on its own.
    if (*n < 100) {
      ++progressBelow100;
      ASSERT_GT(i, 0u);
      EXPECT_EQ(a[i - 1].name, "listenDeviceState");
      EXPECT_EQ(a[i - 1].json()["status"], 3);
    }
  }
  EXPECT_GT(progressBelow100, 0);
  // The end has a fixed order: state 4, progress 100, success. A host may therefore treat success
  // as the last message of a sync.
  const std::size_t n = a.size();
  EXPECT_EQ(a[n - 3].name, "listenDeviceState");
  EXPECT_EQ(a[n - 3].json()["status"], 4);
  EXPECT_EQ(a[n - 2].name, "progress");
  EXPECT_EQ(a[n - 2].argument, Value(std::int32_t{100}));
  EXPECT_EQ(a[n - 1].name, "success");
  EXPECT_EQ(a[n - 1].text(), "sync");
}

TEST(BridgeSync, DisconnectedBusyAndLinkLoss) {
  BridgeRigOptions options;
  options.health = fewDays();
  BridgeRig rig(options);
  rig.take();
  // Without a link the sync is refused at once; there is no 20 s wait as with syncTime.
  rig.request("sync");
  ASSERT_EQ(rig.named("failure").size(), 1u);
  EXPECT_EQ(rig.named("failure")[0].text(), "sync");

  ASSERT_TRUE(rig.connectWatch());
  // A new connection would add further states behind the 5 that is expected near the end.
  rig.request("autoConnect", Value(std::int32_t{0}));
  // The watch drops the link instead of answering the first data request.
  rig.watch.addFault(sim::WatchFault::dropLink().only(14, 1).times(1));
  rig.take();
  // Sent directly instead of through request(), which would settle after each call and let the
  // first sync run on before the second arrives.
  rig.host.invokeMethod("sync", Value(""));
  rig.host.invokeMethod("sync", Value(""));
  rig.advance(30s);
  // The second is refused at once (while the first has only reported its
  // start); the first fails when the link goes, after status unconnected.
  std::vector<std::string> seen;
  for (const auto& a : rig.answers) {
    if (a.name == "failure") seen.push_back("failure");
    if (a.name == "listenDeviceState") seen.push_back(std::to_string(a.json()["status"].get<int>()));
  }
  // With four entries the first pair and the last pair cannot overlap. What lies between them is
  // left open, so repeated states do not break the test.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 2), (std::vector<std::string>{"3", "failure"}));
  EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()), (std::vector<std::string>{"5", "failure"}));
  EXPECT_EQ(rig.named("failure").size(), 2u);
  for (const auto& a : rig.named("failure")) EXPECT_EQ(a.text(), "sync");
  EXPECT_TRUE(rig.named("success").empty());
}

// --- upload ----------------------------------------------------------------------------------

TEST(BridgeUpload, RequestTable) {
  constexpr char kInvalid[] = R"({"code":7,"message":"Invalid Parameter","key":"upload"})";
  struct Case {
    Value argument;
    std::optional<std::vector<std::uint8_t>> received;  // none: refused with code 7
    bool errorResult = false;
    // A refusal's console line after "upload" and "上传": "不是字典", the
    // failure's text of a bad name or element, or none.
    const char* line = nullptr;
  };
  // Elements may be integers from 0 to 255 or texts of such numbers: "0x1F" gives 31 and " 7 "
  // gives 7. Checking stops at the first bad element, so [1,"2",3.5,4] passes 1 and "2" and names
  // index 2, and [256,-1] names only index 0. A map as fileData and an argument that is no text
  // are refused without a line of their own.
  const Case cases[] = {
      {Value(R"({"fileName":"a.bin","fileData":[1,"2",3.5,4]})"), std::nullopt, false,
       "fileData[2] 不是0到255的整数"},
      {Value(R"({"fileName":"a.bin","fileData":[256,-1]})"), std::nullopt, false, "fileData[0] 不是0到255的整数"},
      {Value(R"({"fileName":"a.bin","fileData":["0x1F"," 7 ",200]})"), std::vector<std::uint8_t>{31, 7, 200}},
      {Value(R"({"fileData":[1]})"), std::nullopt, false, "fileName 不是文本"},
      {Value(R"({"fileName":"a.bin","fileData":{}})"), std::nullopt},
      {Value(R"([1])"), std::nullopt, false, "不是字典"},
      {Value("not json"), std::nullopt, true},
      {Value(Value::Bytes{1, 2}), std::nullopt},
  };
  for (const auto& c : cases) {
    BridgeRig rig;
    ASSERT_TRUE(rig.connectWatch());
    rig.take();
    // Connecting has already left replies to scan and connect here; without this the count of one
    // below would fail.
    rig.results.clear();
    rig.takeConsole();
    rig.request("upload", c.argument);
    rig.advance(20s);
    const auto console = rig.takeConsole();
    ASSERT_GE(console.size(), 2u);
    EXPECT_EQ(console[1], "上传");
    ASSERT_EQ(rig.results.size(), 1u);
    // Only text that cannot be parsed also fails the method call itself. The other refusals reach
    // the host through failureArgument alone.
    EXPECT_EQ(rig.results[0].kind == channel::MethodReply::Kind::kError, c.errorResult)
        << channel::describe(c.argument);
    if (!c.received) {
      ASSERT_EQ(rig.answers.size(), 1u) << channel::describe(c.argument);
      EXPECT_EQ(rig.answers[0].name, "failureArgument");
      EXPECT_EQ(rig.answers[0].text(), kInvalid);
      // No start frame means that the request was checked in full before the watch heard of the
      // file.
      EXPECT_EQ(rig.watch.fileReceiver().startFrames(), 0u);
      ASSERT_EQ(console.size(), c.line ? 3u : 2u) << channel::describe(c.argument);
      if (c.line) {
        EXPECT_EQ(console[2], c.line);
      }
      continue;
    }
    ASSERT_EQ(rig.named("success").size(), 1u) << channel::describe(c.argument);
    EXPECT_EQ(rig.named("success")[0].text(), "upload");
    ASSERT_TRUE(rig.watch.fileReceiver().lastReceivedFile().has_value());
    EXPECT_EQ(rig.watch.fileReceiver().lastReceivedFile()->data, *c.received);
    EXPECT_EQ(rig.watch.fileReceiver().lastReceivedFile()->name, "a.bin");
    // The console shows the converted bytes, not the elements as they were written in the request.
    EXPECT_TRUE(contains(console, "[31, 7, 200]"));
    EXPECT_TRUE(contains(console, "success"));
  }
}

std::string uploadText(const std::string& name, std::size_t size, std::uint8_t seed) {
  Json data = Json::array();
  // A repeatable pattern that the seed shifts: seed 1 gives 1, 32, 63 and so on, and the mask
  // wraps 256 to 0. Each element is thus a valid byte, and files with different seeds differ.
  for (std::size_t i = 0; i < size; ++i) data.push_back(static_cast<std::uint8_t>((i * 31 + seed) & 0xFF));
  Json request = Json::object();
  request["fileName"] = name;
  request["fileData"] = data;
  return request.dump();
}

TEST(BridgeUpload, ATransferItsProgressAndTheDisconnectedAnswer) {
  BridgeRig rig;
  rig.take();
  // Checked before any connection: a valid request is refused with code 18 and a message, unlike
  // code 7 for a malformed one.
  rig.request("upload", Value(uploadText("dial.bin", 100, 1)));
  rig.advance(5s);
  ASSERT_EQ(rig.named("failureArgument").size(), 1u);
  EXPECT_EQ(rig.named("failureArgument")[0].text(), R"({"code":18,"message":"蓝牙未连接","key":"upload"})");

  ASSERT_TRUE(rig.connectWatch());
  rig.take();
  rig.takeConsole();
  rig.request("upload", Value(uploadText("dial.bin", 20000, 3)));
  ASSERT_TRUE(rig.awaitAnswer("success", 120s));
  const auto progress = rig.named("progress");
  ASSERT_GE(progress.size(), 2u);
  for (std::size_t i = 1; i < progress.size(); ++i) {
    // Equal neighbours are allowed, as a percentage may be reported twice; only a step back is
    // wrong.
    EXPECT_GE(*progress[i].argument.asInteger(), *progress[i - 1].argument.asInteger());
  }
  ASSERT_TRUE(rig.watch.fileReceiver().lastReceivedFile().has_value());
  EXPECT_EQ(rig.watch.fileReceiver().lastReceivedFile()->data.size(), 20000u);
  EXPECT_TRUE(contains(rig.takeConsole(), "progress"));
}

TEST(BridgeUpload, ANewerUploadReplacesTheRunningOneAndOneBehindASyncWaits) {
  BridgeRigOptions options;
  options.health = fewDays();
  BridgeRig rig(options);
  ASSERT_TRUE(rig.connectWatch());
  rig.take();
  // A refused request stops nothing; a newer upload replaces the running one.
  rig.request("upload", Value(uploadText("first.bin", 5000, 1)));
  // Half a second lets the transfer get under way, so the next request meets a running upload.
  rig.advance(500ms);
  rig.request("upload", Value(R"({"fileName":"bad.bin","fileData":[1,2,300]})"));
  ASSERT_EQ(rig.named("failureArgument").size(), 1u);
  // Removes the refusal, so that the later check for no failureArgument speaks only of the
  // replaced upload.
  rig.take();
  rig.advance(500ms);
  rig.request("upload", Value(uploadText("second.bin", 300, 2)));
  ASSERT_TRUE(rig.awaitAnswer("success", 120s));
  // Time for a late answer of the replaced upload. None may come: it ends without success or
  // failure, and the host hears only of the newer one.
  rig.advance(10s);
  EXPECT_EQ(rig.named("success").size(), 1u);
  EXPECT_TRUE(rig.named("failureArgument").empty());
  // A single file received in full shows that first.bin was broken off and not merely overtaken.
  ASSERT_EQ(rig.watch.fileReceiver().receivedFiles().size(), 1u);
  EXPECT_EQ(rig.watch.fileReceiver().lastReceivedFile()->name, "second.bin");

  // Without the newer one, the first runs to its end after a refused request.
  rig.take();
  rig.request("upload", Value(uploadText("third.bin", 3000, 5)));
  rig.advance(500ms);
  rig.request("upload", Value("[]"));
  ASSERT_TRUE(rig.awaitAnswer("success", 120s));
  EXPECT_EQ(rig.watch.fileReceiver().lastReceivedFile()->name, "third.bin");
  // This one failure belongs to the refused "[]"; the running upload reports success as if nothing
  // had come between.
  EXPECT_EQ(rig.named("failureArgument").size(), 1u);

  rig.take();
  rig.request("sync");
  // Both uploads arrive while the sync runs. Only one can wait, so latest.bin takes the place of
  // deferred.bin, which is dropped without an answer.
  rig.request("upload", Value(uploadText("deferred.bin", 300, 3)));
  rig.request("upload", Value(uploadText("latest.bin", 300, 4)));
  // Counts successes instead of awaiting one, because the first belongs to the sync and the upload
  // starts only after it.
  ASSERT_TRUE(rig.runUntil([&] { return rig.named("success").size() == 2; }, 120s));
  const auto successes = rig.named("success");
  EXPECT_EQ(successes[0].text(), "sync");
  EXPECT_EQ(successes[1].text(), "upload");
  EXPECT_EQ(rig.watch.fileReceiver().lastReceivedFile()->name, "latest.bin");
  EXPECT_TRUE(rig.named("failureArgument").empty());
}

TEST(BridgeUpload, AnEmptyFileIsHandedToTheQueue) {
  BridgeRig rig;
  ASSERT_TRUE(rig.connectWatch());
  rig.take();
  rig.request("upload", Value(R"({"fileName":"empty.bin","fileData":[]})"));
  rig.advance(30s);
  EXPECT_TRUE(contains(rig.takeConsole(), "[]"));
  // An empty list must pass the request check, so code 7 is excluded. How the transfer then ends
  // is left open, as long as the host gets some answer.
  for (const auto& a : rig.named("failureArgument")) EXPECT_EQ(a.json()["code"].get<int>() == 7, false);
  EXPECT_FALSE(rig.answers.empty());
}

}  // namespace
}  // namespace pelko::testing
