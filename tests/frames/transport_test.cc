/*
 * Tests the way a command travels from message to link. PelkoTransport's seedData fills in the
 * head and cuts head and payload into pieces, requestDevice queues them, and the send queue writes
 * them one after another with retries. FakeLink stands at the far end, recording pieces and times
 * and returning scripted outcomes. The queue, the link globals and the log are reached through
 * shared instances, so the fixture binds a runtime first and detaches its link at the end. The
 * remaining tests cover cutting alone and the redaction of logged frames.
 */
#include "logic/link/pelko_transport.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>

#include "logic/link/frame_log_text.h"
#include "logic/link/link_globals.h"
#include "logic/tools/pelko_file_manage2.h"
#include "platform/engine_env.h"
#include "tests/frames/test_messages.h"

namespace pelko {
namespace {

using testing::makeMessage;
using testing::setBytes;
using testing::setWireSize;

// Each write takes its outcome from results while any are left, then from failAll. The future is
// ready at once, so delays seen between writes come from the queue.
class FakeLink : public CommandWriteLink {
 public:
  explicit FakeLink(EventLoop& loop) : loop_(loop) {}

  bool connected = true;
  bool failAll = false;
  // When false, a disconnection is counted but the link keeps reporting itself as writable, as if
  // the drop had not landed yet.
  bool dropOnDisconnect = true;
  std::deque<bool> results;  // outcomes of the next writes (then true)
  std::vector<Bytes> writes;
  std::vector<TimePoint> times;
  int disconnects = 0;

  bool canWriteCommand() const override { return connected; }
  Future<bool> characteristicToWriteValue(const Bytes& piece) override {
    writes.push_back(piece);
    // Uses the loop's own clock, which lets tests compare intervals exactly.
    times.push_back(loop_.now());
    bool ok = !failAll;
    if (!results.empty()) {
      ok = results.front();
      results.pop_front();
    }
    return Future<bool>::ready(ok);
  }
  void disconnectAfterWriteFailure() override {
    ++disconnects;
    if (dropOnDisconnect) connected = false;
  }

 private:
  EventLoop& loop_;
};

// Members are built before the constructor body, so the runtime is bound when the queue is first
// used. The destructor body runs before members are destroyed, so the queue lets go of link while
// it still exists.
class TransportTest : public ::testing::Test {
 protected:
  TransportTest() { PelkoSendQueue::instance().setWriteLink(&link); }
  ~TransportTest() override { PelkoSendQueue::instance().setWriteLink(nullptr); }

