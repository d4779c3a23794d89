/*
 * Drives parsingData with complete frames and checks the outcome it returns together with the head
 * and reply it hands to its callback. Helpers build the frames: frameOf adds head and trailer,
 * while syncPayload and hrStream write health-sync data by hand. The fixture's parse() clears the
 * stored result, runs the parser and records the callback, so a test reads got right after the
 * call. The rule behind most tests is that a successful parse calls back once and a failed one not
 * at all. A bound engine supplies the sequence counter, the day log and the console.
 */
#include "logic/link/pelko_parsiong.h"

#include <gtest/gtest.h>

#include "logic/link/link_globals.h"
#include "platform/engine_env.h"
#include "proto/binding.pb.h"
#include "proto/deviceinfo.pb.h"
#include "proto/health.pb.h"
#include "proto/sport.pb.h"
#include "tests/support/day_log_reader.h"

namespace pelko {
namespace {

Bytes wire(const google::protobuf::Message& m) {
  std::string s;
  m.SerializeToString(&s);
  return Bytes(s.begin(), s.end());
}

// A frame as the dispatcher hands it over: head (length = payload + 11),
// payload and, unless left out, the two final bytes.
Bytes frameOf(CmdId id, const Bytes& payload, bool trailer = true, CodeType code = CodeType::code0) {
  HeadModel h(id);
  // The length counts head and payload but not the two final bytes. An empty payload therefore
  // gives length 11 in a frame of 13 bytes.
  h.length = static_cast<std::int64_t>(payload.size()) + 11;
  h.codeType = code;
  // Encoding draws a sequence number from the bound engine, so this helper needs a bound runtime
  // and advances the counter on each call.
  Bytes f = h.modelToUint8List();
  f.insert(f.end(), payload.begin(), payload.end());
  if (trailer) f.insert(f.end(), {0x00, 0x00});
  return f;
}

// Writes protobuf's base-128 form, seven bits per byte with the low group first and the top bit
// set on all but the last. 300 becomes ac 02, and 0 still yields one byte.
void varint(Bytes& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

// A health-sync data frame payload: L, the head message, the record stream.
// The head message is written by hand so that it can carry sync types the
// schema does not list.
Bytes syncPayload(int syncType, const Bytes& stream) {
  Bytes h = {0x08, 0x00, 0x10};  // syncOperate START_SYNC, then syncType
  varint(h, static_cast<std::uint64_t>(syncType));
  h.push_back(0x20);  // dataSize
  varint(h, stream.size());
  Bytes p;
  p.reserve(2 + h.size() + stream.size());
  // L takes two bytes, low byte first, and does not count itself. For sync type 0 and a 40-byte
  // stream the message is 08 00 10 00 20 28, so L is 6 and the payload starts with 06 00.
  p.push_back(static_cast<std::uint8_t>(h.size() & 0xff));
  p.push_back(static_cast<std::uint8_t>(h.size() >> 8));
  for (std::uint8_t b : h) p.push_back(b);
  for (std::uint8_t b : stream) p.push_back(b);
  return p;
}

// One record with key 2 (heart-rate samples) whose value fills `total` bytes
// of stream (at least 6).
Bytes hrStream(std::size_t total) {
  // Six bytes go to the record's key and length. A total of 40 leaves 34 value bytes, 60 to 93. A
  // total below 6 would wrap around, and since only the low length byte is written, the value must
  // stay under 256 bytes.
  const std::size_t len = total - 6;
  Bytes s = {0x02, 0x00, static_cast<std::uint8_t>(len), 0, 0, 0};
  for (std::size_t i = 0; i < len; ++i) s.push_back(static_cast<std::uint8_t>(60 + i));
  return s;
}

class ParserTest : public ::testing::Test {
 protected:
  struct Got {
    int calls = 0;
    HeadModel head;
    ParsedReply reply;
  };

  ParseOutcome parse(const Bytes& frame) {
    // Clearing first means that calls counts this parse only, and that a failed parse cannot show
    // the reply of an earlier one.
    got = Got{};
    return parsingData(frame, [this](HeadModel h, ParsedReply r) {
      ++got.calls;
      got.head = h;
      got.reply = std::move(r);
    });
  }

  EngineEnv env;
  Runtime::Bind bind{&env.runtime()};
  Got got;
};

TEST_F(ParserTest, ThirteenByteReplyGivesHeadAndNull) {
  auto out = parse(frameOf(CmdId::alarm, {}, true, CodeType::code2));
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(got.calls, 1);
  EXPECT_EQ(got.head.cmdId, CmdId::alarm);
  EXPECT_EQ(got.head.codeType, CodeType::code2);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(got.reply));
}

TEST_F(ParserTest, CommandsWithoutAReplyTypeGiveNullButTheirHead) {
  for (CmdId id : {CmdId::music, CmdId::system, CmdId::callState, CmdId::sensor, CmdId::log,
                   CmdId::callReminder, CmdId::sportHeartRate}) {
    // The payload is well-formed protobuf, two small varint fields, so the null reply comes from
    // the command and not from bad data.
    auto out = parse(frameOf(id, {0x08, 0x01, 0x10, 0x02}));
    ASSERT_TRUE(out.ok) << toString(id);
    EXPECT_EQ(got.calls, 1);
    EXPECT_EQ(got.head.cmdId, id);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(got.reply)) << toString(id);
  }
}

TEST_F(ParserTest, SchemaRepliesByCommandId) {
  pb::sport::protocol_exercise_sporting_param_sort_inquire_reply param;
  param.set_operate(pb::time::INQUIRE);
  for (CmdId id : {CmdId::sportType, CmdId::sportSub}) {
    ASSERT_TRUE(parse(frameOf(id, wire(param))).ok);
    EXPECT_NE(replyMessage<pb::sport::protocol_exercise_sporting_param_sort_inquire_reply>(got.reply), nullptr)
        << toString(id);
  }
  // The same bytes now yield another message type: the command id picks the schema, not the
  // content.
  ASSERT_TRUE(parse(frameOf(CmdId::sportSort, wire(param))).ok);
  EXPECT_NE(replyMessage<pb::sport::protocol_exercise_sport_mode_sort_inquire_reply>(got.reply), nullptr);
}

TEST_F(ParserTest, HealthReplyFollowsItsVerb) {
  pb::health::protocol_health_get_data_size_set_reply set;
  // The operate field selects the reply type. INVALID matches neither verb, so the reply is null
  // although the parse succeeds and total_size was sent.
  set.set_operate(pb::time::INVALID);
  set.set_total_size(10);
  ASSERT_TRUE(parse(frameOf(CmdId::health, wire(set))).ok);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(got.reply));

