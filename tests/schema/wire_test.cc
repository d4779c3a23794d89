// The wire form of the device messages: what a built message encodes to, what
// bytes decode to and how a decoded message is written back, and which bytes
// fail to decode.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "logic/tools/proto_codec.h"
#include "proto/alarm.pb.h"
#include "proto/binding.pb.h"
#include "proto/call.pb.h"
#include "proto/card.pb.h"
#include "proto/contacts.pb.h"
#include "proto/deviceinfo.pb.h"
#include "proto/disturb.pb.h"
#include "proto/findphone.pb.h"
#include "proto/health.pb.h"
#include "proto/healthhead.pb.h"
#include "proto/language.pb.h"
#include "proto/message.pb.h"
#include "proto/monitor.pb.h"
#include "proto/mtu.pb.h"
#include "proto/schedule.pb.h"
#include "proto/screen.pb.h"
#include "proto/sport.pb.h"
#include "proto/system.pb.h"
#include "proto/time.pb.h"
#include "proto/userinfo.pb.h"
#include "proto/watchdial.pb.h"
#include "proto/weather.pb.h"
#include "proto/wordtime.pb.h"

namespace {

namespace gp = google::protobuf;
namespace codec = pelko::proto_codec;
namespace pb = pelko::pb;
using codec::Bytes;

using MessagePtr = std::unique_ptr<gp::Message>;

// Writes two lower-case digits a byte with single spaces between, so 08 1E becomes "08 1e" and
// empty input becomes an empty string. Comparing these strings makes a failed test print readable
// bytes.
std::string hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t c : b) {
    if (!out.empty()) out += ' ';
    // The high four bits pick the first digit and the low four the second: 0x1E gives 1 and then
    // 14, which is e.
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Turns a fill function into a factory. The caller names M and Fill is deduced; each call of the
// result makes a new M, fills it and hands it out as a base pointer. The closure holds its own
// copy of fill because it outlives this call.
template <class M, class Fill>
std::function<MessagePtr()> build(Fill fill) {
  return [fill] {
    auto m = std::make_unique<M>();
    fill(*m);
    return MessagePtr(std::move(m));
  };
}

// In the expected bytes INQUIRE is 1 and SET is 2. The watch-dial messages use an enum of their
// own in which inquiry is 0 and set is 1, so these two constants do not apply there.
constexpr auto INQUIRE = pb::time::INQUIRE;
constexpr auto SET = pb::time::SET;

// ---------------------------------------------------------------- encoding

struct EncodeCase {
  // Put into the trace, so a failure names its case.
  const char* name;
  // A factory instead of a finished message: the vector is filled from an initializer list, which
  // copies its elements, and a unique_ptr member could not be copied.
  std::function<MessagePtr()> make;
  Bytes expected;
};

// The expected bytes are written out by hand from the wire rules: a tag is the field number times
// 8 plus the wire type, and known fields go out in ascending number. A field that was set is
// written even when it holds its default. Qualified names such as time::INVALID find the schema
// namespace, since lookup before :: ignores functions such as the C library's time().
std::vector<EncodeCase> encodeCases() {
  using namespace pb;
  return {
      {"nothing set encodes to nothing", build<alarm::protocol_alarm_operate>([](auto&) {}), {}},
      {"operate INQUIRE alone", build<mtu::protocol_connect_status_operate>([](auto& m) { m.set_operate(INQUIRE); }),
       {0x08, 0x01}},
      {"operate set to INVALID is written",
       build<language::protocol_language_operate>([](auto& m) { m.set_operate(time::INVALID); }), {0x08, 0x00}},
      {"time inquiry", build<time::protocol_device_time_operate>([](auto& m) { m.set_operate(INQUIRE); }),
       {0x08, 0x01}},
      {"restart", build<system::protocol_system_operate>([](auto& m) { m.set_restart(true); }), {0x08, 0x01}},
      {"power off", build<system::protocol_system_operate>([](auto& m) { m.set_power_off(true); }), {0x10, 0x01}},
      {"bool set to false is written", build<system::protocol_system_operate>([](auto& m) { m.set_restart(false); }),
       {0x08, 0x00}},
      {"binding request from iOS writes the default flag",
       build<binding::protocol_bind_operate>([](auto& m) {
         // The request flag has the value 0, but setting it makes it present, so 10 00 appears
         // between the method and the phone type. Without the set call the pair would be missing.
         m.set_bind_method(binding::BIND_NORMAL);
         m.set_bind_flag(binding::BIND_FLAG_REQUEST);
         m.set_bind_phone(binding::IOS);
       }),
       {0x08, 0x01, 0x10, 0x00, 0x18, 0x01}},
      {"packed bool list under field 7",
       build<alarm::protocol_set_alarm_item>([](auto& m) {
         // A packed list is one record: tag 7 * 8 + 2 = 0x3A, a length of 3, then one byte for
         // each bool, false included.
         m.add_repeat(true);
         m.add_repeat(false);
         m.add_repeat(true);
       }),
       {0x3A, 0x03, 0x01, 0x00, 0x01}},
      {"empty packed list is absent", build<alarm::protocol_set_alarm_item>([](auto& m) { m.set_switch_flag(false); }),
       {0x30, 0x00}},
      {"phone clock in UTC+8",
       build<time::protocol_time>([](auto& m) {
         // 1736040615 is 01:30:15 UTC on 5 January 2025, which is 09:30:15 at 480 minutes ahead.
         // That day is a Sunday, here week 7. Varints put the low seven bits first: E9 0F is 105 +
         // 15 * 128 = 2025, and E0 03 is 96 + 3 * 128 = 480.
         m.set_year(2025), m.set_month(1), m.set_day(5), m.set_hour(9), m.set_minute(30), m.set_second(15);
         m.set_week(7), m.set_utc_time(1736040615), m.set_time_zone(480);
       }),
       {0x08, 0xE9, 0x0F, 0x10, 0x01, 0x18, 0x05, 0x20, 0x09, 0x28, 0x1E, 0x30, 0x0F, 0x38, 0x07,
        0x40, 0xA7, 0xC1, 0xE7, 0xBB, 0x06, 0x48, 0xE0, 0x03}},
      {"phone clock in UTC-5",
       build<time::protocol_time>([](auto& m) {
         // The zone goes out as the positive number 1020: FC 07 is 124 + 7 * 128. The world-time
         // item further down differs in that it carries a negative offset as a signed value.
         m.set_utc_time(1736087415);
         m.set_time_zone(1020);
       }),
       {0x40, 0xF7, 0xAE, 0xEA, 0xBB, 0x06, 0x48, 0xFC, 0x07}},
      {"time zone 0 is written", build<time::protocol_time>([](auto& m) { m.set_time_zone(0); }), {0x48, 0x00}},
      {"health size request for heart rate and sleep",
       build<health::protocol_health_get_data_size_operate>([](auto& m) {
         m.set_operate(SET);
         // The items are written in the order they are added, heart rate (0) and then sleep (3).
         // Both fields are set in each item, so each has length 4 even where the type and offset
         // are zero.
         for (auto t : {healthhead::SYNC_HEART_RATE, healthhead::SYNC_SLEEP}) {
           auto* item = m.add_item();
           item->set_type(t);
           item->set_data_offset(0);
         }
       }),
       {0x08, 0x02, 0x12, 0x04, 0x08, 0x00, 0x10, 0x00, 0x12, 0x04, 0x08, 0x03, 0x10, 0x00}},
      {"sync start for heart rate writes three defaults",
       build<healthhead::protocol_health_sync_head>([](auto& m) {
         // All three values are 0, and each still takes its two bytes because it was set.
         m.set_sync_operate(healthhead::START_SYNC);
         m.set_sync_type(healthhead::SYNC_HEART_RATE);
         m.set_data_offset(0);
       }),
       {0x08, 0x00, 0x10, 0x00, 0x18, 0x00}},
      {"sport order ORUN and BMX",
       build<sport::protocol_exercise_sport_mode_sort>([](auto& m) {
         m.set_operate(SET);
         // The count is a field of its own that the caller fills in; adding items does not change
         // it. The items follow as one packed record in which 0x60 is 96, BMX.
         m.set_items_len(2);
         m.add_sport_items(sport::ORUN);
         m.add_sport_items(sport::BMX);
       }),
       {0x08, 0x02, 0x10, 0x02, 0x1A, 0x02, 0x00, 0x60}},
      {"sport order with no items still writes itemsLen 0",
       build<sport::protocol_exercise_sport_mode_sort>([](auto& m) {
         m.set_operate(SET);
         // An empty packed list leaves no record at all, so the explicit 10 00 is what tells the
         // receiver that the list has no items.
         m.set_items_len(0);
       }),
       {0x08, 0x02, 0x10, 0x00}},
      {"sport field request for BMX",
       build<sport::protocol_exercise_sporting_param_sort>([](auto& m) {
         m.set_operate(SET);
         // The setter takes a bare number, so the field in this request is an integer and not the
         // enum. The matching reply, decoded further down, does use the enum and treats numbers
         // outside it differently.
         m.set_sport_type(96);
       }),
       {0x08, 0x02, 0x10, 0x60}},
      {"notification switches without items",
       build<message::protocol_message_notify_switch>([](auto& m) {
         m.set_operate(SET);
         m.set_notify_switch(true);
         // With no item added, the output goes from field 2 straight to field 4; nothing marks the
         // missing list.
         m.set_access_details_direct_switch(false);
       }),
       {0x08, 0x02, 0x10, 0x01, 0x20, 0x00}},
      {"notification switches with an item",
       build<message::protocol_message_notify_switch>([](auto& m) {
         m.set_operate(SET);
         m.set_notify_switch(false);
         // The item is a sub-message of four bytes, type and flag, and lands between fields 2 and
         // 4 under tag 1A.
         auto* item = m.add_items();
         item->set_remind_type(message::SMS);
         item->set_notify_flag(message::SILENT);
         m.set_access_details_direct_switch(false);
       }),
       {0x08, 0x02, 0x10, 0x00, 0x1A, 0x04, 0x08, 0x01, 0x10, 0x01, 0x20, 0x00}},
      {"contacts set without contacts",
       build<contacts::protocol_frequent_contacts_operate>([](auto& m) { m.set_operate(SET); }), {0x08, 0x02}},
      {"call state received",
       build<call::protocol_call_remind_status>([](auto& m) { m.set_status(call::RECEIVED_CALL); }), {0x08, 0x00}},
      {"call state rejected",
       build<call::protocol_call_remind_status>([](auto& m) { m.set_status(call::REJECT_CALL); }), {0x08, 0x01}},
      {"quick cards STEPS then WEATHER",
       build<card::protocol_quick_card_operate>([](auto& m) {
         m.set_operate(SET);
         // Steps is 0x0B and weather is 0. The list keeps the order of the add calls and is not
         // sorted by number.
         m.add_card_type(card::CARD_TYPE_STEPS);
         m.add_card_type(card::CARD_TYPE_WEATHER);
       }),
       {0x08, 0x02, 0x12, 0x02, 0x0B, 0x00}},
      {"find-phone set writes all four fields",
       build<findphone::protocol_find_phone_watch_operate>([](auto& m) {
         m.set_operate(SET);
         // False has to be set explicitly: a switch that is left alone is absent from the bytes,
         // which a receiver can tell from a false one.
         m.set_find_phone_switch(false);
         m.set_find_watch_switch(false);
         m.set_find_watch_flag(true);
       }),
       {0x08, 0x02, 0x10, 0x00, 0x18, 0x00, 0x20, 0x01}},
      {"alarm inquiry",
       build<alarm::protocol_alarm_operate>([](auto& m) {
         m.set_operate(INQUIRE);
         // The zero count is part of the expected inquiry; leaving out this call would shorten it
         // to 08 01.
         m.set_num(0);
       }),
       {0x08, 0x01, 0x10, 0x00}},
      {"do-not-disturb inquiry",
       build<disturb::protocol_disturb_operate>([](auto& m) {
         m.set_operate(INQUIRE);
         m.set_num(0);
         // As with the count, the false value is written and adds 18 00.
         m.set_disturb_on_off(false);
       }),
       {0x08, 0x01, 0x10, 0x00, 0x18, 0x00}},
      {"screen inquiry, 24 bytes",
       build<screen::protocol_screen_brightness_operate>([](auto& m) {
         m.set_operate(INQUIRE);
         m.set_level(0);
         m.set_show_interval(0);
         // The mutable_ call creates the sub-message and marks it as present. Its six fields take
         // two bytes each, hence the length 0x0C; with its tag and length that makes 14, and the
         // five outer fields add 10, for 24 in all.
         auto* night = m.mutable_night_auto_adjust();
         night->set_switch_flag(false);
         night->set_start_hour(0), night->set_start_minute(0), night->set_end_hour(0), night->set_end_minute(0);
         night->set_night_lveel(0);
         m.set_aod_switch_flag(false);
         m.set_raise_wrist_switch_flag(false);
       }),
       {0x08, 0x01, 0x10, 0x00, 0x18, 0x00, 0x22, 0x0C, 0x08, 0x00, 0x10, 0x00, 0x18, 0x00, 0x20, 0x00,
        0x28, 0x00, 0x30, 0x00, 0x28, 0x00, 0x30, 0x00}},
      {"a set but empty sub-message has length 0",
       build<screen::protocol_screen_brightness_operate>([](auto& m) { m.mutable_night_auto_adjust(); }),
       {0x22, 0x00}},
      {"watch-dial inquiry is value 0, written",
       build<watchdial::protocol_watch_dial_plate_operate>(
           [](auto& m) { m.set_operate(watchdial::DIAL_OPERATE_TYPE_INQUIRE); }),
       {0x08, 0x00}},
      {"watch-dial set with two names in order",
       build<watchdial::protocol_watch_dial_plate_operate>([](auto& m) {
         // Set has the value 1 in the watch-dial enum, so these bytes begin with 08 01, which in
         // most other messages here is an inquiry.
         m.set_operate(watchdial::DIAL_OPERATE_TYPE_SET);
         m.add_dial_name("Sky");
         // Strings cannot be packed, so each name gets its own tag and length. The length counts
         // bytes: these two characters take three UTF-8 bytes each, which gives 6.
         m.add_dial_name("表盘");
       }),
       {0x08, 0x01, 0x12, 0x03, 'S', 'k', 'y', 0x12, 0x06, 0xE8, 0xA1, 0xA8, 0xE7, 0x9B, 0x98}},
      {"world-time inquiry", build<wordtime::protocol_world_time_operate>([](auto& m) { m.set_operate(INQUIRE); }),
       {0x08, 0x01}},
      {"weather set with an item without lists",
       build<weather::protocol_weather_operate>([](auto& m) {
         m.set_operate(SET);
         m.set_switch_flag(false);
         // Adding the element already makes it part of the list; of its fields only the month is
         // set, so its length is 2, and its own empty lists add nothing.
         m.add_detail_data_item()->set_month(1);
       }),
       {0x08, 0x02, 0x10, 0x00, 0x1A, 0x02, 0x08, 0x01}},
      {"temperature -5 is a ten-byte varint",
       build<weather::protocol_weather_future_item>([](auto& m) { m.set_max_temp(-5); }),
       {0x10, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"offset -300 is a ten-byte varint",
       build<wordtime::protocol_world_time_item>([](auto& m) { m.set_offest_min(-300); }),
       {0x08, 0xD4, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"offset 330 is two bytes", build<wordtime::protocol_world_time_item>([](auto& m) { m.set_offest_min(330); }),
       {0x08, 0xCA, 0x02}},
      {"a sub-message holding one default field",
       build<userinfo::protocol_user_info_operate>([](auto& m) {
         m.set_operate(INQUIRE);
         // ALLOW is 0 and is the one field set in the sub-message. Field 8 gives the tag 0x40, so
         // the content is 40 00 and the outer length is 2.
         m.mutable_goal_setting()->set_notify_flag(message::ALLOW);
       }),
       {0x08, 0x01, 0x22, 0x02, 0x40, 0x00}},
  };
}

// EXPECT is used instead of ASSERT, so one wrong encoding does not keep the later cases from
// running.
TEST(SchemaWire, Encoding) {
  for (const EncodeCase& c : encodeCases()) {
    SCOPED_TRACE(c.name);
    MessagePtr m = c.make();
    EXPECT_EQ(hex(codec::encode(*m)), hex(c.expected));
  }
}

// ------------------------------------------------- decoding and re-encoding

struct DecodeCase {
  const char* name;
  // Makes an empty message. The test calls it twice per case, once for each decoding, so nothing
  // can carry over from the first.
  std::function<MessagePtr()> make;
  Bytes input;
  Bytes reencoded;  // what the message writes back, e.g. for the host
  // May be null when the bytes alone say enough; the test looks before it calls.
  std::function<void(const gp::Message&)> check;
};

// Adapts a check written for M to the common signature. The cast is to a reference, so it throws
// std::bad_cast if M is not the type the case's factory makes; the two template arguments in a
// case must agree.
template <class M, class Check>
std::function<void(const gp::Message&)> expect(Check check) {
  return [check](const gp::Message& m) { check(dynamic_cast<const M&>(m)); };
}

// The counterpart of build for decoding: the message starts out empty because the input fills it.
template <class M>
std::function<MessagePtr()> type() {
  return [] { return MessagePtr(std::make_unique<M>()); };
}

// Several cases rest on one rule: a number that its enum does not know is kept as an unknown
// field. The getter then reads the default, has_ is false, and the record is written back after
// the known fields. The re-encoded bytes thus often differ in order from the input without losing
// anything. Negative int32 values are sign-extended to 64 bits when written, so a five-byte -5
// comes back as ten bytes.
std::vector<DecodeCase> decodeCases() {
  using namespace pb;
  return {
      {"zero bytes: every field reads its default", type<deviceinfo::protocol_device_info>(), {}, {},
       expect<deviceinfo::protocol_device_info>([](const auto& m) {
         // Reading through an absent sub-message is allowed: the getter returns a shared default
         // instance, and the call does not make the field present.
         EXPECT_FALSE(m.has_batt_info());
         EXPECT_EQ(m.batt_info().batt_level(), 0u);
         EXPECT_EQ(m.batt_info().status(), deviceinfo::NORMAL);
         EXPECT_EQ(m.batt_info().mode(), deviceinfo::INVALID);
         EXPECT_EQ(m.bt_name().bt_name(), "");
         EXPECT_EQ(m.device_id(), 0u);
       })},
      {"battery state and mode beyond their tables, nested",
       type<deviceinfo::protocol_device_info>(),
       {0x5A, 0x06, 0x10, 0x09, 0x18, 0x50, 0x50, 0x07},
       {0x5A, 0x06, 0x18, 0x50, 0x10, 0x09, 0x50, 0x07},
       expect<deviceinfo::protocol_device_info>([](const auto& m) {
         // 5A is field 11 with six bytes inside: status 9, level 0x50 = 80 and mode 7. Only the
         // level is known, so within the sub-message it moves to the front, and the other two keep
         // their order behind it.
         EXPECT_EQ(m.batt_info().batt_level(), 80u);
         EXPECT_FALSE(m.batt_info().has_status());
         EXPECT_EQ(m.batt_info().status(), deviceinfo::NORMAL);
         EXPECT_EQ(m.batt_info().mode(), deviceinfo::INVALID);
       })},
      {"shape and device type beyond their tables go after the known fields",
       type<deviceinfo::protocol_device_info>(),
       {0x38, 0x05, 0x40, 0x02, 0x08, 0x07},
       {0x08, 0x07, 0x38, 0x05, 0x40, 0x02},
       expect<deviceinfo::protocol_device_info>([](const auto& m) {
         EXPECT_EQ(m.device_id(), 7u);
         // Shape arrived as 5 and device type as 2, yet both getters return their defaults. Code
         // that must notice a new value has to ask has_shape() or has_dev_type() first.
         EXPECT_EQ(m.shape(), deviceinfo::SQUARE_SHAPE);
         EXPECT_EQ(m.dev_type(), deviceinfo::WATCH_TYPE);
       })},
      {"mtu answer without a transfer size reads 0", type<mtu::protocol_connect_status_inquire_reply>(),
       {0x08, 0x01, 0x18, 0x01}, {0x08, 0x01, 0x18, 0x01},
       expect<mtu::protocol_connect_status_inquire_reply>([](const auto& m) {
         // Field 2 is missing from the input; the getter gives 0, which looks the same as a size
         // of 0 that was sent.
         EXPECT_EQ(m.get_tran_mtu_size(), 0u);
         EXPECT_TRUE(m.ble_pairing_status());
       })},
      {"language beyond 9 reads LANG_INVALID and comes back as field 2 last",
       type<language::protocol_language_inquire_reply>(),
       {0x08, 0x01, 0x10, 0x0A, 0x18, 0x01},
       {0x08, 0x01, 0x18, 0x01, 0x10, 0x0A},
       expect<language::protocol_language_inquire_reply>([](const auto& m) {
         // 0x0A is 10, one past the highest language. The field counts as not set, although its
         // bytes survive in the message.
         EXPECT_FALSE(m.has_cur_language());
         EXPECT_EQ(m.cur_language(), language::LANG_INVALID);
         EXPECT_TRUE(m.chinese_support());
       })},
      {"user answer without blocks", type<userinfo::protocol_user_info_inquire_reply>(), {0x10, 0x01}, {0x10, 0x01},
       expect<userinfo::protocol_user_info_inquire_reply>([](const auto& m) {
         // In this reply operate is field 2, so the input 10 01 is an inquiry. The blocks are
         // absent, and everything read from them is a default, not a value the device sent.
         EXPECT_EQ(m.operate(), INQUIRE);
         EXPECT_EQ(m.personal_info().height(), 0u);
         EXPECT_EQ(m.personal_info().gender(), userinfo::GENDER_MALE);
         EXPECT_EQ(m.goal_setting().notify_flag(), message::ALLOW);
       })},
      {"monitor type beyond 6 reads HEART_RATE and comes back as field 3 last",
       type<monitor::protocol_health_monitor_inquire_reply>(),
       {0x08, 0x05, 0x10, 0x01, 0x18, 0x07, 0x20, 0x01},
       {0x08, 0x05, 0x10, 0x01, 0x20, 0x01, 0x18, 0x07},
       expect<monitor::protocol_health_monitor_inquire_reply>([](const auto& m) {
         // Type 7 is just past the table, so a caller that trusts the getter alone would take this
         // answer for heart rate.
         EXPECT_EQ(m.health_type(), monitor::HEART_RATE);
         EXPECT_EQ(m.default_mode(), monitor::AUTO);
       })},
      {"sport type 120 in a singular field", type<sport::protocol_exercise_sporting_param_sort_inquire_reply>(),
       {0x08, 0x01, 0x10, 0x78, 0x18, 0x00},
       {0x08, 0x01, 0x18, 0x00, 0x10, 0x78},
       expect<sport::protocol_exercise_sporting_param_sort_inquire_reply>([](const auto& m) {
         // 0x78 is 120. ORUN is also what a real 0 would read as, and has_sport_type() below is
         // what tells them apart.
         EXPECT_EQ(m.sport_type(), sport::ORUN);
         EXPECT_FALSE(m.has_sport_type());
       })},
      {"sport type 120 inside a packed list comes back as a varint record of its own",
       type<sport::protocol_exercise_sport_mode_sort_inquire_reply>(),
       {0x32, 0x03, 0x00, 0x78, 0x05},
       {0x32, 0x02, 0x00, 0x05, 0x30, 0x78},
       expect<sport::protocol_exercise_sport_mode_sort_inquire_reply>([](const auto& m) {
         // The list shrinks from three entries to two, so positions shift: the 5 that came third
         // is now at index 1. The 120 leaves the packed record and is written as 30 78, field 6
         // with the varint wire type.
         ASSERT_EQ(m.sport_items_size(), 2);
         EXPECT_EQ(m.sport_items(0), sport::ORUN);
         EXPECT_EQ(m.sport_items(1), sport::OCYCLE);
       })},
      {"card number outside the table among others",
       type<card::protocol_quick_card_inquire_reply>(),
       {0x22, 0x03, 0x01, 0x63, 0x02},
       {0x22, 0x02, 0x01, 0x02, 0x20, 0x63},
       expect<card::protocol_quick_card_inquire_reply>([](const auto& m) {
         // 0x63 is 99 and stood in the middle; the two known cards close up around it and keep
         // their order.
         ASSERT_EQ(m.card_type_size(), 2);
         EXPECT_EQ(m.card_type(0), card::CARD_TYPE_EXERCISE);
         EXPECT_EQ(m.card_type(1), card::CARD_TYPE_TOOLS);
       })},
      {"packed enum list accepted unpacked", type<card::protocol_quick_card_operate>(),
       {0x08, 0x02, 0x10, 0x0B, 0x10, 0x00},
       {0x08, 0x02, 0x12, 0x02, 0x0B, 0x00},
       expect<card::protocol_quick_card_operate>([](const auto& m) {
         // The parser accepts one record per element for a packed field, but writing uses the
         // packed form, so two 10 records become a single 12 record.
         ASSERT_EQ(m.card_type_size(), 2);
         EXPECT_EQ(m.card_type(0), card::CARD_TYPE_STEPS);
       })},
      {"packed bool list accepted unpacked", type<alarm::protocol_set_alarm_item>(),
       {0x38, 0x01, 0x38, 0x00, 0x38, 0x01},
       {0x3A, 0x03, 0x01, 0x00, 0x01},
       expect<alarm::protocol_set_alarm_item>([](const auto& m) { EXPECT_EQ(m.repeat_size(), 3); })},
      {"packed and unpacked pieces of one list append in order", type<disturb::protocol_set_disturb_item>(),
       {0x32, 0x01, 0x01, 0x30, 0x00, 0x32, 0x02, 0x01, 0x01},
       {0x32, 0x04, 0x01, 0x00, 0x01, 0x01},
       expect<disturb::protocol_set_disturb_item>([](const auto& m) { EXPECT_EQ(m.repeat_size(), 4); })},
      {"remind type and notify flag outside their tables",
       type<message::protocol_message_notify_switch_item>(),
       {0x08, 0x40, 0x10, 0x05},
       {0x08, 0x40, 0x10, 0x05},
       expect<message::protocol_message_notify_switch_item>([](const auto& m) {
         // Both numbers, 64 and 5, are unknown here. With no known field to go first, the records
         // stay in their arrival order and the bytes come back unchanged.
         EXPECT_EQ(m.remind_type(), message::NULL_);
         EXPECT_EQ(m.notify_flag(), message::ALLOW);
       })},
      {"weather type and wind direction outside their tables",
       type<weather::protocol_weather_detail_data_item>(),
       {0x30, 0x30, 0x90, 0x01, 0x10},
       {0x30, 0x30, 0x90, 0x01, 0x10},
       expect<weather::protocol_weather_detail_data_item>([](const auto& m) {
         // 0x30 is 48 for the weather type. 90 01 is the tag 144, field 18, with the value 16 for
         // the direction. The getters show tornado and north, which are merely the defaults of the
         // two enums.
         EXPECT_EQ(m.weather_type(), weather::TORNADO);
         EXPECT_EQ(m.wind_direction(), weather::WEATHER_DIRECTION_N);
       })},
      {"field beyond the schema goes after the known fields",
       type<health::protocol_health_get_data_size_inquire_reply>(),
       {0x70, 0x01, 0x08, 0x01, 0x10, 0x01},
       {0x08, 0x01, 0x10, 0x01, 0x70, 0x01},
       expect<health::protocol_health_get_data_size_inquire_reply>([](const auto& m) {
         // 70 01 is field 14, which this message does not define. It arrived first and is written
         // last, while the known fields around it decode as usual.
         EXPECT_TRUE(m.hear_rate_support());
         EXPECT_FALSE(m.skin_temperature_support());
       })},
      {"unknown fields grouped by number in the order first met",
       type<health::protocol_health_get_data_size_inquire_reply>(),
       {0xA0, 0x01, 0x01, 0xA8, 0x01, 0x02, 0x08, 0x01, 0xA0, 0x01, 0x03},
       {0x08, 0x01, 0xA0, 0x01, 0x01, 0xA0, 0x01, 0x03, 0xA8, 0x01, 0x02}, nullptr},
      {"unknown fields grouped inside a list element too",
       type<alarm::protocol_alarm_inquire_reply>(),
       {0x2A, 0x09, 0xA0, 0x01, 0x01, 0xA8, 0x01, 0x02, 0xA0, 0x01, 0x03},
       {0x2A, 0x09, 0xA0, 0x01, 0x01, 0xA0, 0x01, 0x03, 0xA8, 0x01, 0x02}, nullptr},
      {"unknown records of every wire type are kept",
       type<system::protocol_system_operate>(),
       {0x7A, 0x02, 'A', 'B', 0x85, 0x01, 1, 2, 3, 4, 0x89, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 0x08, 0x01},
       {0x08, 0x01, 0x7A, 0x02, 'A', 'B', 0x85, 0x01, 1, 2, 3, 4, 0x89, 0x01, 1, 2, 3, 4, 5, 6, 7, 8}, nullptr},
      {"a record whose wire type does not fit goes to the unknown fields",
       type<system::protocol_system_operate>(),
       {0x0A, 0x01, 0x01, 0x10, 0x01},
       {0x10, 0x01, 0x0A, 0x01, 0x01},
       expect<system::protocol_system_operate>([](const auto& m) {
         // 0A is field 1 sent as length-delimited, but a bool is a varint. The mismatch is not an
         // error: the record is kept as unknown, and field 2 after it decodes normally.
         EXPECT_FALSE(m.has_restart());
         EXPECT_TRUE(m.power_off());
       })},
      {"a singular field met twice keeps the later value", type<alarm::protocol_alarm_operate>(),
       {0x08, 0x01, 0x10, 0x03, 0x08, 0x02}, {0x08, 0x02, 0x10, 0x03},
       expect<alarm::protocol_alarm_operate>([](const auto& m) { EXPECT_EQ(m.operate(), SET); })},
      {"a sub-message met twice is merged", type<schedule::protocol_schedule_inquire_reply>(),
       {0x2A, 0x08, 0x08, 0x01, 0x18, 0xE8, 0x0F, 0x4A, 0x01, 0x01,
        0x2A, 0x07, 0x18, 0xE9, 0x0F, 0x4A, 0x02, 0x00, 0x01},
       {0x2A, 0x0A, 0x08, 0x01, 0x18, 0xE9, 0x0F, 0x4A, 0x03, 0x01, 0x00, 0x01},
       expect<schedule::protocol_schedule_inquire_reply>([](const auto& m) {
         // Field by field: the id comes from the first piece, the year from the second (2024, then
         // 2025), and the repeat lists of one and two entries are joined to three. The merged
         // length is 2 + 3 + 5 = 10.
         EXPECT_EQ(m.schedule_item().schedule_id(), 1u);
         EXPECT_EQ(m.schedule_item().year(), 2025u);
         EXPECT_EQ(m.schedule_item().repeat_size(), 3);
         EXPECT_EQ(m.operate(), schedule::INSERT);  // absent: value 0
       })},
      {"alarm answer without operate reads INVALID", type<alarm::protocol_alarm_inquire_reply>(), {0x10, 0x04},
       {0x10, 0x04},
       expect<alarm::protocol_alarm_inquire_reply>([](const auto& m) {
         // Here the default of operate is INVALID, so a missing field cannot be mistaken for a
         // command.
         EXPECT_EQ(m.operate(), pb::time::INVALID);
         EXPECT_EQ(m.alarm_support_max(), 4u);
       })},
      {"watch-dial message without operate reads as an inquiry", type<watchdial::protocol_watch_dial_plate_operate>(),
       {0x12, 0x01, 'a'}, {0x12, 0x01, 'a'},
       expect<watchdial::protocol_watch_dial_plate_operate>([](const auto& m) {
         // In this enum the inquiry is the default, so an absent operate and a sent 08 00 give the
         // same operate(); has_operate() is the one way to tell them apart.
         EXPECT_EQ(m.operate(), watchdial::DIAL_OPERATE_TYPE_INQUIRE);
         EXPECT_FALSE(m.has_operate());
       })},
      {"invalid UTF-8 in a text field decodes", type<schedule::protocol_schedule_item>(),
       {0x62, 0x02, 0xFF, 0xFE, 0x6A, 0x01, 0xC3}, {0x62, 0x02, 0xFF, 0xFE, 0x6A, 0x01, 0xC3},
       expect<schedule::protocol_schedule_item>([](const auto& m) {
         // The bytes are neither rejected nor repaired, so code that shows the title must be ready
         // for text that is not valid UTF-8.
         EXPECT_EQ(m.title(), std::string("\xFF\xFE"));
         EXPECT_EQ(m.content(), std::string("\xC3"));
       })},
      {"invalid UTF-8 in an alarm name decodes", type<alarm::protocol_set_alarm_item>(), {0x62, 0x01, 0xFF},
       {0x62, 0x01, 0xFF},
       expect<alarm::protocol_set_alarm_item>([](const auto& m) { EXPECT_EQ(m.name(), std::string("\xFF")); })},
      {"negative int32 from ten bytes", type<weather::protocol_weather_future_item>(),
       {0x10, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       {0x10, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       expect<weather::protocol_weather_future_item>([](const auto& m) { EXPECT_EQ(m.max_temp(), -5); })},
      {"negative int32 from five bytes", type<weather::protocol_weather_future_item>(),
       {0x18, 0xFB, 0xFF, 0xFF, 0xFF, 0x0F},
       {0x18, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       expect<weather::protocol_weather_future_item>([](const auto& m) { EXPECT_EQ(m.min_temp(), -5); })},
  };
}

// Each case makes two rounds. The first checks the values and the bytes written back; the second
// decodes those bytes and must produce them again, which shows that the rewritten order is stable.
TEST(SchemaWire, DecodingAndReencoding) {
  for (const DecodeCase& c : decodeCases()) {
    SCOPED_TRACE(c.name);
    MessagePtr m = c.make();
    // A failed ASSERT leaves the whole test, so the remaining cases do not run; the trace names
    // the case that stopped it.
    ASSERT_TRUE(codec::decodeInto(*m, c.input));
    if (c.check) c.check(*m);
    EXPECT_EQ(hex(codec::encode(*m)), hex(c.reencoded));
    // The same bytes decode again to the same message.
    MessagePtr again = c.make();
    // Encodes the first message again instead of using c.reencoded, so the second round runs on
    // the real output even if the comparison above failed.
    ASSERT_TRUE(codec::decodeInto(*again, codec::encode(*m)));
    EXPECT_EQ(hex(codec::encode(*again)), hex(c.reencoded));
  }
}

// ------------------------------------------------------------------ failures

TEST(SchemaWire, MalformedInputFailsToDecode) {
  struct Case {
    const char* name;
    Bytes input;
  };
  // A varint has at most ten bytes, because 64 bits in groups of seven need ten, so the
  // eleven-byte one fails. 5A 02 promises two bytes of sub-message; 08 FF fills them, but FF says
  // that another byte follows. 0C is field 1 with the end-group type and no group open. 7D is
  // field 15 as fixed32, which needs four bytes but has two, so a record with an unknown number
  // must be complete too.
  const Case cases[] = {
      {"tag without its value", {0x08}},
      {"varint cut short", {0x08, 0x80}},
      {"varint of eleven bytes", {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"length past the end", {0x4A, 0x05, 0x01, 0x02}},
      {"length cut short", {0x4A}},
      {"length past the end of a sub-message", {0x5A, 0x02, 0x08}},
      {"malformed varint inside a sub-message", {0x5A, 0x02, 0x08, 0xFF}},
      {"field tag zero", {0x00, 0x01}},
      {"field number zero, length-delimited", {0x02, 0x00}},
      {"field tag zero after a good record", {0x08, 0x01, 0x00}},
      {"end of a group never started", {0x0C}},
      {"fixed32 cut short", {0x7D, 0x01, 0x02}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pb::deviceinfo::protocol_device_info m;
    // The message starts out with an id, so the check below can see whether a failed decode
    // removes old content. In the case 08 01 00 the id 1 is read before the error, and it must not
    // remain either.
    m.set_device_id(9);
    EXPECT_FALSE(codec::decodeInto(m, c.input));
    EXPECT_FALSE(m.has_device_id());  // left cleared
    // The form that returns an optional has to report the same failure as an empty result.
    EXPECT_FALSE(codec::decode<pb::deviceinfo::protocol_device_info>(c.input).has_value());
  }
}

}  // namespace
