// The facade's message and enum values as a host uses them: names, unknown
// fields, copies, equality and hashing, enum numbers, and decoding that fails
// cleanly on bytes that are no wire form.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "proto/message.pb.h"
#include "sdk/proto/deviceinfo.pb.h"
#include "sdk/proto/gesture.pb.h"
#include "sdk/proto/healthhead.pb.h"
#include "sdk/proto/language.pb.h"
#include "sdk/proto/log.pb.h"
#include "sdk/proto/message.pb.h"
#include "sdk/proto/message_api.h"
#include "tests/sdk_proto/message_printer.h"
#include "sdk/proto/sensor.pb.h"
#include "sdk/proto/standing.pb.h"
#include "sdk/proto/table.pb.h"
#include "sdk/proto/time.pb.h"

namespace {

namespace sdk = pelko::sdk;
using sdk::Bytes;

// The concepts must admit the facade's types and turn away the logic's, although both are
// generated protobuf types and partly share their bare names.
static_assert(pelko_sdk_detail::SdkMessage<sdk::protocol_function_table>);
static_assert(!pelko_sdk_detail::SdkMessage<pelko::pb::message::protocol_message_notify_switch>);
static_assert(pelko_sdk_detail::SdkEnum<sdk::sync_type>);
static_assert(!pelko_sdk_detail::SdkEnum<pelko::pb::message::notify_type>);

// Takes ints so that hex literals need no casts at the call sites; a value above 0xFF would lose
// its upper bits. An empty list gives empty bytes.
Bytes raw(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

template <class M>
size_t hashOf(const M& m) {
  return std::hash<M>()(m);
}

// The name can be asked for by type or from a value, and carries no package in either case.
TEST(SdkMessageApi, NamesAreTheBareSchemaNames) {
  EXPECT_EQ(sdk::protoMessageName<sdk::protocol_gesture_operate>(), "protocol_gesture_operate");
  sdk::protocol_language_inquire_reply reply;
  EXPECT_EQ(sdk::protoMessageName(reply), "protocol_language_inquire_reply");
}

// ------------------------------------------------------------ enums

TEST(SdkMessageApi, EnumNumbersAndNamedCases) {
  EXPECT_EQ(sdk::enumFromRaw<sdk::sync_type>(7), sdk::SYNC_GPS);
  EXPECT_EQ(sdk::enumFromRaw<sdk::Batt_mode>(0), sdk::INVALID_MODE);
  EXPECT_EQ(sdk::sync_type(), sdk::SYNC_HEART_RATE);  // the default is the value numbered 0

  // Each row concerns a different enum type, so the typed calls are made while the table is built,
  // and only their plain results are kept for the loop.
  struct Unlisted {
    const char* name;
    int32_t number;
    bool recognised;
    int32_t carried;
  };
  // Most rows sit just outside a listed range: sync_type ends at 11, message_remind_type at 23 and
  // sensor_operate_type at 3. INT32_MAX and INT32_MIN matter because protobuf's generated open
  // enums have sentinel constants with those numbers, which must not pass as listed values.
  const Unlisted unlisted[] = {
      {"sync_type 12", 12, sdk::isRecognized(sdk::enumFromRaw<sdk::sync_type>(12)),
       sdk::rawValue(sdk::enumFromRaw<sdk::sync_type>(12))},
      {"message_remind_type -1", -1, sdk::isRecognized(sdk::enumFromRaw<sdk::message_remind_type>(-1)),
       sdk::rawValue(sdk::enumFromRaw<sdk::message_remind_type>(-1))},
      {"message_remind_type 24", 24, sdk::message_remind_type_IsValid(24),
       sdk::rawValue(sdk::enumFromRaw<sdk::message_remind_type>(24))},
      {"sensor_operate_type 4", 4, sdk::isRecognized(sdk::enumFromRaw<sdk::sensor_operate_type>(4)),
       sdk::rawValue(sdk::enumFromRaw<sdk::sensor_operate_type>(4))},
      {"interval_division_mode -1", -1, sdk::isRecognized(sdk::enumFromRaw<sdk::interval_division_mode>(-1)),
       sdk::rawValue(sdk::enumFromRaw<sdk::interval_division_mode>(-1))},
      {"operate_type INT32_MAX", INT32_MAX, sdk::isRecognized(sdk::enumFromRaw<sdk::operate_type>(INT32_MAX)),
       sdk::rawValue(sdk::enumFromRaw<sdk::operate_type>(INT32_MAX))},
      {"operate_type INT32_MIN", INT32_MIN, sdk::isRecognized(sdk::enumFromRaw<sdk::operate_type>(INT32_MIN)),
       sdk::rawValue(sdk::enumFromRaw<sdk::operate_type>(INT32_MIN))},
  };
  for (const Unlisted& u : unlisted) {
    EXPECT_FALSE(u.recognised) << u.name;
    EXPECT_EQ(u.carried, u.number) << u.name;
  }

  const std::vector<sdk::sync_type> sync = sdk::allCases<sdk::sync_type>();
  // Twelve means that the generated sentinel constants are not among the cases. It has to stop the
  // test, as sync[7] is read below.
  ASSERT_EQ(sync.size(), 12u);
  for (size_t i = 0; i < sync.size(); ++i) EXPECT_EQ(sdk::rawValue(sync[i]), static_cast<int32_t>(i));
  EXPECT_EQ(sync[7], sdk::SYNC_GPS);
  EXPECT_EQ(sdk::allCases<sdk::message_remind_type>().size(), 24u);
  EXPECT_EQ(sdk::allCases<sdk::message_remind_type>().back(), sdk::WhatsApp_Business);
  // The schema calls this value NULL; the generated constant has an underscore added because NULL
  // is a macro.
  EXPECT_EQ(sdk::allCases<sdk::message_remind_type>().front(), sdk::NULL_);
  EXPECT_EQ(sdk::allCases<sdk::Batt_mode>(), (std::vector{sdk::INVALID_MODE, sdk::NORMAL_MODE, sdk::ECO_MODE}));
  EXPECT_EQ(sdk::allCases<sdk::notify_os_platform>(), (std::vector{sdk::ANDROID_NOTIFY, sdk::IOS_NOTIFY}));
  EXPECT_EQ(sdk::allCases<sdk::log_operate_type>(), (std::vector{sdk::LOG_START, sdk::LOG_END}));
  EXPECT_EQ(sdk::allCases<sdk::sensor_operate_type>().size(), 4u);
  EXPECT_EQ(sdk::allCases<sdk::interval_division_mode>(),
            (std::vector{sdk::MAXIMUM_MODE, sdk::RESERVE_MODE}));
}

// 3 is a listed number and serves as the ordinary case, while the others are not listed. Negative
// numbers are sign-extended on the wire and take a ten-byte varint, so they must come back with
// their sign.
TEST(SdkMessageApi, UnlistedEnumNumbersAreKeptAndWrittenBack) {
  for (int32_t n : {3, 24, 1000, INT32_MAX, -1, INT32_MIN}) {
    sdk::protocol_message_notify_switch_item item;
    item.set_reminder_type(sdk::enumFromRaw<sdk::message_remind_type>(n));
    auto back = sdk::decode<sdk::protocol_message_notify_switch_item>(sdk::encode(item));
    ASSERT_TRUE(back.has_value()) << n;
    EXPECT_EQ(sdk::rawValue(back->reminder_type()), n);
    EXPECT_EQ(*back, item) << n;
  }
}

// ------------------------------------------------------------ values

TEST(SdkMessageApi, CopiesAreIndependent) {
  sdk::protocol_function_table first;
  sdk::protocol_function_table copy = first;
  // Creates the sub-message in the copy alone; were the storage shared, first would report it as
  // present too.
  copy.mutable_disturb()->set_cmd_id(3);
  EXPECT_FALSE(first.has_disturb());
  EXPECT_TRUE(copy.has_disturb());

  sdk::protocol_message_notify_switch a;
  a.add_items()->set_reminder_type(sdk::SMS);
  // 0x20 is the key of field 4 as a varint. The message declares fields 1 to 3, so the pair is
  // kept as unknown.
  ASSERT_TRUE(sdk::setUnknownFields(a, raw({0x20, 0x01})));
  sdk::protocol_message_notify_switch b = a;
  b.mutable_items(0)->set_reminder_type(sdk::QQ);
  // Empty bytes remove b's unknown fields, and a must still have its own.
  ASSERT_TRUE(sdk::setUnknownFields(b, raw({})));
  EXPECT_EQ(a.items(0).reminder_type(), sdk::SMS);
  EXPECT_EQ(sdk::unknownFields(a), std::string("\x20\x01", 2));

  // Assignment is tried apart from copy construction, and this time the source is the one changed
  // afterwards.
  sdk::protocol_message_notify_switch assigned;
  assigned = a;
  a.clear_items();
  EXPECT_EQ(assigned.items_size(), 1);
  EXPECT_EQ(sdk::unknownFields(assigned), std::string("\x20\x01", 2));
}

// Two messages are equal when they would be written alike, and equal messages must hash alike. The
// cases cover presence, unknown fields and the two list encodings.
TEST(SdkMessageApi, EqualityAndHashFollowTheWireForm) {
  const sdk::protocol_function_table fresh;
  sdk::protocol_function_table empty;
  (void)empty.water_remind();  // reading an absent entry does not make it present
  EXPECT_FALSE(empty.has_water_remind());
  EXPECT_EQ(empty, fresh);

  sdk::protocol_function_table present;
  present.mutable_disturb();  // present, every inner field at its default
  // A present but empty sub-message is still written, as 0A 00, so it differs from one that is
  // absent.
  EXPECT_NE(present, fresh);
  EXPECT_NE(hashOf(present), hashOf(fresh));

  // 0x0A is field 1, length-delimited, and 0x00 its length: disturb is present with nothing in it.
  auto decoded = sdk::decode<sdk::protocol_function_table>(raw({0x0A, 0x00}));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, present);
  EXPECT_EQ(hashOf(*decoded), hashOf(present));

  // Unknown bytes count.
  auto withUnknown = sdk::decode<sdk::protocol_gesture_operate>(raw({0x08, 0x01, 0x20, 0x01}));
  auto without = sdk::decode<sdk::protocol_gesture_operate>(raw({0x08, 0x01}));
  ASSERT_TRUE(withUnknown && without);
  EXPECT_NE(*withUnknown, *without);
  EXPECT_NE(hashOf(*withUnknown), hashOf(*without));
  sdk::protocol_gesture_operate built;
  built.set_operate(sdk::INQUIRE);
  // The same unknown field attached by hand must give the same value as one that arrived by
  // decoding; 0x20 is field 4, and the message ends at field 2.
  ASSERT_TRUE(sdk::setUnknownFields(built, raw({0x20, 0x01})));
  EXPECT_EQ(built, *withUnknown);
  EXPECT_EQ(hashOf(built), hashOf(*withUnknown));

  // A list read unpacked equals the one written packed.
  auto packed = sdk::decode<sdk::protocol_standing_remind_set>(raw({0x3A, 0x02, 0x01, 0x00}));
  // 0x3A is field 7 as one block, here of two bytes; 0x38 is field 7 as a single varint, given
  // once per element. Both carry the list 1, 0.
  auto unpacked = sdk::decode<sdk::protocol_standing_remind_set>(raw({0x38, 0x01, 0x38, 0x00}));
  ASSERT_TRUE(packed && unpacked);
  EXPECT_EQ(*packed, *unpacked);
  EXPECT_EQ(hashOf(*packed), hashOf(*unpacked));

  std::unordered_set<sdk::protocol_function_table> set{fresh, present, *decoded};
  // present and *decoded are equal, so the set keeps one of them beside fresh.
  EXPECT_EQ(set.size(), 2u);
}

TEST(SdkMessageApi, UnknownFieldsCanBeReplacedWithWholeFieldsOnly) {
  sdk::protocol_gesture_operate m;
  m.set_switch_flag(true);
  // Two whole fields: 28 05 is field 5 with the varint 5, and 32 01 41 is field 6 with one byte.
  ASSERT_TRUE(sdk::setUnknownFields(m, raw({0x28, 0x05, 0x32, 0x01, 0x41})));
  // The known field comes first (10 01 is switch_flag), then the unknown bytes as given. The
  // operate field is at its default and is not written.
  EXPECT_EQ(sdk::encode(m), raw({0x10, 0x01, 0x28, 0x05, 0x32, 0x01, 0x41}));
  EXPECT_FALSE(sdk::setUnknownFields(m, raw({0x32, 0x05, 0x41})));  // runs past the end
  // The refused call left the earlier unknown fields in place.
  EXPECT_EQ(sdk::unknownFields(m), std::string("\x28\x05\x32\x01\x41", 5));
  ASSERT_TRUE(sdk::setUnknownFields(m, raw({})));
  EXPECT_EQ(sdk::encode(m), raw({0x10, 0x01}));
}

// ------------------------------------------------------------ bad bytes

Bytes nestedGroups(int depth) {
  // 0x2B is 5 << 3 | 3 and 0x2C is 5 << 3 | 4, so a depth of 2 gives 2B 2B 2C 2C. Field 5 of
  // protocol_function_table is a length-delimited message, so a group under that number is taken
  // as unknown.
  Bytes out(static_cast<size_t>(depth), 0x2B);  // start group, field 5
  out.insert(out.end(), static_cast<size_t>(depth), 0x2C);  // end group, field 5
  return out;
}

TEST(SdkMessageApi, BytesThatAreNoWireFormGiveNoMessage) {
  // Each row breaks one rule of the wire format. A varint may have at most ten bytes, and 101
  // groups are one more than protobuf's default recursion limit of 100.
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"length past the end", raw({0x0A, 0x05, 0x08})},
      {"key without a value", raw({0x08})},
      {"varint of eleven bytes", raw({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      {"field number zero", raw({0x00, 0x01})},
      {"group without its end", raw({0x2B, 0x08, 0x01})},
      {"end group without a start", raw({0x2C})},
      {"1000 nested unknown groups", nestedGroups(1000)},
      {"101 nested unknown groups", nestedGroups(101)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(sdk::decode<sdk::protocol_function_table>(c.bytes).has_value()) << c.name;
    sdk::protocol_function_table into;
    // Gives the target some content, so that the comparison with an empty message shows it was
    // cleared.
    into.mutable_gps()->set_cmd_id(9);
    std::string error;
    EXPECT_FALSE(sdk::decodeInto(into, c.bytes, &error)) << c.name;
    EXPECT_EQ(into, sdk::protocol_function_table()) << c.name;  // left cleared
    // The first row has three bytes, so its message ends in "3 bytes are no valid wire form".
    EXPECT_EQ(error, "Could not decode protocol_function_table: " + std::to_string(c.bytes.size()) +
                         " bytes are no valid wire form");
  }
}

TEST(SdkMessageApi, NestingUpToTheLimitDecodesAndIsWrittenBack) {
  const Bytes groups = nestedGroups(100);
  auto m = sdk::decode<sdk::protocol_function_table>(groups);
  ASSERT_TRUE(m.has_value());
  // The groups are kept as unknown fields, so encoding must return the same 200 bytes.
  EXPECT_EQ(sdk::encode(*m), groups);
}

}  // namespace