  set.set_operate(pb::time::SET);
  ASSERT_TRUE(parse(frameOf(CmdId::health, wire(set))).ok);
  const auto* s = replyMessage<pb::health::protocol_health_get_data_size_set_reply>(got.reply);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->total_size(), 10u);

  pb::health::protocol_health_get_data_size_inquire_reply inquire;
  inquire.set_operate(pb::time::INQUIRE);
  inquire.set_sleep_support(true);
  ASSERT_TRUE(parse(frameOf(CmdId::health, wire(inquire))).ok);
  const auto* q = replyMessage<pb::health::protocol_health_get_data_size_inquire_reply>(got.reply);
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(q->sleep_support());
}

TEST_F(ParserTest, DeviceReplyBecomesADeviceModel) {
  pb::deviceinfo::protocol_device_info info;
  info.set_device_id(77);
  info.set_mac_addr(std::string("\x01\x02\x03\x04\x05\x06", 6));
  ASSERT_TRUE(parse(frameOf(CmdId::device, wire(info))).ok);
  const auto* m = replyModel<DeviceModel>(got.reply);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->deviceId, 77);
  EXPECT_EQ(m->macAddress, "06:05:04:03:02:01");
  EXPECT_NE(testing::dayLogContent(env).find("DeviceModel{deviceId: 77, "), std::string::npos);
}

TEST_F(ParserTest, BindingReplyIsLoggedWithoutItsCodes) {
  pb::binding::protocol_bind_reply reply;
  reply.set_bind_flag(pb::binding::BIND_FLAG_SUCCESS);
  reply.set_competent_data("[1,2,3]");
  reply.set_pairing_code("483920");
  ASSERT_TRUE(parse(frameOf(CmdId::binding, wire(reply))).ok);
  const auto* r = replyMessage<pb::binding::protocol_bind_reply>(got.reply);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->pairing_code(), "483920");  // the caller still gets the codes
  // The pairing code and the competent data must stay out of the day log, while the bind flag is
  // still printed there. A change to the logging has to keep both halves.
  const std::string log = testing::dayLogContent(env);
  EXPECT_EQ(log.find("483920"), std::string::npos) << log;
  EXPECT_EQ(log.find("[1,2,3]"), std::string::npos) << log;
  EXPECT_NE(log.find("bind_flag: BIND_FLAG_SUCCESS"), std::string::npos) << log;
}

