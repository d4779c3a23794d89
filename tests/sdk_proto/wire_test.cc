// The facade's wire form: what its messages encode to, what bytes decode to
// and how they are written back, and how the facade's types and the logic's
// read each other's bytes (they agree by field number and wire type only).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>

#include "sdk/proto/message_api.h"
#include "tests/sdk_proto/message_printer.h"
#include "tests/sdk_proto/revision.h"

namespace {

namespace sdk = pelko::sdk;
namespace pb = pelko::pb;
using sdk::Bytes;
using namespace sdk_proto_test;

// Reads two hex digits per byte and skips spaces between them, so "08 1E" gives the bytes 0x08 and
// 0x1E. An empty text gives no bytes, which is how the tables below say that nothing is written.
// std::stoi throws when a pair does not start with a hex digit, so keep the literals to digits and
// spaces.
Bytes hex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Goes by the iterators and not by a terminator, so zero bytes inside a serialised message are
// kept.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes logicBytes(const gp::Message& m) { return bytesOf(m.SerializeAsString()); }

// A failed decode is recorded with the hex text and an empty message is returned, so the rest of
// the calling test still runs and may report further failures.
template <class M>
M decoded(const std::string& text) {
  auto m = sdk::decode<M>(hex(text));
  EXPECT_TRUE(m.has_value()) << text;
  return m.value_or(M());
}

// ------------------------------------------------------------ encoding

struct EncodeCase {
  // Printed when the case fails; it is the one thing that tells the table rows apart in the
  // output.
  const char* name;
  // Type-erased so that rows for different message types fit in one array. Nothing is built until
  // the loop calls it.
  std::function<Bytes()> encode;
  const char* expected;
};

// The message type has to be named at the call, while the type of the filling lambda is deduced.
// The returned function holds its own copy of the lambda and starts from a new message on each
// call.
template <class M, class Fill>
std::function<Bytes()> built(Fill fill) {
  return [fill] {
    M m;
    fill(m);
    return sdk::encode(m);
  };
}

TEST(SdkWire, BuiltMessagesEncodeAsDeclared) {
  // A key is the field number shifted left by three, plus the wire type: 0 for a varint, 2 for a
  // length-prefixed value. Field 16 gives 16 * 8 = 128, which no longer fits in seven bits and
  // becomes 80 01. The value 300 is 2 * 128 + 44, so its low group goes first as AC and the rest
  // follows as 02.
  const EncodeCase cases[] = {
      {"switch with one item",
       built<sdk::protocol_message_notify_switch>([](auto& m) {
         // Operate is 08 02 and the switch 10 01. The item has key 1A (field 3, length-prefixed)
         // and length 2, and holds just 08 01 for SMS: ALLOW is the zero value of its enum and is
         // left out.
         m.set_operate(sdk::SET);
         m.set_notify_switch(true);
         auto* item = m.add_items();
         item->set_reminder_type(sdk::SMS);
         item->set_notify_flag(sdk::ALLOW);
       }),
       "08 02 10 01 1A 02 08 01"},
      {"notify data: only the content, empty contact not written",
       built<sdk::protocol_message_notify_data>([](auto& m) { m.set_msg_content("hi"); }), "32 02 68 69"},
      {"function table: present empty entry",
       built<sdk::protocol_function_table>([](auto& m) { m.mutable_disturb(); }), "0A 00"},
      {"function table: reading an absent entry writes nothing",
       built<sdk::protocol_function_table>([](auto& m) { (void)m.water_remind().is_support(); }), ""},
      {"gesture request", built<sdk::protocol_gesture_operate>([](auto& m) {
         // This row and the next expect the same four bytes from two different types, since a
         // type's name is not part of the wire form.
         m.set_operate(sdk::INQUIRE);
         m.set_switch_flag(true);
       }),
       "08 01 10 01"},
      {"gesture reply, same fields", built<sdk::protocol_gesture_inquire_reply>([](auto& m) {
         m.set_operate(sdk::INQUIRE);
         m.set_switch_flag(true);
       }),
       "08 01 10 01"},
      {"log start is the default", built<sdk::protocol_log_tran_operate>([](auto& m) { m.set_log_operate(sdk::LOG_START); }), ""},
      {"log end", built<sdk::protocol_log_tran_operate>([](auto& m) { m.set_log_operate(sdk::LOG_END); }), "08 01"},
      {"sensor transfer", built<sdk::protocol_sensor_rawdata_tran_operate>([](auto& m) {
         // The last key is 60, which is 12 * 8, so sar_data is field 12. The fields between 2 and
         // 12 are unset and leave no trace.
         m.set_operate(sdk::SET);
         m.set_sensor_operate(sdk::OFF_LINE_TRAN_START);
         m.set_sar_data(true);
       }),
       "08 02 10 02 60 01"},
      {"field 16 takes a two-byte key",
       built<sdk::protocol_sensor_rawdata_tran_inquire_reply>([](auto& m) { m.set_motion_recognition_version(1); }),
       "80 01 01"},
      {"a two-byte varint", built<sdk::protocol_sensor_rawdata_tran_inquire_reply>([](auto& m) { m.set_hr_version(300); }),
       "10 AC 02"},
      {"menstrual: present empty period settings",
       built<sdk::protocol_menstruation_operate>([](auto& m) { m.mutable_period_set(); }), "12 00"},
      {"menstrual: two empty records", built<sdk::protocol_menstruation_operate>([](auto& m) {
         // Both entries are expected, each as key and zero length. List entries are written even
         // when empty, because their number is part of the content.
         m.add_record();
         m.add_record();
       }),
       "1A 00 1A 00"},
      {"schedule: verb and mode at their defaults", built<sdk::protocol_schedule_operate>([](auto& m) {
         // INSERT and ALLOW are both zero and so not written, although they were set. What remains
         // is 18 01, field 3 with the value 1.
         m.set_operate(sdk::INSERT);
         m.set_notify_flag(sdk::ALLOW);
         m.set_item_num(1);
       }),
       "18 01"},
      {"schedule: with an empty entry", built<sdk::protocol_schedule_operate>([](auto& m) {
         // Calling mutable_schedule_item is enough to make the entry present, which adds 22 00:
         // field 4 with length zero.
         m.set_item_num(1);
         m.mutable_schedule_item();
       }),
       "18 01 22 00"},
      {"standing: verb and empty settings", built<sdk::protocol_standing_remind_operate>([](auto& m) {
         m.set_operate(sdk::SET);
         m.mutable_standing_remind();
       }),
       "08 02 12 00"},
      {"exercise support flag", built<sdk::protocol_exercise_func_support_reply>([](auto& m) { m.set_tolbrin_run(true); }),
       "08 01"},
      {"unrecognised enum number is written as it is",
       built<sdk::protocol_message_notify_switch_item>([](auto& m) {
         // 30 is 1E in hex and has no listed name in the facade's enum. The field holds the number
         // all the same.
         m.set_reminder_type(sdk::enumFromRaw<sdk::message_remind_type>(30));
       }),
       "08 1E"},
      {"negative enum number: ten-byte varint",
       built<sdk::protocol_message_notify_switch_item>([](auto& m) {
         // Enum numbers are sign-extended to 64 bits before they are written. Sixty-four one bits
         // split into nine full groups of seven, each FF with its continuation bit, and a last
         // single bit, 01.
         m.set_reminder_type(sdk::enumFromRaw<sdk::message_remind_type>(-1));
       }),
       "08 FF FF FF FF FF FF FF FF FF 01"},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
  for (const EncodeCase& c : cases) {
    EXPECT_EQ(c.encode(), hex(c.expected)) << c.name;
  }
}

// Every revised and facade-only type: a new message writes nothing, and
// nothing decodes to a message equal to a new one.
TEST(SdkWire, NewMessagesOfTheRevisedAndOwnTypesAreEmpty) {
  // The two sets are joined in a copy, so a name that stands in both would be checked once.
  std::set<std::string> names = kRevisedMessages;
  names.insert(kFacadeOnlyMessages.begin(), kFacadeOnlyMessages.end());
  for (const std::string& name : names) {
    // The types are looked up by name, which lets one loop serve them all. A name that is not
    // linked in gives null, and the ASSERT then ends the test before the pointer is used.
    const gp::Descriptor* d = gp::DescriptorPool::generated_pool()->FindMessageTypeByName("pelko.sdk." + name);
    ASSERT_NE(d, nullptr) << name;
    // New() hands over ownership, hence the unique_ptr. The prototype itself belongs to the
    // factory and must not be changed or deleted.
    std::unique_ptr<gp::Message> fresh(gp::MessageFactory::generated_factory()->GetPrototype(d)->New());
    EXPECT_EQ(fresh->ByteSizeLong(), 0u) << name;
    std::unique_ptr<gp::Message> parsed(fresh->New());
    // An empty input is a valid message with no fields set, so decoding has to succeed and not
    // report missing data.
    ASSERT_TRUE(sdk::message_api_detail::decodeInto(*parsed, Bytes{})) << name;
    EXPECT_EQ(sdk::message_api_detail::wireBytes(*parsed), "") << name;
    EXPECT_EQ(sdk::message_api_detail::unknownFields(*parsed), "") << name;
  }
  // The loop above works through reflection; these two lines go through the typed decode. It
  // returns an optional, so a failed decode would compare unequal to the new message.
  EXPECT_EQ(sdk::decode<sdk::protocol_function_table>(Bytes{}), sdk::protocol_function_table());
  EXPECT_EQ(sdk::decode<sdk::protocol_menstruation_operate>(Bytes{}), sdk::protocol_menstruation_operate());
}

// ------------------------------------------------------------ decoding

TEST(SdkWire, BytesDecodeAndAreWrittenBackUnchanged) {
  {
    // The last pair, 20 01, is field 4, which the facade's type does not declare. It has to
    // survive in the unknown fields, key included, and come back when the message is encoded.
    auto m = decoded<sdk::protocol_message_notify_switch_inquire_reply>("08 01 10 01 20 01");
    EXPECT_EQ(m.operate(), sdk::INQUIRE);
    EXPECT_TRUE(m.notify_switch());
    EXPECT_EQ(m.items_size(), 0);
    EXPECT_EQ(sdk::unknownFields(m), std::string("\x20\x01", 2));
    EXPECT_EQ(sdk::encode(m), hex("08 01 10 01 20 01"));
  }
  {
    // This type declares neither field 1 nor field 14 (key 70 is 14 * 8), so all four bytes end up
    // in the unknown fields.
    auto a = decoded<sdk::protocol_message_notify_func_support_reply>("08 01 70 01");
    EXPECT_EQ(sdk::unknownFields(a), std::string("\x08\x01\x70\x01", 4));
    EXPECT_EQ(sdk::encode(a), hex("08 01 70 01"));
    // The two messages differ in their unknown fields alone, so this shows that equality takes
    // those into account.
    EXPECT_NE(a, decoded<sdk::protocol_message_notify_func_support_reply>("08 01"));
  }
  {
    // An unlisted number stays in the enum field itself and does not move to the unknown fields.
    // That is why the decoded item equals one built with enumFromRaw further down.
    auto item = decoded<sdk::protocol_message_notify_switch_item>("08 1E");
    EXPECT_FALSE(sdk::isRecognized(item.reminder_type()));
    EXPECT_FALSE(sdk::message_remind_type_IsValid(item.reminder_type()));
    EXPECT_EQ(sdk::rawValue(item.reminder_type()), 30);
    EXPECT_EQ(sdk::encode(item), hex("08 1E"));
    sdk::protocol_message_notify_switch_item made;
    made.set_reminder_type(sdk::enumFromRaw<sdk::message_remind_type>(30));
    EXPECT_EQ(item, made);
  }
  {
    // The same rule for an enum at the top level of a message: 7 is kept and written back, and
    // isRecognized is what tells it from a listed value.
    auto log = decoded<sdk::protocol_log_tran_operate>("08 07");
    EXPECT_EQ(sdk::rawValue(log.log_operate()), 7);
    EXPECT_FALSE(sdk::isRecognized(log.log_operate()));
    EXPECT_EQ(sdk::encode(log), hex("08 07"));
  }
  {
    // A zero-length entry still counts as present. An absent entry and a present empty one are
    // therefore different contents, and callers must ask has_ to tell them apart.
    auto table = decoded<sdk::protocol_function_table>("0A 00");
    EXPECT_TRUE(table.has_disturb());
    EXPECT_FALSE(table.has_water_remind());
    // The logic's entry 17 comes before entry 16 here; it is kept and written
    // after the declared fields.
    auto later = decoded<sdk::protocol_function_table>("8A 01 00 82 01 00");
    // The keys are two-byte varints: 82 01 is 130, or 16 * 8 + 2, and 8A 01 is 138, or 17 * 8 + 2.
    EXPECT_TRUE(later.has_offline_gnss());
    // The length is given because the text ends in a zero byte; without it the string would stop
    // after two bytes.
    EXPECT_EQ(sdk::unknownFields(later), std::string("\x8A\x01\x00", 3));
    EXPECT_EQ(sdk::encode(later), hex("82 01 00 8A 01 00"));
  }
  {
    auto menstrual = decoded<sdk::protocol_menstruation_operate>("12 00");
    EXPECT_TRUE(menstrual.has_period_set());
  }
  {
    // Later occurrences: a scalar replaces, a sub-message merges, a list is
    // read packed and unpacked alike.
    auto standing = decoded<sdk::protocol_standing_remind_operate>("08 01 08 02 12 02 08 01 12 02 18 07");
    // Operate arrives as 1 and then as 2, and the later one wins. The settings arrive twice, first
    // with 08 01 and then with 18 07. Merging keeps both the switch and the hour, where replacing
    // would lose the switch.
    EXPECT_EQ(standing.operate(), sdk::SET);
    EXPECT_TRUE(standing.standing_remind().switch_flag());
    EXPECT_EQ(standing.standing_remind().start_hour(), 7u);
    auto packed = decoded<sdk::protocol_standing_remind_set>("3A 02 01 00");
    auto unpacked = decoded<sdk::protocol_standing_remind_set>("38 01 38 00");
    // The first form has key 3A (field 7, length-prefixed) and both values in one block; the
    // second repeats key 38 (field 7, varint) before each value. Encoding settles on the packed
    // form whichever was read, so unpacked input is not written back byte for byte.
    EXPECT_EQ(packed, unpacked);
    EXPECT_EQ(sdk::encode(unpacked), hex("3A 02 01 00"));
  }
}

// ------------------------------------------------------------ logic <-> facade

// Bytes that the logic's own types write, read by the facade's types and
// written back byte for byte.
TEST(SdkWire, LogicBytesReadByTheFacade) {
  {
    // In this and most blocks below the logic's bytes are first asserted against a literal, and
    // the same literal is then decoded. This ties the facade's input to what the logic really
    // writes. Here 48 is 9 * 8, field 9.
    pb::health::protocol_health_get_data_size_inquire_reply logic;
    logic.set_hrv_support(true);
    ASSERT_EQ(logicBytes(logic), hex("48 01"));
    auto facade = decoded<sdk::protocol_health_get_data_size_inquire_reply>("48 01");
    EXPECT_TRUE(facade.gps_support());  // the same number, another name
    EXPECT_EQ(sdk::encode(facade), hex("48 01"));
  }
  {
    pb::language::protocol_language_inquire_reply logic;
    // Both sides use field 8 (40 is 8 * 8) and differ just in how the field is spelled.
    logic.set_janpanese_support(true);
    ASSERT_EQ(logicBytes(logic), hex("40 01"));
    auto facade = decoded<sdk::protocol_language_inquire_reply>("40 01");
    EXPECT_TRUE(facade.japanese_support());
    EXPECT_EQ(sdk::encode(facade), hex("40 01"));
  }
  {
    pb::message::protocol_message_notify_switch_inquire_reply logic;
    logic.set_operate(pb::time::INQUIRE);
    logic.set_notify_switch(true);
    // This is the field 4 that the facade's type lacks, so it passes through as unknown bytes
    // between two known fields' worth of content.
    logic.set_access_details_direct_switch(true);
    ASSERT_EQ(logicBytes(logic), hex("08 01 10 01 20 01"));
    auto facade = decoded<sdk::protocol_message_notify_switch_inquire_reply>("08 01 10 01 20 01");
    EXPECT_EQ(sdk::encode(facade), hex("08 01 10 01 20 01"));
  }
  {
    pb::table::protocol_function_table logic;
    // The entry for hrv has key 92 01, which is 146 or 18 * 8 + 2, and a length of 4. The facade
    // does not declare it, so the whole entry is carried along unread.
    logic.mutable_disturb();
    logic.mutable_hrv()->set_is_support(true);
    logic.mutable_hrv()->set_cmd_id(5);
    ASSERT_EQ(logicBytes(logic), hex("0A 00 92 01 04 08 01 10 05"));
    auto facade = decoded<sdk::protocol_function_table>("0A 00 92 01 04 08 01 10 05");
    EXPECT_TRUE(facade.has_disturb());
    EXPECT_EQ(sdk::unknownFields(facade), std::string("\x92\x01\x04\x08\x01\x10\x05", 7));
    EXPECT_EQ(sdk::encode(facade), hex("0A 00 92 01 04 08 01 10 05"));
  }
  {
    pb::message::protocol_message_notify_func_support_reply logic;
    logic.set_sms(true);
    logic.set_remind_type_max(true);
    ASSERT_EQ(logicBytes(logic), hex("08 01 90 02 01"));
    auto facade = decoded<sdk::protocol_message_notify_func_support_reply>("08 01 90 02 01");
    // Five bytes are the whole message: 08 01, then the key 90 02 with its value 01. That key is 2
    // * 128 + 16 = 272, or 34 * 8, so field 34.
    EXPECT_EQ(sdk::unknownFields(facade).size(), 5u);
    EXPECT_EQ(sdk::encode(facade), hex("08 01 90 02 01"));
  }
  {
    pb::message::protocol_message_notify_switch_item logic;
    // Google_Maps is 30 in the logic's enum, a number the facade's enum does not list. It can be
    // read back there only through rawValue.
    logic.set_remind_type(pb::message::Google_Maps);
    ASSERT_EQ(logicBytes(logic), hex("08 1E"));
    auto facade = decoded<sdk::protocol_message_notify_switch_item>("08 1E");
    EXPECT_EQ(sdk::rawValue(facade.reminder_type()), 30);
    EXPECT_EQ(sdk::encode(facade), hex("08 1E"));
  }
  {
    pb::healthhead::protocol_health_sync_head logic;
    // Number 7 has a different name on each side, SYNC_HRV here and SYNC_GPS in the facade. Code
    // that passes such values across must go by the number.
    logic.set_sync_type(pb::healthhead::SYNC_HRV);
    ASSERT_EQ(logicBytes(logic), hex("10 07"));
    auto facade = decoded<sdk::protocol_health_sync_head>("10 07");
    EXPECT_EQ(facade.sync_type(), sdk::SYNC_GPS);
    EXPECT_EQ(sdk::encode(facade), hex("10 07"));
  }
  {
    // A device name that is no valid UTF-8: the facade keeps the bytes (a text
    // field would refuse the whole reply) and writes them back.
    pb::deviceinfo::protocol_device_info logic;
    logic.set_device_id(7);
    logic.set_gps_soc_name(std::string("soc\xff\xfe", 5));
    // The expected bytes are taken from the logic instead of a literal, so the facade is called
    // through decode directly and not through the hex helper.
    const Bytes wire = logicBytes(logic);
    auto facade = sdk::decode<sdk::protocol_device_info>(wire);
    // An ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(facade.has_value());
    EXPECT_EQ(facade->gps_soc_name(), std::string("soc\xff\xfe", 5));
    EXPECT_EQ(facade->device_id(), 7u);
    EXPECT_EQ(sdk::encode(*facade), wire);
  }
}

// Bytes that the facade writes, read by the logic's types.
TEST(SdkWire, FacadeBytesReadByTheLogic) {
  {
    sdk::protocol_message_notify_switch facade;
    facade.set_operate(sdk::SET);
    facade.set_notify_switch(true);
    // The item's flag is not set, so the item carries its type alone.
    facade.add_items()->set_reminder_type(sdk::WhatsApp_Business);
    pb::message::protocol_message_notify_switch logic;
    ASSERT_TRUE(logic.ParseFromString(sdk::message_api_detail::wireBytes(facade)));
    EXPECT_EQ(logic.operate(), pb::time::SET);
    EXPECT_TRUE(logic.notify_switch());
    ASSERT_EQ(logic.items_size(), 1);
    EXPECT_EQ(logic.items(0).remind_type(), pb::message::WhatsApp_Business);
    // The facade has no such field to write, and the logic can tell that from a value of false
    // because it tracks presence here.
    EXPECT_FALSE(logic.has_access_details_direct_switch());
  }
  {
    sdk::protocol_message_notify_data facade;
    facade.set_os_platform(sdk::IOS_NOTIFY);
    // Voralne and the logic's Tarnowel share one number, which is what makes the check below hold.
    facade.set_reminder_type(sdk::Voralne);
    facade.set_contact_text("Ann");
    pb::message::protocol_message_notify_data logic;
    ASSERT_TRUE(logic.ParseFromString(sdk::message_api_detail::wireBytes(facade)));
    EXPECT_EQ(logic.os_platform(), pb::message::IOS);
    EXPECT_EQ(logic.remind_type(), pb::message::Tarnowel);
    EXPECT_EQ(logic.contact_text(), "Ann");
    // Text that was not set is left out of the bytes, so the logic sees it as absent and not as an
    // empty string.
    EXPECT_FALSE(logic.has_msg_content());
  }
  {
    sdk::protocol_device_batt_info facade;
    facade.set_mode(sdk::ECO_MODE);
    pb::deviceinfo::protocol_device_batt_info logic;
    ASSERT_TRUE(logic.ParseFromString(sdk::message_api_detail::wireBytes(facade)));
    EXPECT_EQ(logic.mode(), pb::deviceinfo::ECO_MODE);
  }
  {
    sdk::protocol_health_get_data_size_inquire_reply facade;
    // The reverse of the first block in the test above: gps_support is written as field 9 and the
    // logic reads it as hrv_support.
    facade.set_gps_support(true);
    pb::health::protocol_health_get_data_size_inquire_reply logic;
    ASSERT_TRUE(logic.ParseFromString(sdk::message_api_detail::wireBytes(facade)));
    EXPECT_TRUE(logic.hrv_support());
  }
}

// Random contents for a message of either set, by reflection: every field at
// a value that is not its default, enums at a listed value, lists of 0 to 3.
class Filler {
 public:
  // The same seed gives the same sequence of numbers, so a failure can be repeated from the seed
  // in its trace.
  explicit Filler(uint32_t seed) : rng_(seed) {}

  // Walks the declared fields in order and leaves out about one in four. Sub-messages come back
  // here with depth + 1. Messages at depths 0 to 3 are filled and those below stay empty, which
  // also ends the recursion for a type that contains itself.
  void fill(gp::Message& m, int depth) {
    const gp::Descriptor* d = m.GetDescriptor();
    const gp::Reflection* r = m.GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
      const gp::FieldDescriptor* f = d->field(i);
      if (pick(4) == 0) continue;  // leave some fields unset
      if (f->is_repeated()) {
        // Gives 0 to 3 entries, so a chosen list can still end up empty.
        int n = pick(4);
        for (int k = 0; k < n; ++k) add(m, r, f, depth);
      } else {
        set(m, r, f, depth);
      }
    }
  }

 private:
  // Returns 0 to n - 1, so n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // Starts at 1, because a zero would be the default and could be lost on the way without being
  // noticed.
  uint32_t number() { return std::uniform_int_distribution<uint32_t>(1, 0xFFFFFFFFu)(rng_); }
  // One to six lower-case letters. Plain ASCII is valid both in text fields and in byte fields,
  // which share CPPTYPE_STRING.
  std::string text() {
    std::string s(static_cast<size_t>(1 + pick(6)), 'a');
    for (char& c : s) c = static_cast<char>('a' + pick(26));
    return s;
  }
  // Skips the first listed value, which is the default. With three values the index is 1 or 2; an
  // enum with a single value leaves no choice but index 0.
  const gp::EnumValueDescriptor* value(const gp::FieldDescriptor* f) {
    const gp::EnumDescriptor* e = f->enum_type();
    return e->value(e->value_count() > 1 ? 1 + pick(e->value_count() - 1) : 0);
  }

  void set(gp::Message& m, const gp::Reflection* r, const gp::FieldDescriptor* f, int depth) {
    switch (f->cpp_type()) {
      case gp::FieldDescriptor::CPPTYPE_UINT32: r->SetUInt32(&m, f, number()); break;
      // Numbers above 0x7FFFFFFF turn negative in the cast, so both signs are tried. The low bit
      // keeps the result from being zero.
      case gp::FieldDescriptor::CPPTYPE_INT32: r->SetInt32(&m, f, static_cast<int32_t>(number()) | 1); break;
      case gp::FieldDescriptor::CPPTYPE_BOOL: r->SetBool(&m, f, true); break;
      case gp::FieldDescriptor::CPPTYPE_STRING: r->SetString(&m, f, text()); break;
      case gp::FieldDescriptor::CPPTYPE_ENUM: r->SetEnum(&m, f, value(f)); break;
      case gp::FieldDescriptor::CPPTYPE_MESSAGE: {
        gp::Message* sub = r->MutableMessage(&m, f);
        // At the depth limit the sub-message has already been created by MutableMessage, so it is
        // present but empty.
        if (depth < 3) fill(*sub, depth + 1);
        break;
      }
      // A field of a further kind, such as a 64-bit number, fails the test here instead of being
      // skipped; it needs a case in this switch and in add.
      default: ADD_FAILURE() << "unexpected type " << f->full_name();
    }
  }

  void add(gp::Message& m, const gp::Reflection* r, const gp::FieldDescriptor* f, int depth) {
    switch (f->cpp_type()) {
      case gp::FieldDescriptor::CPPTYPE_UINT32: r->AddUInt32(&m, f, number()); break;
      case gp::FieldDescriptor::CPPTYPE_INT32: r->AddInt32(&m, f, static_cast<int32_t>(number())); break;
      // List entries may be false, since a list writes its default values too.
      case gp::FieldDescriptor::CPPTYPE_BOOL: r->AddBool(&m, f, pick(2) == 0); break;
      case gp::FieldDescriptor::CPPTYPE_STRING: r->AddString(&m, f, text()); break;
      case gp::FieldDescriptor::CPPTYPE_ENUM: r->AddEnum(&m, f, value(f)); break;
      case gp::FieldDescriptor::CPPTYPE_MESSAGE: {
        gp::Message* sub = r->AddMessage(&m, f);
        if (depth < 3) fill(*sub, depth + 1);
        break;
      }
      default: ADD_FAILURE() << "unexpected type " << f->full_name();
    }
  }

  // Moves on with each draw and is shared by all types filled under one seed. Adding a field or a
  // type therefore changes the contents of those filled after it.
  std::mt19937 rng_;
};

// Every unchanged type: the logic's message, read by the facade and written
// again, reads back in the logic with every field as it was.
TEST(SdkWire, SeededRoundTripOfEveryUnchangedTypeThroughTheFacade) {
  // Gathers the logic's top-level message types, less those that the facade lacks or has changed.
  std::vector<const gp::Descriptor*> logicTypes;
  for (const std::string& stem : logicFiles()) {
    const gp::FileDescriptor* file = logicFile(stem);
    ASSERT_NE(file, nullptr);
    for (int i = 0; i < file->message_type_count(); ++i) {
      const std::string& name = file->message_type(i)->name();
      if (!kAbsentMessages.count(name) && !kRevisedMessages.count(name)) logicTypes.push_back(file->message_type(i));
    }
  }
  // Guards the selection: a type added, dropped or moved to another set shows up here, and an
  // empty list could not pass unnoticed.
  ASSERT_EQ(logicTypes.size(), 86u);
  gp::MessageFactory* factory = gp::MessageFactory::generated_factory();
  // Compares field by field, so the facade is free to write the fields in another order than the
  // logic.
  gp::util::MessageDifferencer differ;
  differ.set_message_field_comparison(gp::util::MessageDifferencer::EQUIVALENT);  // unset = default
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    Filler filler(seed);
    for (const gp::Descriptor* d : logicTypes) {
      // Adds the type and the seed to failures inside this scope, which is what is needed to
      // repeat one.
      SCOPED_TRACE(d->name() + " seed " + std::to_string(seed));
      std::unique_ptr<gp::Message> logic(factory->GetPrototype(d)->New());
      filler.fill(*logic, 0);
      const std::string wire = logic->SerializeAsString();

      // The facade's counterpart is found by the same simple name in its own package, so an
      // unchanged type must keep its name.
      const gp::Descriptor* fd = gp::DescriptorPool::generated_pool()->FindMessageTypeByName("pelko.sdk." + d->name());
      ASSERT_NE(fd, nullptr);
      std::unique_ptr<gp::Message> facade(factory->GetPrototype(fd)->New());
      const Bytes bytes = bytesOf(wire);
      ASSERT_TRUE(sdk::message_api_detail::decodeInto(*facade, bytes));
      // The round trip alone would not show a field that the facade lacks, because unknown bytes
      // are written back as well. This check shows that the facade declares each number that the
      // logic wrote.
      EXPECT_EQ(sdk::message_api_detail::unknownFields(*facade), "");

      std::unique_ptr<gp::Message> back(logic->New());
      ASSERT_TRUE(back->ParseFromString(sdk::message_api_detail::wireBytes(*facade)));
      std::string report;
      // Has to come before Compare, which fills the string as it runs. It is set again on each
      // pass because report lives for one pass only.
      differ.ReportDifferencesToString(&report);
      EXPECT_TRUE(differ.Compare(*logic, *back)) << report;
    }
  }
}

}  // namespace
