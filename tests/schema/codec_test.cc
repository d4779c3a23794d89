// The helpers around the generated types: names, the redacted text form, enum
// look-up, checked integer setting, unknown-field regrouping in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include "logic/tools/proto_codec.h"
#include "proto/alarm.pb.h"
#include "proto/binding.pb.h"
#include "proto/language.pb.h"
#include "proto/sport.pb.h"
#include "proto/time.pb.h"
#include "proto/wordtime.pb.h"

namespace {

namespace gp = google::protobuf;
namespace codec = pelko::proto_codec;
namespace pb = pelko::pb;

// The four bytes are field 1 = 1 and field 2 = 0. A zero that arrives on the wire still counts as
// present, so has_num() is true, and encoding has to write 10 00 again to match the input.
TEST(ProtoCodec, DecodeReturnsTheMessage) {
  const codec::Bytes bytes = {0x08, 0x01, 0x10, 0x00};
  auto m = codec::decode<pb::alarm::protocol_alarm_operate>(bytes);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->operate(), pb::time::INQUIRE);
  EXPECT_TRUE(m->has_num());
  EXPECT_EQ(codec::encode(*m), bytes);
}

// The two messages sit in different packages, binding and time, yet the result holds only the last
// part of the full name.
TEST(ProtoCodec, BareMessageName) {
  pb::binding::protocol_bind_reply reply;
  EXPECT_EQ(codec::messageName(reply), "protocol_bind_reply");
  EXPECT_EQ(codec::messageName(pb::time::protocol_device_time_operate()), "protocol_device_time_operate");
}

TEST(ProtoCodec, TextFormIsTheShortDebugString) {
  pb::alarm::protocol_alarm_inquire_reply m;
  m.set_func_table(3);
  m.set_operate(pb::time::INQUIRE);
  auto* item = m.add_alarm_item();
  item->set_hour(7);
  item->add_repeat(true);
  item->set_name("\xE9\x97\xB9");
  // The message is decoded from its own encoding first, so the text is compared on a message
  // filled by the parser. The name is one three-byte UTF-8 character, which brings the escaping of
  // non-ASCII bytes into the comparison.
  ASSERT_TRUE(codec::decodeInto(m, codec::encode(m)));
  EXPECT_EQ(codec::shortText(m), m.ShortDebugString());
  // With no field set there is nothing to print, not even the type name.
  EXPECT_EQ(codec::shortText(pb::alarm::protocol_alarm_operate()), "");
}

TEST(ProtoCodec, TextFormNeverShowsBindingCodes) {
  pb::binding::protocol_bind_reply reply;
  reply.set_bind_method(pb::binding::BIND_PAIRING_CODE);
  reply.set_bind_flag(pb::binding::BIND_FLAG_SUCCESS);
  reply.set_competent_data("AUTH-7731");
  reply.set_pairing_code("PAIR-4242");
  const std::string text = codec::shortText(reply);
  // Only the digits are searched for, so a code that leaked in part, without its prefix, would
  // fail here too.
  EXPECT_EQ(text.find("7731"), std::string::npos) << text;
  EXPECT_EQ(text.find("4242"), std::string::npos) << text;
  // Redaction replaces values only: other fields keep their text, and a redacted field still shows
  // its name, followed directly by kRedacted with no quote in between.
  EXPECT_NE(text.find("bind_method: BIND_PAIRING_CODE"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string("competent_data: ") + std::string(codec::kRedacted)), std::string::npos) << text;
  EXPECT_NE(text.find(std::string("pairing_code: ") + std::string(codec::kRedacted)), std::string::npos) << text;
}