TEST_F(ParserTest, InvalidPayloadIsAnErrorAndSkipsTheCallback) {
  // Field 1 as a length-delimited value that runs past the end.
  auto out = parse(frameOf(CmdId::monitor, {0x0a, 0x20, 0x01}));
  EXPECT_FALSE(out.ok);
  EXPECT_FALSE(out.error.empty());
  EXPECT_EQ(got.calls, 0);
  // The top bit of 0xff says that the tag goes on, but the payload ends there.
  out = parse(frameOf(CmdId::user, {0xff}));
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(got.calls, 0);
}

TEST_F(ParserTest, HealthSyncRecordStreams) {
  struct Case {
    const char* name;
    int syncType;
    std::size_t streamSize;
    bool expectModel;
  };
  // A stream needs at least 11 bytes to give a model; at 10 the parse still succeeds, with a null
  // reply. Types without a parser and types the schema does not list end the same way.
  const Case cases[] = {
      {"stream of 10 bytes", 0, 10, false},
      {"stream of 11 bytes", 0, 11, true},
      {"heart rate, 40 bytes", 0, 40, true},
      {"swimming has no parser", 6, 40, false},
      {"sync type outside the schema", 50, 40, false},
  };
  for (const Case& c : cases) {
    const Bytes payload = syncPayload(c.syncType, hrStream(c.streamSize));
    // The two final bytes must make no difference, since the length in the head already says where
    // the data ends.
    for (bool trailer : {true, false}) {
      auto out = parse(frameOf(CmdId::healthSync, payload, trailer));
      ASSERT_TRUE(out.ok) << c.name << ": " << out.error;
      ASSERT_EQ(got.calls, 1);
      const auto* records = replyModel<HealthRecordParse>(got.reply);
      EXPECT_EQ(records != nullptr, c.expectModel) << c.name;
      if (records && c.syncType == 0) {
        const auto* hr = std::get_if<HeartRateDataModel>(records->model.get());
        ASSERT_NE(hr, nullptr) << c.name;
        // The size is that of the record stream alone, without L, the head message or the frame
        // head.
        EXPECT_EQ(records->size, c.streamSize);
        if (c.streamSize == 40) {
          ASSERT_EQ(hr->data.size(), 1u);
        }
      }
    }
  }
  bool sawConsole = false;
  // The console collects lines from all the cases above, so one match anywhere is enough.
  for (const auto& line : env.memoryConsole()->lines()) sawConsole |= line == "listRateData40";
  EXPECT_TRUE(sawConsole);
}

TEST_F(ParserTest, HealthSyncWithZeroLengthHeadGivesNull) {
  // L is 0, so there is no head message to read. The three bytes after it do not turn this into an
  // error.
  ASSERT_TRUE(parse(frameOf(CmdId::healthSync, {0x00, 0x00, 0x01, 0x02, 0x03})).ok);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(got.reply));
}

TEST_F(ParserTest, HostileAndTruncatedFramesNeverCrash) {
  const Bytes good = frameOf(CmdId::healthSync, syncPayload(0, hrStream(40)));
  // Every truncation of a good frame: an error or a parse, never a read past the end.
  for (std::size_t n = 0; n < good.size(); ++n) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    auto out = parse(cut);
    if (n < 11) {
      EXPECT_FALSE(out.ok) << n;
    }
    EXPECT_EQ(got.calls, out.ok ? 1 : 0) << n;
  }
  struct Case {
    const char* name;
    Bytes frame;
  };
  // L reads as 65535 while only four bytes follow it.
  Bytes lPastEnd = frameOf(CmdId::healthSync, {0xff, 0xff, 0x08, 0x00, 0x10, 0x00});
  Bytes hugeLength = good;
  hugeLength[6] = hugeLength[7] = hugeLength[8] = hugeLength[9] = 0xff;  // H = 2^32 - 1
  // A length of 12 covers the 11-byte head and a single payload byte, although L and the head
  // message take eight.
  Bytes shortLength = good;
  shortLength[6] = 12;  // H ends inside the head message
  shortLength[7] = shortLength[8] = shortLength[9] = 0;
  const Case cases[] = {
      {"L past the frame", lPastEnd},
      {"frame length past the frame", hugeLength},
      {"frame length before the stream", shortLength},
  };
  for (const Case& c : cases) {
    auto out = parse(c.frame);
    EXPECT_FALSE(out.ok) << c.name;
    EXPECT_EQ(got.calls, 0) << c.name;
  }
}

}  // namespace
}  // namespace pelko
