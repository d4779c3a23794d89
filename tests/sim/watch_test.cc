/*
 * Plays the phone against the simulated watch on virtual time and compares the bytes that come
 * back. Typically a test builds a Rig, sets handlers or faults, links, writes command frames, runs
 * the loop and only then checks. rig.received holds the raw notifications and rig.frames those the
 * phone's reassembler could complete, so the two differ when a reply is split or cut short. A
 * frame has an 11-byte head (byte 1 sequence, 4 sub id, 5 id, 6 to 9 length, 10 result code), then
 * the payload and two trailing bytes.
 */
#include "sim/simulated_watch.h"

#include <gtest/gtest.h>

#include "tests/sim/rig.h"

namespace pelko::sim {
namespace {

using namespace testing;

// An ATT notification spends 3 bytes on its own header, so an MTU of 23 leaves 20 for the frame.
WatchOptions smallMtu() {
  WatchOptions o;
  o.maxMtu = 23;  // 20 bytes per notification
  return o;
}

TEST(SimulatedWatch, ReassemblesPiecesAndSplitsTheReplyAtTheNotificationSize) {
  Rig rig(smallMtu());
  rig.watch.setHandler(14, 1, echo());
  ASSERT_TRUE(rig.link());
  EXPECT_EQ(rig.watch.notificationSize(), 20u);
  const BleBytes payload = bytesOf(50);
  // Middle pieces are m + 2 bytes long: m = 18 keeps every write within the
  // 20 bytes the MTU allows (with m = 20 they would be refused as too long).
  rig.send(14, 1, 9, payload, 18);  // c1 + 7 bytes, c2 + 18, c2 + 18, c3 + 7
  rig.idle();
  EXPECT_TRUE(rig.writeErrors.empty());
  EXPECT_EQ(rig.watch.writtenPackets().size(), 4u);
  ASSERT_EQ(rig.watch.requests().size(), 1u);
  EXPECT_EQ(rig.watch.requests()[0].payload, payload);
  EXPECT_EQ(rig.watch.requests()[0].key(), (CommandKey{14, 1}));

  // 50 + 11 + 2 bytes: 20, then 18 more per piece.
  ASSERT_EQ(rig.received.size(), 4u);
  EXPECT_EQ(rig.received[0].size(), 20u);
  EXPECT_EQ(rig.received[0][0], 0xC1);
  EXPECT_EQ(rig.received[1][0], 0xC2);
  EXPECT_EQ(rig.received[3][0], 0xC3);
  // Follow-up pieces repeat the type and sequence bytes, and the phone joins pieces by that
  // sequence, so 9 must stand in each. Without the repeated bytes the pieces add up to 20 + 18 +
  // 18 + 7 = 63.
  for (const BleBytes& piece : rig.received) {
    EXPECT_LE(piece.size(), 20u);
    EXPECT_EQ(piece[1], 9);
  }
  ASSERT_EQ(rig.frames.size(), 1u);
  const BleBytes& frame = rig.frames[0];
  EXPECT_EQ(frame[4], 1);
  EXPECT_EQ(frame[5], 14);
  EXPECT_EQ(frame[6], 61);  // payload + 11
  EXPECT_EQ(frame[10], 0);
  EXPECT_EQ(payloadOf(frame), payload);
  EXPECT_EQ(BleBytes(frame.end() - 2, frame.end()), (BleBytes{0x00, 0x00}));
  EXPECT_EQ(rig.watch.repliesSent(), 1u);
}

// Id 9 has no handler and is answered with code 1, id 2 throws and is answered with code 3, and id
// 3 returns nullopt, which means no reply at all. Hence three requests but two frames, and a
// handler's exception does not stop the commands after it.
TEST(SimulatedWatch, CommandsWithoutHandlerAndThrowingHandlers) {
  Rig rig;
  rig.watch.setHandler(2, 0, [](const CommandRequest&) -> std::optional<CommandReply> {
    throw std::runtime_error("broken");
  });
  rig.watch.setHandler(3, 0, [](const CommandRequest&) -> std::optional<CommandReply> { return std::nullopt; });
  ASSERT_TRUE(rig.link());
  rig.send(9, 0, 1, {});
  rig.send(2, 0, 2, {});
  rig.send(3, 0, 3, {});
  rig.idle();
  EXPECT_EQ(rig.watch.requests().size(), 3u);
  ASSERT_EQ(rig.frames.size(), 2u);
  EXPECT_EQ(rig.frames[0][10], 1);  // not supported
  // An error reply carries no payload: 11 bytes of head and 2 trailing bytes.
  EXPECT_EQ(rig.frames[0].size(), 13u);
  EXPECT_EQ(rig.frames[1][10], 3);  // internal error
}

TEST(SimulatedWatch, RawPacketsAndFramesOfItsOwn) {
  Rig rig;
  std::vector<BleBytes> raw;
  rig.watch.setRawPacketHandler([&](const BleBytes& p) { raw.push_back(p); });
  ASSERT_TRUE(rig.link());
  rig.central.writeWithoutResponse(*rig.write, {0xD1, 0x00, 0x05}, nullptr);
  rig.idle();
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0][0], 0xD1);
  EXPECT_TRUE(rig.watch.requests().empty());