// A binding code nested in another message, in either spelling, is redacted too.
TEST(ProtoCodec, TextFormRedactsNestedCodes) {
  // The schema is assembled at run time, which lets one message carry a camel-case field and a
  // snake-case field side by side.
  gp::FileDescriptorProto file;
  file.set_name("probe/nested_codes.proto");
  file.set_package("probe");
  auto* inner = file.add_message_type();
  inner->set_name("Inner");
  // Returns the new field so that a caller can finish it: a message-typed field also needs its
  // type name, which the scalar fields do not.
  auto add = [](gp::DescriptorProto* m, const char* name, int number, gp::FieldDescriptorProto::Type t,
                gp::FieldDescriptorProto::Label label = gp::FieldDescriptorProto::LABEL_OPTIONAL) {
    auto* f = m->add_field();
    f->set_name(name);
    f->set_number(number);
    f->set_type(t);
    f->set_label(label);
    return f;
  };
  add(inner, "competentData", 1, gp::FieldDescriptorProto::TYPE_BYTES);
  add(inner, "pairing_code", 2, gp::FieldDescriptorProto::TYPE_STRING);
  add(inner, "label", 3, gp::FieldDescriptorProto::TYPE_STRING);
  auto* outer = file.add_message_type();
  outer->set_name("Outer");
  add(outer, "inner", 1, gp::FieldDescriptorProto::TYPE_MESSAGE, gp::FieldDescriptorProto::LABEL_REPEATED)
      ->set_type_name(".probe.Inner");
  // The declaration order matters. Locals are destroyed in reverse, so the message goes before the
  // factory that made its prototype, and the factory before the pool that owns the descriptors.
  gp::DescriptorPool pool;
  // BuildFile returns null when the schema is not valid, for instance on an unresolved type name.
  // The leading dot in .probe.Inner makes that name fully qualified.
  const gp::FileDescriptor* fd = pool.BuildFile(file);
  ASSERT_NE(fd, nullptr);
  gp::DynamicMessageFactory factory(&pool);
  std::unique_ptr<gp::Message> msg(factory.GetPrototype(fd->FindMessageTypeByName("Outer"))->New());
  const gp::FieldDescriptor* innerField = msg->GetDescriptor()->FindFieldByName("inner");
  // Two elements are added, so redacting just the first element of the list would not pass.
  for (int i = 0; i < 2; ++i) {
    gp::Message* in = msg->GetReflection()->AddMessage(msg.get(), innerField);
    in->GetReflection()->SetString(in, in->GetDescriptor()->FindFieldByName("competentData"), "SECRET-A");
    in->GetReflection()->SetString(in, in->GetDescriptor()->FindFieldByName("pairing_code"), "SECRET-B");
    in->GetReflection()->SetString(in, in->GetDescriptor()->FindFieldByName("label"), "visible");
  }
  const std::string text = codec::shortText(*msg);
  // Both hidden values share the prefix SECRET, so one search covers both spellings, while the
  // ordinary string next to them must stay readable.
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  EXPECT_NE(text.find("label: \"visible\""), std::string::npos) << text;
}

TEST(ProtoCodec, EnumValueForNumber) {
  EXPECT_EQ(codec::enumValueOf<pb::sport::sport_type>(96), pb::sport::BMX);
  EXPECT_EQ(codec::enumValueOf<pb::sport::sport_type>(0), pb::sport::ORUN);
  EXPECT_FALSE(codec::enumValueOf<pb::sport::sport_type>(97).has_value());
  EXPECT_FALSE(codec::enumValueOf<pb::sport::sport_type>(-1).has_value());
  // Cut down to 32 bits this number would be 0, which is ORUN. The range therefore has to be
  // checked before the value is narrowed to an enum.
  EXPECT_FALSE(codec::enumValueOf<pb::sport::sport_type>(int64_t{1} << 32).has_value());
  EXPECT_EQ(codec::enumValueOf<pb::time::operate_type>(2), pb::time::SET);
  EXPECT_EQ(codec::enumValueOf<pb::language::language>(9), pb::language::FRENCH);
  EXPECT_FALSE(codec::enumValueOf<pb::language::language>(10).has_value());
  // The overload that takes a descriptor returns a pointer to the value's descriptor, and null for
  // a number outside the enum, where the template form returns an empty optional.
  const auto* v = codec::enumValueOf(pb::sport::sport_type_descriptor(), 57);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->name(), "MOUNTAIN_CLINBING");
  EXPECT_EQ(codec::enumValueOf(pb::sport::sport_type_descriptor(), 120), nullptr);
}

TEST(ProtoCodec, IntegersOutsideTheFieldRangeAreRefused) {
  pb::alarm::protocol_alarm_operate m;
  using M = pb::alarm::protocol_alarm_operate;
  EXPECT_FALSE(codec::setUint32(m, &M::set_num, -1));
  // 4294967296 is 2^32 and would wrap to 0 in a plain cast. The uint64 maximum below would become
  // -1 if it passed through int64_t, so the check has to respect the argument's own signedness.
  EXPECT_FALSE(codec::setUint32(m, &M::set_num, int64_t{4294967296}));
  EXPECT_FALSE(codec::setUint32(m, &M::set_num, std::numeric_limits<uint64_t>::max()));
  // A refused value must not even mark the field as present.
  EXPECT_FALSE(m.has_num());
  EXPECT_TRUE(codec::setUint32(m, &M::set_num, int64_t{4294967295}));
  EXPECT_EQ(m.num(), 4294967295u);
  EXPECT_FALSE(codec::setUint32(m, &M::set_num, -1));
  EXPECT_EQ(m.num(), 4294967295u);  // left as it was
  // Zero is an ordinary value and marks the field as present.
  EXPECT_TRUE(codec::setUint32(m, &M::set_num, 0));
  EXPECT_TRUE(m.has_num());

  pb::wordtime::protocol_world_time_item w;
  using W = pb::wordtime::protocol_world_time_item;
  // The first two values lie one step outside the int32 range on either side; -2147483648 itself
  // is the lowest that is accepted.
  EXPECT_FALSE(codec::setInt32(w, &W::set_offest_min, int64_t{-2147483649}));
  EXPECT_FALSE(codec::setInt32(w, &W::set_offest_min, int64_t{2147483648}));
  EXPECT_FALSE(w.has_offest_min());
  EXPECT_TRUE(codec::setInt32(w, &W::set_offest_min, int64_t{-2147483648}));
  EXPECT_EQ(w.offest_min(), std::numeric_limits<int32_t>::min());
  EXPECT_TRUE(codec::setInt32(w, &W::set_offest_min, -300));
  EXPECT_EQ(w.offest_min(), -300);

  EXPECT_EQ(codec::checkedUint32(uint64_t{7}), 7u);
  // 2147483648 fits the unsigned argument type but is one more than int32 can hold; a plain cast
  // would typically turn it into the int32 minimum.
  EXPECT_FALSE(codec::checkedInt32(uint32_t{2147483648u}).has_value());
}

