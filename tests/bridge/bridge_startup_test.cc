// Start-up, the dispatcher, the call results and the status answers of the
// host bridge, end to end over the channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <stdlib.h>

#include "logic/bridge/pelko_channel.h"
#include "logic/tools/proto_codec.h"
#include "proto/monitor.pb.h"
#include "tests/bridge/bridge_rig.h"

namespace pelko::testing {
namespace {

using namespace std::chrono_literals;

// The rig's constructor already runs the entry point and lets start-up finish, so the console
// lines and answers checked here were recorded before the first statement of the body. Calling
// take() first would throw away the very answer under test.
TEST(BridgeStartup, WithoutBoundWatchTheFirstAnswerIsStatusNone) {
  BridgeRig rig;
  const auto console = rig.takeConsole();
  ASSERT_FALSE(console.empty());
  // The start line may stand anywhere among the console lines; its position is not part of the
  // check.
  EXPECT_NE(std::find(console.begin(), console.end(), PelkoChannel::kStartLine), console.end());
  ASSERT_FALSE(rig.answers.empty());
  EXPECT_EQ(rig.answers.front().name, "listenDeviceState");
  EXPECT_EQ(rig.answers.front().text(), R"({"status":0,"deviceName":""})");
  // No reconnection without a bound device: nothing else follows.
  rig.advance(10s);
  EXPECT_EQ(rig.answers.size(), 1u);
}

// Plays an app restart with two rigs on one home folder. What the first rig stores when it binds
// the watch must be enough for the second to report the watch's name before any scan or connection
// is asked for.
TEST(BridgeStartup, WithBoundWatchTheFirstAnswerIsUnconnectedWithItsName) {
  BridgeRigOptions first;
  // A new folder of this run's own: runs side by side never share it.
  first.home = (std::filesystem::temp_directory_path() / "pelko-bridge-restart-XXXXXX").string();
  // mkdtemp replaces the six X's inside first.home itself, so both rigs, which copy these options,
  // get the path of the folder really created. Because the home is not empty, a rig does not
  // remove it at its end, and the test does so below.
  ASSERT_NE(::mkdtemp(first.home.data()), nullptr);
  {
    // The inner scope destroys the first engine before the second one starts on the same folder;
    // without it two live engines would share one home.
    BridgeRig rig(first);
    ASSERT_TRUE(rig.connectWatch());
    ASSERT_TRUE(rig.bindWatch());
  }
  BridgeRig again(first);
  ASSERT_FALSE(again.answers.empty());
  EXPECT_EQ(again.answers.front().name, "listenDeviceState");
  // Status 5 with the stored name is what sets a bound start apart from an unbound one, which
  // reports status 0 and an empty name.
  EXPECT_EQ(again.answers.front().text(), R"({"status":5,"deviceName":"Pelko W1"})");
  std::filesystem::remove_all(first.home);
}

TEST(BridgeStartup, StatusReportsAreForwardedUnfilteredAndAnAbsentNameIsTheTextNull) {
  BridgeRig rig;
  // Drops the start-up report (status 0, empty name), so that states.front() below is the report
  // caused by the adapter.
  rig.take();
  // No current device: the adapter's off report has no name.
  rig.central.setAdapterState(BleAdapterState::off);
  rig.settle();
  rig.central.setAdapterState(BleAdapterState::off);
  rig.settle();
  const auto states = rig.named("listenDeviceState");
  ASSERT_GE(states.size(), 1u);
  // The missing name arrives as the four-letter text "null", neither a JSON null nor the empty
  // text that start-up sends. A host that compares names relies on this exact form.
  EXPECT_EQ(states.front().text(), R"({"status":5,"deviceName":"null"})");
}

TEST(BridgeStartup, LifecycleNotificationsChangeNothing) {
  BridgeRig rig;
  ASSERT_TRUE(rig.connectWatch());
  rig.take();
  for (auto state : {engine::LifecycleState::kInactive, engine::LifecycleState::kPaused,
                     engine::LifecycleState::kResumed}) {
    rig.engine.notifyLifecycle(state);
  }
  // Gives a delayed reaction, such as a disconnection or a new status report, time to show before
  // the answers are found empty.
  rig.advance(5s);
  EXPECT_TRUE(rig.answers.empty());
  EXPECT_EQ(rig.central.connectionState(rig.watch.identifier()), BleConnectionState::connected);
  // A full request shows that the channel and the link still work after the notifications, beyond
  // the central merely reporting the state as connected.
  rig.request("getAlarm");
  EXPECT_EQ(rig.named("getAlarm").size(), 1u);
}

TEST(BridgeDispatch, UnknownNamesAndOtherCasesRunNothingAndEveryCallCompletesEmpty) {
  BridgeRig rig;
  rig.take();
  // Names match exactly: a different case, a trailing space and the empty name all count as
  // unknown.
  for (const char* name : {"getalarm", "GetAlarm", "getAlarm ", "", "nope", "INITSDK"}) {
    rig.request(name);
  }
  rig.advance(30s);
  EXPECT_TRUE(rig.answers.empty());
  // One result for each of the six names. The results need no clearing first, since this test has
  // made no earlier request.
  ASSERT_EQ(rig.results.size(), 6u);
  for (const auto& r : rig.results) {
    EXPECT_EQ(r.kind, channel::MethodReply::Kind::kSuccess);
    // An unknown name completes as a null success, just as a known one does, so the host cannot
    // tell them apart by the call's result. The console line checked below is where the unknown
    // name shows.
    EXPECT_TRUE(r.value.isNull());
  }
  const auto console = rig.takeConsole();
  EXPECT_NE(std::find(console.begin(), console.end(), "getalarm"), console.end());
}

TEST(BridgeDispatch, InitSdkManyTimesChangesNothing) {
  BridgeRig rig;
  rig.take();
  for (int i = 0; i < 5; ++i) rig.request("initSDK");
  rig.request("stopScan");
  rig.advance(5s);
  EXPECT_TRUE(rig.answers.empty());
}

TEST(BridgeDispatch, UnreadableArgumentsCompleteTheCallWithAnError) {
  BridgeRig rig;
  ASSERT_TRUE(rig.connectWatch());
  rig.take();
  // connectWatch() makes channel calls of its own, whose results would otherwise shift the indexes
  // used below; take() covers the answers.
  rig.results.clear();
  // Counted after connecting, so that requests sent to the watch during connection do not enter
  // the comparison.
  const std::size_t requestsBefore = rig.watch.requests().size();
  rig.request("setAlarm", Value(Value::Bytes{0x1A, 0x05, 0x01}));  // a length past the end
  rig.request("bindDevice", Value("{not json"));
  // Both errors are expected before the clock is advanced: a bad argument fails the call itself
  // and does not wait for the watch.
  ASSERT_EQ(rig.results.size(), 2u);
  EXPECT_EQ(rig.results[0].kind, channel::MethodReply::Kind::kError);
  EXPECT_EQ(rig.results[1].kind, channel::MethodReply::Kind::kError);
  rig.advance(1s);
  // The setter sent nothing and answered nothing; the bind answered failure.
  EXPECT_EQ(rig.watch.requests().size(), requestsBefore);
  ASSERT_EQ(rig.answers.size(), 1u);
  EXPECT_EQ(rig.answers[0].name, "failure");
  EXPECT_EQ(rig.answers[0].text(), "bindingDevice");
}

TEST(BridgeDispatch, TwoRequestsGiveTwoAnswers) {
  BridgeRig rig;
  ASSERT_TRUE(rig.connectWatch());
  rig.take();
  // Calls the channel directly, and moves time only after both calls are made, so the second is
  // issued without waiting for the first one's answer.
  rig.host.invokeMethod("getAlarm", Value(""));
  rig.host.invokeMethod("getAlarm", Value(""));
  rig.advance(2s);
  EXPECT_EQ(rig.named("getAlarm").size(), 2u);
}

// Every request name, its argument, and the answers it gives on a connected,
// bound watch (status answers left out, repeats collapsed).
struct Row {
  const char* name;
  Value argument;
  // Expected answer names in order of arrival. An empty list means that the request gives a call
  // result and no answer.
  std::vector<std::string> answers;
};

// The rows run in this order on one rig, so each starts from the state the earlier ones left.
// "disconnect" has to stay last, because the rows before it need the link.
std::vector<Row> protocolTable() {
  const Value none("");
  // Zero bytes are a valid protobuf message with every field unset, so the setters can decode it.
  // It differs from `none`, which is an empty text.
  const Value emptyMessage(Value::Bytes{});
  pb::monitor::protocol_health_monitor_operate monitor;
  const auto monitorBytes = proto_codec::encode(monitor);
  const Value range(Value::List{Value("2026-12-01"), Value("2026-12-21")});
  const std::vector<std::string> ok = {"success"};
  return {
      {"initSDK", none, {}},
      {"scan", Value(std::int32_t{2}), {"devices"}},
      {"stopScan", none, {}},
      {"connect", Value("unknown"), {"connect"}},
      {"getFirmware", none, {"getFirmware"}},
      {"sync", none, {"progress", "success"}},
      {"upload", Value(R"({"fileName":"a.bin","fileData":[1,2,3]})"), {"progress", "success"}},
      {"bluetoothStatus", none, {"bluetoothStatus"}},
      {"firmwareReconnect", emptyMessage, ok},
      {"syncTime", none, ok},
      {"getTime", none, {"getTime"}},
      {"getLanguage", none, {"getLanguage"}},
      {"setLanguage", emptyMessage, ok},
      {"bindDevice", Value(R"({"bindType":1})"), ok},
      {"getUserInfo", none, {"getUserInfo"}},
      {"setUserInfo", emptyMessage, ok},
      {"setAlarm", emptyMessage, ok},
      {"getAlarm", none, {"getAlarm"}},
      {"setDisturb", emptyMessage, ok},
      {"getDisturb", none, {"getDisturb"}},
      {"setScreen", emptyMessage, ok},
      {"getScreen", none, {"getScreen"}},
      {"setMonitor", emptyMessage, ok},
      {"getMonitor", Value(monitorBytes), {"getMonitor"}},
      {"setSleepMonitor", emptyMessage, ok},
      {"getSleepMonitor", none, {"getSleepMonitor"}},
      {"setWater", emptyMessage, ok},
      {"getWater", none, {"getWater"}},
      {"setFindPhoneWatch", emptyMessage, ok},
      {"getFindPhoneWatch", none, {"getFindPhoneWatch"}},
      {"setVoice", emptyMessage, ok},
      {"getVoice", none, {"getVoice"}},
      {"setWorldTime", emptyMessage, ok},
      {"getWorldTime", none, {"getWorldTime"}},
      {"setMessageApp", emptyMessage, ok},
      {"getMessageApp", none, {"getMessageApp"}},
      {"getMessageType", none, {"getMessageType"}},
      {"setMessageOnOff", emptyMessage, ok},
      {"getMessageOnOff", none, {"getMessageOnOff"}},
      {"setMusic", emptyMessage, ok},
      {"setWeather", emptyMessage, ok},
      {"setCall", emptyMessage, ok},
      {"getCall", none, {"getCall"}},
      {"setCallReminder", emptyMessage, ok},
      {"setCallState", emptyMessage, ok},
      {"setContacts", emptyMessage, ok},
      {"getContacts", none, {"getContacts"}},
      {"setCard", emptyMessage, ok},
      {"getCard", none, {"getCard"}},
      {"setSportHeartRate", emptyMessage, ok},
      {"getSportType", none, {"getSportType"}},
      {"setSportSort", emptyMessage, ok},
      {"getSportSort", none, {"getSportSort"}},
      {"setSportSub", emptyMessage, ok},
      {"getSportSub", none, {"getSportSub"}},
      {"setSportIdentification", emptyMessage, ok},
      {"getSportIdentification", none, {"getSportIdentification"}},
      {"setWatchDial", emptyMessage, ok},
      {"getWatchDial", none, {"getWatchDial"}},
      {"delWatchDial", emptyMessage, ok},
      {"getActivityNewTimeData", range, {"getActivityNewTimeData"}},
      {"getSleepNewTimeData", range, {"getSleepNewTimeData"}},
      {"getHeartRateNewTimeData", range, {"getHeartRateNewTimeData"}},
      {"getStressNewTimeData", range, {"getStressNewTimeData"}},
      {"getNoiseNewTimeData", range, {"getNoiseNewTimeData"}},
      {"getSpoNewTimeData", range, {"getSpoNewTimeData"}},
      {"getSportRecord", none, {"getSportRecord"}},
      {"getSportDetails", Value(std::int32_t{1}), {"getSportDetails"}},
      {"getSportTimeData", Value(Value::List{Value("2026-12-01"), Value("2026-12-21"), Value(std::int32_t{1000})}),
       {"getSportTimeData"}},
      {"delSportRecord", Value(std::int32_t{1}), {"delSportRecord"}},
      {"autoConnect", Value(std::int32_t{1}), {}},
      {"authorization", Value(std::int32_t{1}), {}},
      {"setSystem", Value(std::int32_t{3}), ok},
      {"disconnect", none, ok},
  };
}

TEST(BridgeProtocol, EveryRequestNameAnswersAsTheProtocolSays) {
  BridgeRigOptions options;
  options.health = {};
  BridgeRig rig(options);
  ASSERT_TRUE(rig.connectWatch());
  ASSERT_TRUE(rig.bindWatch());
  const auto table = protocolTable();
  // Equal counts and equal sorted names together mean that each dispatcher name has exactly one
  // row: a new request without a row fails here, and so does a row entered twice.
  ASSERT_EQ(table.size(), PelkoChannel::kRequestCount);
  std::vector<std::string> tableNames;
  for (const auto& row : table) tableNames.push_back(row.name);
  std::vector<std::string> dispatcherNames;
  for (std::size_t i = 0; i < PelkoChannel::kRequestCount; ++i) {
    dispatcherNames.emplace_back(PelkoChannel::requestName(i));
  }
  // Only the copied names are sorted; the table itself keeps its running order.
  std::sort(tableNames.begin(), tableNames.end());
  std::sort(dispatcherNames.begin(), dispatcherNames.end());
  EXPECT_EQ(tableNames, dispatcherNames);

  for (const auto& row : table) {
    rig.take();
    rig.results.clear();
    rig.request(row.name, row.argument);
    // Virtual time for operations of many steps, such as "sync" and "upload", to finish within
    // their own row, so that a late answer is not counted for the next one.
    rig.advance(10s);
    std::vector<std::string> got;
    for (const auto& a : rig.answers) {
      // Status reports follow the link and not the request. Skipping them before the comparison
      // also keeps one that falls between two "progress" answers from splitting the run.
      if (a.name == "listenDeviceState") continue;
      // Only neighbours collapse: progress, progress, success becomes progress, success, while a
      // "progress" after the "success" would stay and fail the row.
      if (got.empty() || got.back() != a.name) got.push_back(a.name);
    }
    EXPECT_EQ(got, row.answers) << row.name;
    ASSERT_EQ(rig.results.size(), 1u) << row.name;
    // Holds even for connecting to "unknown": the call's result says only that the request was
    // accepted, and the outcome travels in the answers.
    EXPECT_EQ(rig.results[0].kind, channel::MethodReply::Kind::kSuccess) << row.name;
    EXPECT_TRUE(rig.results[0].value.isNull()) << row.name;
    for (const auto& a : rig.answers) {
      if (a.name == "success") {
        // A "success" answer carries the request's name as its text so the host can match it;
        // "bindDevice" is the exception and reports "bindingDevice".
        EXPECT_EQ(a.text(), std::string(row.name) == "bindDevice" ? "bindingDevice" : row.name);
      } else if (a.name == row.name && std::string(row.name).rfind("get", 0) == 0 &&
                 std::string(row.name).find("Data") == std::string::npos &&
                 std::string(row.name).find("Sport") == std::string::npos) {
        // Getters whose name has neither "Data" nor "Sport" must answer with bytes, for example
        // "getAlarm". The check is on the kind of the argument and not on its content.
        EXPECT_NE(a.argument.asBytes(), nullptr) << row.name;
      }
    }
  }
}

}  // namespace
}  // namespace pelko::testing