  // These go out without a request from the phone. The checks below read rig.received because the
  // phone's reassembler does not complete the packet of 2 bytes, nor the frame without trailing
  // bytes, which is 11 + 3 = 14 long.
  EXPECT_TRUE(rig.watch.sendFrame(CommandKey{29, 0}, 0, {0x08, 0x02}));
  EXPECT_TRUE(rig.watch.sendPacket({0xD2, 0x00}));
  FrameOptions noTrailer;
  noTrailer.trailer = false;
  EXPECT_TRUE(rig.watch.sendFrame(CommandKey{14, 1}, 5, bytesOf(3), noTrailer));
  rig.idle();
  ASSERT_EQ(rig.received.size(), 3u);
  EXPECT_EQ(rig.received[0], (BleBytes{0xC1, 0, 1, 1, 0, 29, 13, 0, 0, 0, 0, 0x08, 0x02, 0, 0}));
  EXPECT_EQ(rig.received[1], (BleBytes{0xD2, 0x00}));
  EXPECT_EQ(rig.received[2].size(), 14u);
}

TEST(SimulatedWatch, ReplySequenceCanCarryBit7) {
  WatchOptions o;
  o.markReplySequence = true;
  Rig rig(o);
  ASSERT_TRUE(rig.link());
  rig.send(1, 0, 5, {});
  rig.idle();
  ASSERT_EQ(rig.frames.size(), 1u);
  // 5 with bit 7 set is 0x85. The reassembler masks that bit for its buffer key but keeps the byte
  // in the frame, so it can be checked here. No handler is needed, since an unknown command is
  // answered too.
  EXPECT_EQ(rig.frames[0][1], 0x85);
}