  std::string dayLog() {
    // Lets pending work finish before the file is read. This also runs queued commands, not just
    // log writes.
    env.loop().runUntilIdle();
    std::ifstream in(FileManage2::_getInstance().currentPath());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  EngineEnv env;
  Runtime::Bind bind{&env.runtime()};
  FakeLink link{env.loop()};
};

// Each byte equals its position modulo 256, so a lost or reordered stretch is visible after the
// pieces are joined.
Bytes payloadOf(std::size_t n) {
  Bytes p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(i);
  return p;
}

// Copies the half-open range from..to; both must lie within b, with from not above to.
Bytes slice(const Bytes& b, std::size_t from, std::size_t to) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// With m = 20 the first piece holds 11 head bytes and up to 9 payload bytes. Later pieces carry up
// to 20 payload bytes after a two-byte prefix, so they can be 22 long. A payload of 50 splits into
// 9 + 20 + 20 + 1, giving 20, 22, 22 and 3.
TEST(CutFrame, SegmentationBoundaries) {
  const Bytes head(11, 0xAA);
  const std::uint8_t s = 9;
  struct Case {
    std::size_t payload;
    std::int64_t m;
    std::vector<std::size_t> sizes;  // piece lengths
  };
  const Case cases[] = {
      {0, 20, {13}},          // head + 00 00
      {0, 13, {13}},          // smallest payload size still takes a bare frame
      {7, 20, {18}},          // 7 + 13 <= 20
      {8, 20, {19}},          // head + whole payload, no trailer
      {9, 20, {20}},          // exactly one full piece
      {10, 20, {20, 3}},      // one byte over: end piece c3 s b
      {29, 20, {20, 22}},     // rest is exactly m: middle piece, no end piece
      {30, 20, {20, 22, 3}},  // middle then end
      {49, 20, {20, 22, 22}}, // two exact middles, no end
      {50, 20, {20, 22, 22, 3}},
      {2, 5, {13}},           // m below 13 counts as 13
  };
  for (const Case& c : cases) {
    const Bytes payload = payloadOf(c.payload);
    auto pieces = PelkoTransport::cutFrame(head, payload, c.m, s);
    std::vector<std::size_t> sizes;
    // Collects the payload without heads and prefixes, to show that cutting neither loses nor
    // repeats bytes.
    Bytes joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      sizes.push_back(pieces[i].size());
      if (i == 0) {
        EXPECT_EQ(slice(pieces[0], 0, 11), head);
        joined = concat(joined, slice(pieces[0], 11, pieces[0].size()));
      } else {
        const bool last = i + 1 == pieces.size();
        const bool isEnd = pieces[i][0] == 0xC3;
        EXPECT_TRUE(pieces[i][0] == 0xC2 || isEnd);
        EXPECT_TRUE(!isEnd || last) << "end piece must be last";
        EXPECT_EQ(pieces[i][1], s);
        joined = concat(joined, slice(pieces[i], 2, pieces[i].size()));
      }
    }
    EXPECT_EQ(sizes, c.sizes) << "payload " << c.payload << " m " << c.m;
    // An empty payload is still represented by two zero bytes, which bring the frame to 13.
    const Bytes expected = c.payload == 0 ? Bytes{0, 0} : payload;
    EXPECT_EQ(joined, expected) << "payload " << c.payload;
  }
}

TEST(CutFrame, ThirtyBytePayloadAtTwenty) {
  const Bytes head(11, 0xAA);
  const Bytes p = payloadOf(30);
  auto pieces = PelkoTransport::cutFrame(head, p, 20, 4);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], concat(head, slice(p, 0, 9)));
  EXPECT_EQ(pieces[1], concat(Bytes{0xC2, 4}, slice(p, 9, 29)));
  EXPECT_EQ(pieces[2], concat(Bytes{0xC3, 4}, slice(p, 29, 30)));
}

// Byte 1 is the sequence and byte 6 the length, 0x0b = 11. That length leaves out the two trailing
// zeros, so it is 11 for a frame of 13 bytes.
TEST_F(TransportTest, PayloadLessCommandIsOneThirteenByteFrame) {
  HeadModel head(CmdId::device);
  auto frames = PelkoTransport().seedData(head, nullptr);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], (Bytes{0xc1, 1, 1, 1, 0, 1, 0x0b, 0, 0, 0, 0, 0, 0}));
  // seedData writes length, sequence and type back into the caller's head.
  EXPECT_EQ(head.length, 11);
  EXPECT_EQ(head.sequence, 1);
  EXPECT_EQ(head.cmdType, CmdType::start);
  const std::string log = dayLog();
  EXPECT_NE(log.find("CmdId.device 发送命令：[[c1, 01, 01, 01, 00, 01, 0b, 00, 00, 00, 00, 00, 00]]"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("CmdId.device 发送数据：null"), std::string::npos);
}

// Both messages have 7 bytes and the same command; just the type name differs. The request gives
// 11 + 7 = 18 bytes, while the reply's content is left out and a bare frame results.
TEST_F(TransportTest, OnlyRequestTypesCarryAPayload) {
  auto request = makeMessage("protocol_alarm_operate");
  setWireSize(*request, 7);
  HeadModel h1(CmdId::alarm);
  auto withPayload = PelkoTransport().seedData(h1, request.get());
  ASSERT_EQ(withPayload.size(), 1u);
  EXPECT_EQ(withPayload[0].size(), 18u);
  EXPECT_EQ(h1.length, 18);

  auto reply = makeMessage("protocol_alarm_inquire_reply");
  setWireSize(*reply, 7);
  HeadModel h2(CmdId::alarm);
  auto without = PelkoTransport().seedData(h2, reply.get());
  ASSERT_EQ(without.size(), 1u);
  EXPECT_EQ(without[0].size(), 13u);
  EXPECT_EQ(h2.length, 11);
}