TEST(ProtoCodec, IntegersThroughReflection) {
  pb::alarm::protocol_alarm_inquire_reply m;
  const auto* d = m.GetDescriptor();
  EXPECT_TRUE(codec::setIntegerField(m, d->FindFieldByName("alarm_support_max"), 8));
  EXPECT_EQ(m.alarm_support_max(), 8u);
  EXPECT_FALSE(codec::setIntegerField(m, d->FindFieldByName("alarm_support_max"), -1));
  EXPECT_FALSE(codec::setIntegerField(m, d->FindFieldByName("alarm_support_max"), int64_t{1} << 32));
  EXPECT_EQ(m.alarm_support_max(), 8u);
  // An enum field is refused even for a number its enum knows, and a list is refused because a
  // single value cannot be set on it.
  EXPECT_FALSE(codec::setIntegerField(m, d->FindFieldByName("operate"), 1));     // an enum
  EXPECT_FALSE(codec::setIntegerField(m, d->FindFieldByName("alarm_item"), 1));  // a list
  EXPECT_FALSE(codec::setIntegerField(m, nullptr, 1));
  pb::wordtime::protocol_world_time_item w;
  // The descriptor belongs to the world-time item while m is an alarm reply. Protobuf reflection
  // treats such a mismatch as a fatal usage error, so the helper has to compare the types before
  // it calls reflection.
  EXPECT_FALSE(codec::setIntegerField(m, w.GetDescriptor()->FindFieldByName("offest_min"), 1));  // other type
  EXPECT_TRUE(codec::setIntegerField(w, w.GetDescriptor()->FindFieldByName("offest_min"), -5));
  EXPECT_EQ(w.offest_min(), -5);
}

// A0 01 is the tag 160, field 20 as a varint, and A8 01 is 168, field 21. The record 2A 09 is
// field 5, a list element whose nine bytes hold the same three unknown records.
TEST(ProtoCodec, RegroupInPlace) {
  // Unknown 20, 21, 20 at the top and inside a list element.
  const codec::Bytes input = {0xA0, 0x01, 0x01, 0xA8, 0x01, 0x02, 0xA0, 0x01, 0x03, 0x2A, 0x09, 0xA0, 0x01,
                              0x01, 0xA8, 0x01, 0x02, 0xA0, 0x01, 0x03};
  pb::alarm::protocol_alarm_inquire_reply m;
  ASSERT_TRUE(codec::decodeInto(m, input));
  EXPECT_TRUE(codec::needsRegroup(m));
  const codec::Bytes viaCopy = codec::encode(m);
  EXPECT_TRUE(codec::needsRegroup(m));  // encode leaves its argument alone
  codec::regroupUnknownFields(m);
  EXPECT_FALSE(codec::needsRegroup(m));
  // SerializeToString writes unknown fields in the order they are stored, so equal bytes show that
  // the message itself was reordered, and not just a copy made while encoding.
  std::string plain;
  ASSERT_TRUE(m.SerializeToString(&plain));
  EXPECT_EQ(codec::Bytes(plain.begin(), plain.end()), viaCopy);
  // The known field 5 comes first and the unknown fields after it. In both places the two records
  // of field 20 keep their order, 1 then 3, and field 21 follows.
  const codec::Bytes expected = {0x2A, 0x09, 0xA0, 0x01, 0x01, 0xA0, 0x01, 0x03, 0xA8, 0x01, 0x02,
                                 0xA0, 0x01, 0x01, 0xA0, 0x01, 0x03, 0xA8, 0x01, 0x02};
  EXPECT_EQ(viaCopy, expected);
}

}  // namespace