// Each fault switch, on a request (id 1, sequence 7) whose handler echoes a
// 4-byte payload; the second request (id 2) is there to show the filter.
TEST(SimulatedWatch, FaultSwitches) {
  const BleBytes payload = {0x08, 0x01, 0x10, 0x02};
  struct Case {
    const char* name;
    WatchFault fault;
    // Runs after both requests were sent and the loop went idle; a case that needs time to pass
    // advances the clock itself.
    std::function<void(Rig&)> check;
  };
  const std::vector<Case> cases = {
      {"silence", WatchFault::silence().only(1),
       [](Rig& r) {
         // A full minute passes, so a reply that was merely delayed would show up as a second
         // frame.
         r.env.loop().advance(60s);
         ASSERT_EQ(r.frames.size(), 1u);
         EXPECT_EQ(r.frames[0][5], 2);
       }},
      {"late", WatchFault::late(7s).only(1),
       [&](Rig& r) {
         ASSERT_EQ(r.frames.size(), 1u);  // id 2 only
         // Going idle did not wait for the 7 s timer. After 6 s the reply must still be missing,
         // and the seventh second brings it, behind the answer to id 2.
         r.env.loop().advance(6s);
         EXPECT_EQ(r.frames.size(), 1u);
         r.env.loop().advance(1s);
         ASSERT_EQ(r.frames.size(), 2u);
         EXPECT_EQ(payloadOf(r.frames[1]), payload);
       }},
      {"duplicate", WatchFault::duplicate(2).only(1),
       [&](Rig& r) {
         // The argument counts the extra copies: 1 + 2 frames for id 1, then one for id 2.
         ASSERT_EQ(r.frames.size(), 4u);
         EXPECT_EQ(r.frames[0], r.frames[1]);
         EXPECT_EQ(r.frames[1], r.frames[2]);
         EXPECT_EQ(r.frames[3][5], 2);
       }},
      {"result code", WatchFault::result(5).only(1),
       [&](Rig& r) {
         ASSERT_EQ(r.frames.size(), 2u);
         EXPECT_EQ(r.frames[0][10], 5);
         EXPECT_EQ(r.frames[1][10], 0);
       }},
      {"corrupt", WatchFault::corrupt(),
       [&](Rig& r) {
         ASSERT_EQ(r.frames.size(), 2u);
         // Each payload byte is inverted, for example 0x08 becomes 0xF7. The fault has no filter,
         // so it is not limited to id 1, but the head stays intact and the phone still completes
         // both frames.
         EXPECT_EQ(payloadOf(r.frames[0]), (BleBytes{0xF7, 0xFE, 0xEF, 0xFD}));
         EXPECT_EQ(r.frames[0][6], 15);  // length unchanged
       }},
      {"truncate, head claims all", WatchFault::truncate(2).only(1),
       [&](Rig& r) {
         ASSERT_EQ(r.frames.size(), 1u);  // the phone never completes it
         // Two payload bytes are gone, so 15 of 17 bytes arrive while the head still claims 15
         // without the trailing two. The unfinished bytes wait under sequence 7 and do not disturb
         // the reply with sequence 8.
         ASSERT_EQ(r.received.size(), 2u);
         EXPECT_EQ(r.received[0].size(), 15u);
         EXPECT_EQ(r.received[0][6], 15);
       }},
      {"truncate, head matches", WatchFault::truncate(2, false).only(1),
       [&](Rig& r) {
         // Here the length in the head shrinks as well, to 2 + 11 = 13, so the phone takes the
         // shortened reply for a complete frame.
         ASSERT_EQ(r.frames.size(), 2u);
         EXPECT_EQ(payloadOf(r.frames[0]), (BleBytes{0x08, 0x01}));
       }},
      {"drop link", WatchFault::dropLink().only(1),
       [&](Rig& r) {
         EXPECT_TRUE(r.frames.empty());
         EXPECT_EQ(r.states.back(), BleConnectionState::disconnected);
         EXPECT_FALSE(r.watch.isConnected());
         // Each request is a single write of 17 bytes. The first reaches the watch and brings the
         // link down, so the one error belongs to the write for id 2.
         EXPECT_EQ(r.writeErrors, (std::vector<std::string>{std::string(ble_texts::kNotConnected)}));
       }},
      {"split", WatchFault::split(6).only(1),
       [&](Rig& r) {
         ASSERT_EQ(r.frames.size(), 2u);
         EXPECT_EQ(payloadOf(r.frames[0]), payload);
         ASSERT_EQ(r.received.size(), 5u);  // 17 bytes: 6 + 4 + 4 + 3, then id 2 in one
         for (std::size_t i = 0; i < 4; ++i) EXPECT_LE(r.received[i].size(), 6u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case keeps faults, frames and virtual time from leaking into the next
    // one.
    Rig rig;
    rig.watch.setHandler(1, 0, echo());
    rig.watch.setHandler(2, 0, echo());
    ASSERT_TRUE(rig.link());
    rig.watch.addFault(c.fault);
    rig.send(1, 0, 7, payload);
    rig.send(2, 0, 8, payload);
    rig.idle();
    c.check(rig);
  }
}

// The silence fault swallows sequences 1 and 2 and is then used up, so sequence 3 is the first to
// be answered, with the code 4 of the other fault. That one has no count and stays until it is
// removed.
TEST(SimulatedWatch, FaultsCountDownAndCanBeRemoved) {
  Rig rig;
  rig.watch.setHandler(1, 0, echo());
  ASSERT_TRUE(rig.link());
  rig.watch.addFault(WatchFault::silence().times(2));
  const auto id = rig.watch.addFault(WatchFault::result(4));
  for (std::uint8_t seq = 1; seq <= 3; ++seq) rig.send(1, 0, seq, {});
  rig.idle();
  ASSERT_EQ(rig.frames.size(), 1u);
  EXPECT_EQ(rig.frames[0][1], 3);
  EXPECT_EQ(rig.frames[0][10], 4);
  rig.watch.removeFault(id);
  // Zero also shows that the used-up silence fault no longer counts as active.
  EXPECT_EQ(rig.watch.activeFaults(), 0u);
  rig.send(1, 0, 4, {});
  rig.idle();
  EXPECT_EQ(rig.frames.back()[10], 0);
}

TEST(SimulatedWatch, LateReplyIsLostWhenTheLinkDrops) {
  Rig rig;
  rig.watch.setHandler(1, 0, echo());
  ASSERT_TRUE(rig.link());
  rig.watch.addFault(WatchFault::late(5s));
  rig.send(1, 0, 1, {});
  rig.idle();
  rig.watch.dropLink();
  rig.idle();
  EXPECT_EQ(rig.states.back(), BleConnectionState::disconnected);
  rig.stateSub.cancel();
  rig.valueSub.cancel();
  // The new link is up before the 5 s of the old reply are over. states still ends with
  // disconnected from the drop, so link() passes only if the new connection reports itself.
  ASSERT_TRUE(rig.link());
  rig.env.loop().advance(10s);
  // A reply belongs to the connection its request came in on; it must not appear on the second one
  // although the phone is listening again.
  EXPECT_TRUE(rig.frames.empty());
  EXPECT_EQ(rig.watch.connectionCount(), 2u);
}

// A refusal can arrive as an error or as a successful call with the value false, and an acceptance
// can be slow. The steps are made by hand because Rig::link() turns both refusals into a plain
// false.
TEST(SimulatedWatch, RefusingNotifications) {
  struct Case {
    NotifyAnswer answer;
    Duration delay;
    std::optional<bool> value;
    std::optional<std::string> error;
  } cases[] = {
      {NotifyAnswer::error, {}, std::nullopt, std::string(ble_texts::kNotifyRefused)},
      {NotifyAnswer::refuse, {}, false, std::nullopt},
      {NotifyAnswer::accept, std::chrono::seconds(25), true, std::nullopt},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.watch.setNotifyAnswer(c.answer, c.delay);
    rig.central.connect(rig.watch.device(), nullptr);
    rig.idle();
    rig.central.discoverServices(rig.watch.device(), nullptr);
    rig.idle();
    std::optional<BleResult<bool>> got;
    rig.central.setNotifyValue(rig.watch.notifyCharacteristic(), true, [&](BleResult<bool> r) { got = r; });
    rig.env.loop().advance(20s);
    // With the 25 s delay nothing may have arrived after 20 s; the further 5 s reach the moment
    // exactly.
    if (c.delay > Duration::zero()) {
      EXPECT_FALSE(got);
      rig.env.loop().advance(5s);
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value, c.value);
    EXPECT_EQ(got->error ? std::optional<std::string>(got->error->text) : std::nullopt, c.error);
    EXPECT_EQ(rig.watch.isNotifying(kNotifyCharacteristicUuid), c.value.value_or(false));
  }

  // Without notifications the watch's answers are lost.
  Rig rig;
  rig.watch.setNotifyAnswer(NotifyAnswer::refuse);
  EXPECT_FALSE(rig.link());
  rig.write = rig.watch.writeCharacteristic();
  int received = 0;
  // link() gave up before it began to listen for values, so the test listens itself to prove that
  // nothing arrives. The request still reaches the watch, and its one reply is counted as dropped.
  ScopedBleSubscription s = rig.central.listenValue(rig.watch.notifyCharacteristic(),
                                                    [&](const BleBytes&) { ++received; });
  rig.send(1, 0, 1, {});
  rig.idle();
  EXPECT_EQ(rig.watch.requests().size(), 1u);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(rig.watch.droppedNotifications(), 1u);
}

TEST(SimulatedWatch, DiscoveryFaults) {
  Rig rig;
  rig.central.connect(rig.watch.device(), nullptr);
  rig.idle();
  std::optional<BleResult<std::vector<BleService>>> got;
  auto discover = [&]() {
    // Clears the previous answer, so that a check cannot pass on the result of an earlier
    // discovery.
    got.reset();
    rig.central.discoverServices(rig.watch.device(), [&](BleResult<std::vector<BleService>> r) { got = r; });
  };
  rig.watch.setDiscoveryAnswer(DiscoveryAnswer::error);
  discover();
  rig.idle();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->error->text, std::string(ble_texts::kDiscoveryFailed));
  rig.watch.setDiscoveryAnswer(DiscoveryAnswer::empty);
  discover();
  rig.idle();
  ASSERT_TRUE(got && got->ok());
  EXPECT_TRUE(got->value->empty());
  rig.watch.setDiscoveryAnswer(DiscoveryAnswer::normal, 25s);
  discover();
  rig.env.loop().advance(20s);
  EXPECT_FALSE(got);
  // The link falls 20 s into a discovery that takes 25 s. The pending call must still end, with
  // the not-connected error and not with services; whether at once or when the 25 s are over is
  // left open.
  rig.watch.dropLink();
  rig.env.loop().advance(5s);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->error->text, std::string(ble_texts::kNotConnected));
}

TEST(SimulatedWatch, HeartRateFromStrapAndFromWatch) {
  Rig rig;
  SimulatedHeartRateStrap strap(rig.central);
  strap.setHeartRate(300);
  rig.central.connect(strap.device(), nullptr);
  rig.idle();
  std::optional<std::vector<BleService>> services;
  rig.central.discoverServices(strap.device(), [&](BleResult<std::vector<BleService>> r) { services = *r.value; });
  rig.idle();
  ASSERT_TRUE(services);
  ASSERT_EQ(services->size(), 1u);
  EXPECT_NE((*services)[0].uuid.find("180d"), std::string::npos);
  const BleCharacteristic hr = (*services)[0].characteristics.at(0);
  EXPECT_NE(hr.uuid.find("2a37"), std::string::npos);
  std::vector<BleBytes> values;
  ScopedBleSubscription s = rig.central.listenValue(hr, [&](const BleBytes& v) { values.push_back(v); });
  rig.central.setNotifyValue(hr, true, nullptr);
  rig.env.loop().advance(3s);
  ASSERT_EQ(values.size(), 3u);
  // Bit 0 of the first byte tells that the rate takes 16 bits, low byte first: 300 is 0x012C, sent
  // as 2C 01. A rate of 72 fits one byte, so below the flag is 0.
  EXPECT_EQ(values[0], (BleBytes{0x01, 0x2C, 0x01}));
  strap.setHeartRate(72);
  rig.env.loop().advance(1s);
  EXPECT_EQ(values.back(), (BleBytes{0x00, 72}));
  rig.central.setNotifyValue(hr, false, nullptr);
  rig.env.loop().advance(5s);
  // Three values in the first 3 s and one in the next; after notifications are turned off, 5 more
  // seconds add none.
  EXPECT_EQ(values.size(), 4u);

  WatchOptions o;
  o.identifier = "WATCH-HR";
  o.heartRateService = true;
  SimulatedWatch watch(rig.central, o);
  ASSERT_EQ(watch.services().size(), 2u);
  EXPECT_EQ(watch.services()[0].uuid, kCommandServiceUuid);
  EXPECT_EQ(watch.services()[1].uuid, kHeartRateServiceUuid);
  EXPECT_EQ(watch.advertisingConfig().serviceUuids.size(), 2u);
  // The second service must not confuse link(), which searches for "0002" only inside the 00000ff0
  // service; the heart rate characteristic 00002a37 contains those digits too.
  Rig other(o);
  ASSERT_TRUE(other.link());
  EXPECT_EQ(other.services.size(), 2u);
}

}  // namespace
}  // namespace pelko::sim