TEST_F(TransportTest, LaterPiecesRepeatTheSequenceAndHeadEndsAtLastType) {
  LinkGlobals::instance().setPayloadSize(20);
  // Starting at 126, the next two commands get 127 and then 0, which shows where the counter
  // wraps.
  LinkGlobals::instance().setSequenceCounter(126);
  auto request = makeMessage("protocol_weather_operate");
  setWireSize(*request, 30);
  HeadModel head(CmdId::weather);
  auto pieces = PelkoTransport().seedData(head, request.get());
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(head.sequence, 127);
  EXPECT_EQ(pieces[0][1], 127);
  EXPECT_EQ(pieces[1][1], 127);
  EXPECT_EQ(pieces[2][1], 127);
  EXPECT_EQ(head.cmdType, CmdType::end);
  EXPECT_EQ(pieces[0][6], 41);  // 30 + 11

  // One byte less fills the last piece exactly, 9 + 20, so the frame finishes on a middle piece
  // and the head keeps that type.
  setWireSize(*request, 29);
  HeadModel next(CmdId::weather);
  pieces = PelkoTransport().seedData(next, request.get());
  EXPECT_EQ(next.sequence, 0);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(next.cmdType, CmdType::middle);
}

TEST_F(TransportTest, CommandsAreWrittenInQueueOrder) {
  LinkGlobals::instance().setPayloadSize(20);
  auto request = makeMessage("protocol_weather_operate");
  setWireSize(*request, 50);
  PelkoTransport t;
  HeadModel a(CmdId::weather);
  auto first = t.seedData(a, request.get());
  HeadModel b(CmdId::device);
  auto second = t.seedData(b, nullptr);
  t.requestDevice(first);
  t.requestDevice(second);
  // The second command arrives while the first is still being written, so it has to wait; its
  // piece must not slip in between the first command's four.
  EXPECT_EQ(PelkoSendQueue::instance().cmdState(), TaskState::inProcess);
  env.loop().runUntilIdle();
  std::vector<Bytes> expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(link.writes, expected);
  EXPECT_EQ(PelkoSendQueue::instance().cmdState(), TaskState::start);
  EXPECT_TRUE(PelkoSendQueue::instance().waitList().empty());
}

TEST_F(TransportTest, FailedWritesAreRetriedTenMillisecondsApart) {
  // Two failures and a success: the same piece is tried at 0, 10 and 20 ms, below the limit that
  // forces a disconnection.
  link.results = {false, false, true};
  HeadModel h(CmdId::time);
  PelkoTransport t;
  const TimePoint t0 = env.loop().now();
  t.requestDevice(t.seedData(h, nullptr));
  env.loop().runUntil([&] { return PelkoSendQueue::instance().cmdState() == TaskState::start; },
                      std::chrono::seconds(1));
  ASSERT_EQ(link.writes.size(), 3u);
  EXPECT_EQ(link.times[0] - t0, Duration::zero());
  EXPECT_EQ(link.times[1] - t0, std::chrono::milliseconds(10));
  EXPECT_EQ(link.times[2] - t0, std::chrono::milliseconds(20));
  EXPECT_EQ(link.disconnects, 0);
}

// Piece 1 succeeds at 0 ms, and piece 2 fails at 0, 10, 20, 30 and 40 ms. The rest of the frame is
// abandoned and the next command goes out at 50 ms, since the link still reports itself as
// writable.
TEST_F(TransportTest, FifthFailureDropsTheWatchAndGivesUpTheRestOfTheFrame) {
  LinkGlobals::instance().setPayloadSize(20);
  link.dropOnDisconnect = false;  // the disconnection lands later: the link still looks up
  // Six outcomes are scripted; the seventh write, the next command, falls back to success.
  link.results = {true, false, false, false, false, false};  // piece 2 fails five times
  auto request = makeMessage("protocol_weather_operate");
  setWireSize(*request, 50);  // four pieces
  PelkoTransport t;
  HeadModel h(CmdId::weather);
  auto pieces = t.seedData(h, request.get());
  ASSERT_EQ(pieces.size(), 4u);
  HeadModel h2(CmdId::device);
  auto next = t.seedData(h2, nullptr);
  const TimePoint t0 = env.loop().now();
  t.requestDevice(pieces);
  t.requestDevice(next);
  env.loop().runUntil([&] { return PelkoSendQueue::instance().cmdState() == TaskState::start; },
                      std::chrono::seconds(1));
  // Piece 1 once, piece 2 five times, pieces 3 and 4 never; then the next command.
  ASSERT_EQ(link.writes.size(), 7u);
  EXPECT_EQ(link.writes[0], pieces[0]);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(link.writes[i], pieces[1]);
  EXPECT_EQ(link.writes[6], next[0]);
  EXPECT_EQ(link.times[5] - t0, std::chrono::milliseconds(40));
  EXPECT_EQ(link.times[6] - t0, std::chrono::milliseconds(50));
  EXPECT_EQ(link.disconnects, 1);
  // The log counts three pieces given up out of four: the one that failed plus the two not yet
  // tried.
  EXPECT_NE(dayLog().find("CmdId.weather 写入失败5次，放弃该帧剩余3包，共4包"), std::string::npos);
}

// Here the disconnection takes effect at once, so after five failed tries of the first command the
// second is removed from the queue without a write.
TEST_F(TransportTest, AfterForcedDisconnectionLaterCommandsAreSkipped) {
  link.failAll = true;
  PelkoTransport t;
  HeadModel h(CmdId::time);
  t.requestDevice(t.seedData(h, nullptr));
  HeadModel h2(CmdId::user);
  t.requestDevice(t.seedData(h2, nullptr));
  env.loop().runUntil([&] { return PelkoSendQueue::instance().cmdState() == TaskState::start; },
                      std::chrono::seconds(1));
  EXPECT_EQ(link.writes.size(), 5u);
  EXPECT_EQ(link.disconnects, 1);
  EXPECT_TRUE(PelkoSendQueue::instance().waitList().empty());
}

TEST_F(TransportTest, CommandWithoutWatchIsDroppedWithoutAWrite) {
  link.connected = false;
  PelkoTransport t;
  HeadModel h(CmdId::time);
  t.requestDevice(t.seedData(h, nullptr));
  // Checked without running the loop: the drop must already have happened when requestDevice
  // returns.
  EXPECT_EQ(PelkoSendQueue::instance().cmdState(), TaskState::start);
  EXPECT_TRUE(PelkoSendQueue::instance().waitList().empty());
  EXPECT_TRUE(link.writes.empty());

  // Having no link at all must behave like a link that is not connected.
  PelkoSendQueue::instance().setWriteLink(nullptr);
  HeadModel h2(CmdId::time);
  t.requestDevice(t.seedData(h2, nullptr));
  EXPECT_TRUE(PelkoSendQueue::instance().waitList().empty());
  env.loop().runUntilIdle();
  EXPECT_TRUE(link.writes.empty());
}

// The payload is 5 + 4 + 3 = 12 bytes, each field adding a tag and a length byte, so the logged
// length is 12 + 11 = 23, or 0x17.
TEST_F(TransportTest, BindingDumpsNeverShowTheCodes) {
  auto request = makeMessage("protocol_bind_operate");
  setBytes(*request, "competent_data", "\x11\x22\x33");
  setBytes(*request, "pairing_code", "\x44\x55");
  setBytes(*request, "data", "\x66");
  HeadModel h(CmdId::binding);
  auto frames = PelkoTransport().seedData(h, request.get());
  const std::string log = dayLog();
  // The payload bytes are hidden, the head stays readable.
  EXPECT_NE(log.find("CmdId.binding 发送命令：[[c1, 01, 01, 01, 00, 05, 17, 00, 00, 00, 00, **"),
            std::string::npos)
      << log;
  // Looks for the code in both forms it could take: hex in the frame dump and, below, protobuf's
  // octal escape, where 0x11 becomes \021.
  EXPECT_EQ(log.find("11, 22"), std::string::npos);
  EXPECT_EQ(log.find("\\021"), std::string::npos);
  EXPECT_NE(log.find("competent_data: <redacted>"), std::string::npos) << log;
  EXPECT_NE(log.find("pairing_code: <redacted>"), std::string::npos);
  // Redaction goes by field name, so data stays readable; its byte 0x66 prints as f.
  EXPECT_NE(log.find("data: \"f\""), std::string::npos);
}

// Later pieces carry a two-byte prefix instead of the 11-byte head, so hiding must begin at the
// third byte.
TEST(FrameLogText, RedactsLaterPiecesAfterTheirTwoBytes) {
  const Bytes middle = {0xC2, 0x07, 0x11, 0x22};
  EXPECT_EQ(frameLogText(middle, true), "[c2, 07, **, **]");
  EXPECT_EQ(frameLogText(middle, false), "[c2, 07, 11, 22]");
  EXPECT_EQ(messageText(nullptr), "null");
}

}  // namespace
}  // namespace pelko
