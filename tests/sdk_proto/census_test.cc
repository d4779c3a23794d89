// The facade's message schema as a whole, read from the generated descriptors
// and held against the logic's own schema, which lives in the same process.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/sdk_proto/revision.h"

namespace {

using namespace sdk_proto_test;

// "number name type", type by bare name, "repeated " in front for a list.
std::string fieldText(const gp::FieldDescriptor* f) {
  std::string type;
  // For an enum or a message, type_name() yields just the word "enum" or "message", so the name
  // has to come from the type's own descriptor. The bare name leaves out the package, which lets a
  // pelko.sdk field compare equal to its counterpart in a pelko.pb package. It also means that a
  // field whose enum has been revised still reads the same here.
  if (f->type() == gp::FieldDescriptor::TYPE_ENUM) {
    type = f->enum_type()->name();
  } else if (f->type() == gp::FieldDescriptor::TYPE_MESSAGE) {
    type = f->message_type()->name();
  } else {
    // type_name() is the declared type, so string and bytes stay apart; the C++ type would be the
    // same for both.
    type = f->type_name();
  }
  // The second field of protocol_gesture_operate gives "2 switch_flag bool". Presence, packing and
  // the proto2 label are not part of the text, so a test that cares about them has to check them
  // separately.
  return std::to_string(f->number()) + " " + f->name() + " " + (f->is_repeated() ? "repeated " : "") + type;
}

// The list follows declaration order, not field numbers, so two messages with the same fields in a
// different order do not compare equal. A message without fields gives an empty list.
std::vector<std::string> fieldsOf(const gp::Descriptor* d) {
  std::vector<std::string> out;
  for (int i = 0; i < d->field_count(); ++i) out.push_back(fieldText(d->field(i)));
  return out;
}

// Names are the schema's, not the C++ constants: message_remind_type starts with "0 NULL" here,
// while the generated constant is NULL_. Order counts, as in fieldsOf.
std::vector<std::string> valuesOf(const gp::EnumDescriptor* d) {
  std::vector<std::string> out;
  for (int i = 0; i < d->value_count(); ++i) {
    out.push_back(std::to_string(d->value(i)->number()) + " " + d->value(i)->name());
  }
  return out;
}

// Gathers the top-level types of the listed files under their bare names; nested types are not
// visited. If two files declare the same bare name, the later file in the list wins and the map
// comes out smaller, which the exact sizes asserted by the callers would show. The descriptors
// belong to the generated pool, so the pointers outlive the map.
template <class D>
std::map<std::string, const D*> byName(const std::vector<std::string>& stems,
                                       const gp::FileDescriptor* (*file)(const std::string&)) {
  std::map<std::string, const D*> out;
  for (const std::string& stem : stems) {
    const gp::FileDescriptor* f = file(stem);
    // An unregistered file is passed over here; the suite's first and last tests assert that each
    // listed file is found.
    if (f == nullptr) continue;
    // The branch has to be chosen at compile time: a map of message descriptors cannot take an
    // enum descriptor, so with a plain if the other branch would not compile.
    if constexpr (std::is_same_v<D, gp::Descriptor>) {
      for (int i = 0; i < f->message_type_count(); ++i) out[f->message_type(i)->name()] = f->message_type(i);
    } else {
      for (int i = 0; i < f->enum_type_count(); ++i) out[f->enum_type(i)->name()] = f->enum_type(i);
    }
  }
  return out;
}

// Walks the facade's files once, checking the conventions that hold for each type and adding up
// the totals compared at the end. An added or removed type, field or enum value fails here until
// the totals are changed on purpose.
TEST(SdkSchemaCensus, FilesTotalsAndNumbering) {
  size_t messages = 0, enums = 0, fields = 0, values = 0;
  for (const std::string& stem : facadeFiles()) {
    SCOPED_TRACE(stem);
    const gp::FileDescriptor* file = facadeFile(stem);
    // Ends the whole test, since the loop would otherwise dereference null and the totals would
    // mean nothing.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), "pelko.sdk");
    EXPECT_EQ(file->syntax(), gp::FileDescriptor::SYNTAX_PROTO3);
    for (int m = 0; m < file->message_type_count(); ++m) {
      const gp::Descriptor* d = file->message_type(m);
      EXPECT_EQ(d->full_name(), "pelko.sdk." + d->name());
      // Counts cannot be negative, so a sum of 0 means that each is 0. A proto3 `optional` field
      // brings a synthetic oneof that is counted too, so this also rules out `optional`, on which
      // the presence check below depends. Having no nested types is what makes byName's top-level
      // walk complete for the facade.
      EXPECT_EQ(d->nested_type_count() + d->enum_type_count() + d->oneof_decl_count(), 0) << d->name();
      for (int k = 0; k < d->field_count(); ++k) {
        const gp::FieldDescriptor* f = d->field(k);
        // Numbers run from 1 in declaration order without gaps: index 0 carries number 1, index 1
        // number 2. Removing a field from the middle, or declaring one out of order, fails here.
        EXPECT_EQ(f->number(), k + 1) << f->full_name();
        // proto3 without `optional`: only sub-messages know whether they are set.
        EXPECT_EQ(f->has_presence(), !f->is_repeated() && f->type() == gp::FieldDescriptor::TYPE_MESSAGE)
            << f->full_name();
        // Covers the facade's own and revised types too, which the kTextAsBytes comparison in the
        // next test does not reach. Proto3 parsing rejects a string field that is not valid UTF-8;
        // a bytes field takes it as it is.
        EXPECT_NE(f->type(), gp::FieldDescriptor::TYPE_STRING) << f->full_name();
        // Only numbers, bools and enums can be packed. Bytes are told apart by type(), because
        // their C++ type is the string one.
        if (f->is_repeated() && f->cpp_type() != gp::FieldDescriptor::CPPTYPE_MESSAGE &&
            f->type() != gp::FieldDescriptor::TYPE_BYTES) {
          EXPECT_TRUE(f->is_packed()) << f->full_name();
        }
        if (f->type() == gp::FieldDescriptor::TYPE_ENUM) {
          // An open enum keeps a number it does not list in the field itself, whereas a closed
          // proto2 enum would move it to the unknown fields. The file that declares the enum
          // decides, not the file of the field.
          EXPECT_EQ(f->enum_type()->file()->syntax(), gp::FileDescriptor::SYNTAX_PROTO3) << f->full_name();  // open
        }
      }
      fields += d->field_count();
    }
    for (int e = 0; e < file->enum_type_count(); ++e) {
      const gp::EnumDescriptor* d = file->enum_type(e);
      // Values are numbered from 0 without gaps or aliases, so a value's index is also its number,
      // and the first value is the proto3 default.
      for (int v = 0; v < d->value_count(); ++v) EXPECT_EQ(d->value(v)->number(), v) << d->full_name();
      values += d->value_count();
    }
    messages += file->message_type_count();
    enums += file->enum_type_count();
  }
  EXPECT_EQ(facadeFiles().size(), 35u);
  // This agrees with the name lists: 98 logic messages, less 4 absent, plus 9 of the facade's own,
  // make 103. For the enums, 34 less 2 plus 3 make 35.
  EXPECT_EQ(messages, 103u);
  EXPECT_EQ(enums, 35u);
  EXPECT_EQ(fields, 564u);
  EXPECT_EQ(values, 309u);
}

// Sorts each logic type into one of three groups: absent from the facade, revised, or equal. It
// then looks the other way for types that only the facade has. Together the two directions leave
// no type on either side unexplained.
TEST(SdkSchemaCensus, UnchangedTypesEqualTheLogicsAndTheRestIsAccountedFor) {
  const auto facadeMessages = byName<gp::Descriptor>(facadeFiles(), facadeFile);
  const auto logicMessages = byName<gp::Descriptor>(logicFiles(), logicFile);
  const auto facadeEnums = byName<gp::EnumDescriptor>(facadeFiles(), facadeFile);
  const auto logicEnums = byName<gp::EnumDescriptor>(logicFiles(), logicFile);
  // Pins the logic's side as well, so that a type added there has to be placed in one of the
  // groups.
  ASSERT_EQ(logicMessages.size(), 98u);
  ASSERT_EQ(logicEnums.size(), 34u);

  size_t sameMessages = 0, textAsBytes = 0;
  for (const auto& [name, logic] : logicMessages) {
    SCOPED_TRACE(name);
    auto found = facadeMessages.find(name);
    if (kAbsentMessages.count(name)) {
      EXPECT_EQ(found, facadeMessages.end());
      continue;
    }
    ASSERT_NE(found, facadeMessages.end());
    // A revised type must really differ. If the two declarations become alike again, this fails
    // until the name is taken out of the list.
    if (kRevisedMessages.count(name)) {
      EXPECT_NE(fieldsOf(found->second), fieldsOf(logic));
      continue;
    }
    const gp::Descriptor* facade = found->second;
    // Has to stop the test on a mismatch, because the loop indexes the facade's fields by the
    // logic's count.
    ASSERT_EQ(facade->field_count(), logic->field_count());
    for (int k = 0; k < logic->field_count(); ++k) {
      std::string expected = fieldText(logic->field(k));
      if (kTextAsBytes.count(name + "." + logic->field(k)->name())) {
        // Guarantees that "string" occurs in the text; otherwise rfind would return npos and
        // replace would throw.
        ASSERT_EQ(logic->field(k)->type(), gp::FieldDescriptor::TYPE_STRING);
        // The type is the last word, so searching from the end spares a field name that happens to
        // contain "string". The title field's text then ends in "title bytes" instead of "title
        // string".
        expected.replace(expected.rfind("string"), 6, "bytes");
        ++textAsBytes;
      }
      EXPECT_EQ(fieldText(facade->field(k)), expected);
      // Packing defaults to off in proto2 and on in proto3, and fieldText does not show it.
      // Without this check the two sets could write the same list in different wire forms.
      EXPECT_EQ(facade->field(k)->is_packed(), logic->field(k)->is_packed()) << expected;
    }
    ++sameMessages;
  }
  // 98 logic messages less 4 absent and 8 revised leave 86.
  EXPECT_EQ(sameMessages, 86u);
  // Each entry must have been met once. A misspelt entry, or one whose message is absent or
  // revised, never matches and leaves the count short.
  EXPECT_EQ(textAsBytes, kTextAsBytes.size());

  size_t sameEnums = 0;
  for (const auto& [name, logic] : logicEnums) {
    SCOPED_TRACE(name);
    auto found = facadeEnums.find(name);
    if (kAbsentEnums.count(name)) {
      EXPECT_EQ(found, facadeEnums.end());
      continue;
    }
    ASSERT_NE(found, facadeEnums.end());
    if (kRevisedEnums.count(name)) {
      EXPECT_NE(valuesOf(found->second), valuesOf(logic));
      continue;
    }
    EXPECT_EQ(valuesOf(found->second), valuesOf(logic));
    ++sameEnums;
  }
  // 34 logic enums less 2 absent and 4 revised leave 28.
  EXPECT_EQ(sameEnums, 28u);

  std::set<std::string> onlyMessages, onlyEnums;
  for (const auto& [name, d] : facadeMessages) {
    if (!logicMessages.count(name)) onlyMessages.insert(name);
  }
  for (const auto& [name, d] : facadeEnums) {
    if (!logicEnums.count(name)) onlyEnums.insert(name);
  }
  // Comparing whole sets catches both a new facade type that is not listed and a listed one that
  // is gone.
  EXPECT_EQ(onlyMessages, kFacadeOnlyMessages);
  EXPECT_EQ(onlyEnums, kFacadeOnlyEnums);
  EXPECT_EQ(kRevisedMessages.size(), 8u);
  EXPECT_EQ(kRevisedEnums.size(), 4u);
}

// For types that cannot be held against the logic's, the expected declaration is written out by
// hand, in the text form of fieldText and valuesOf.
TEST(SdkSchemaCensus, RevisedAndFacadeOnlyTypesAsDeclared) {
  const auto messages = byName<gp::Descriptor>(facadeFiles(), facadeFile);
  const std::string ft = "function_table";
  const std::map<std::string, std::vector<std::string>> expected = {
      {"protocol_function_table",
       {"1 disturb " + ft, "2 water_remind " + ft, "3 standing_remind " + ft, "4 female_health " + ft,
        "5 weather " + ft, "6 message_data " + ft, "7 bt_call " + ft, "8 ble_call " + ft,
        "9 schedule_remind " + ft, "10 voice_assistant " + ft, "11 quick_card " + ft, "12 world_time " + ft,
        "13 frequent_contacts " + ft, "14 gps " + ft, "15 online_gnss " + ft, "16 offline_gnss " + ft}},
      {"protocol_health_get_data_size_inquire_reply",
       {"1 operate operate_type", "2 hear_rate_support bool", "3 stress_support bool", "4 spo2_support bool",
        "5 sleep_support bool", "6 exercise_support bool", "7 activity_support bool", "8 swim_support bool",
        "9 gps_support bool", "10 noise_support bool", "11 body_energy_support bool",
        "12 respiratory_rate_support bool", "13 skin_temperature_support bool"}},
      {"protocol_language_inquire_reply",
       {"1 operate operate_type", "2 cur_language language", "3 chinese_support bool", "4 english_support bool",
        "5 german_support bool", "6 spanish_support bool", "7 italian_support bool", "8 japanese_support bool",
        "9 russian_support bool", "10 portuguese_support bool", "11 french_support bool"}},
      {"protocol_message_notify_data",
       {"1 operate operate_type", "2 os_platform notify_os_platform", "3 notify_flag notify_type",
        "4 reminder_type message_remind_type", "5 contact_text bytes", "6 msg_content bytes"}},
      {"protocol_message_notify_switch_item", {"1 reminder_type message_remind_type", "2 notify_flag notify_type"}},
      {"protocol_message_notify_switch",
       {"1 operate operate_type", "2 notify_switch bool", "3 items repeated protocol_message_notify_switch_item"}},
      {"protocol_message_notify_switch_inquire_reply",
       {"1 operate operate_type", "2 notify_switch bool", "3 items repeated protocol_message_notify_switch_item"}},
      {"protocol_message_notify_func_support_reply", {}},
      {"protocol_menstruation_operate",
       {"1 operate operate_type", "2 period_set protocol_menstrual_period_set",
        "3 record repeated protocol_menstrual_record", "4 set_utc_time uint32"}},
      {"protocol_schedule_operate",
       {"1 operate operate_II_type", "2 notify_flag notify_type", "3 item_num uint32",
        "4 schedule_item protocol_schedule_item"}},
      {"protocol_standing_remind_operate",
       {"1 operate operate_type", "2 standing_remind protocol_standing_remind_set"}},
      {"protocol_exercise_func_support_reply", {"1 tolbrin_run bool"}},
      {"protocol_log_tran_operate", {"1 log_operate log_operate_type"}},
      {"protocol_sensor_rawdata_tran_operate",
       {"1 operate operate_type", "2 sensor_operate sensor_operate_type", "3 ppg_g_data bool", "4 ppg_r_data bool",
        "5 ppg_ir_data bool", "6 acc_data bool", "7 gyro_data bool", "8 geomagnetic_data bool", "9 gnss_data bool",
        "10 audio_data bool", "11 infrared_data bool", "12 sar_data bool"}},
      {"protocol_sensor_rawdata_tran_inquire_reply",
       {"1 operate operate_type", "2 hr_version uint32", "3 spo2_version uint32", "4 stress_version uint32",
        "5 hrv_version uint32", "6 pedo_version uint32", "7 calorie_version uint32", "8 distance_version uint32",
        "9 activity_level_version uint32", "10 gesture_version uint32", "11 wear_version uint32",
        "12 noise_version uint32", "13 exercise_duration_version uint32", "14 sleep_version uint32",
        "15 gnss_version uint32", "16 motion_recognition_version uint32"}},
      {"protocol_gesture_operate", {"1 operate operate_type", "2 switch_flag bool"}},
      {"protocol_gesture_inquire_reply", {"1 operate operate_type", "2 switch_flag bool"}},
  };
  // The map's keys are distinct and each must be in one of the two lists, so equal sizes (8 + 9 =
  // 17) mean that no revised or facade-only message is left out.
  EXPECT_EQ(expected.size(), kRevisedMessages.size() + kFacadeOnlyMessages.size());
  for (const auto& [name, fields] : expected) {
    SCOPED_TRACE(name);
    // at() below would throw for a missing name; this fails with the name in the trace instead.
    ASSERT_TRUE(messages.count(name));
    EXPECT_TRUE(kRevisedMessages.count(name) || kFacadeOnlyMessages.count(name));
    EXPECT_EQ(fieldsOf(messages.at(name)), fields);
  }

  const auto enums = byName<gp::EnumDescriptor>(facadeFiles(), facadeFile);
  // The four revised enums followed by the facade's own three.
  const std::map<std::string, std::vector<std::string>> values = {
      {"Batt_mode", {"0 INVALID_MODE", "1 NORMAL_MODE", "2 ECO_MODE"}},
      {"sync_type",
       {"0 SYNC_HEART_RATE", "1 SYNC_STRESS", "2 SYNC_SPO2", "3 SYNC_SLEEP", "4 SYNC_WORKOUT", "5 SYNC_ACTIVITY",
        "6 SYNC_SWIMMING", "7 SYNC_GPS", "8 SYNC_NOISE", "9 SYNC_BODY_ENERGY", "10 SYNC_RESPIRATORY_RATE",
        "11 SYNC_SKIN_TEMPERATURE"}},
      {"message_remind_type",
       {"0 NULL", "1 SMS", "2 Email", "3 Calendar", "4 Missed_Call", "5 Facebook", "6 Twitter", "7 Instagram",
        "8 Snapchat", "9 Whatsapp", "10 Line", "11 Tiktok", "12 Skype", "13 WeChat", "14 Voralne",
        "15 Microsoft_Teams", "16 Telegram_Messenger", "17 Messenger", "18 LinkedIn", "19 Gmail",
        "20 Microsoft_Outlook", "21 Google_Chat", "22 QQ", "23 WhatsApp_Business"}},
      {"notify_os_platform", {"0 ANDROID_NOTIFY", "1 IOS_NOTIFY"}},
      {"log_operate_type", {"0 LOG_START", "1 LOG_END"}},
      {"sensor_operate_type", {"0 SENSOR_TRAN_START", "1 SENSOR_TRAN_END", "2 OFF_LINE_TRAN_START", "3 OFF_LINE_TRAN_END"}},
      {"interval_division_mode", {"0 MAXIMUM_MODE", "1 RESERVE_MODE"}},
  };
  for (const auto& [name, list] : values) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(enums.count(name));
    EXPECT_EQ(valuesOf(enums.at(name)), list);
  }

  // Unchanged messages whose field has a revised enum take the facade's enum.
  EXPECT_EQ(messages.at("protocol_health_sync_head")->FindFieldByName("sync_type")->enum_type(), enums.at("sync_type"));
  // Compares descriptor pointers, which are unique within the pool. The bare names would match for
  // the logic's enum as well, so the text comparison could not tell the two apart.
  EXPECT_EQ(messages.at("protocol_health_get_data_size_item")->FindFieldByName("type")->enum_type(),
            enums.at("sync_type"));
  EXPECT_EQ(messages.at("protocol_device_batt_info")->FindFieldByName("mode")->enum_type(), enums.at("Batt_mode"));

  // The facade-only types stand beside their answers.
  EXPECT_EQ(messages.at("protocol_menstruation_operate")->file()->name(), "sdk/proto/menstrual.proto");
  EXPECT_EQ(messages.at("protocol_schedule_operate")->file()->name(), "sdk/proto/schedule.proto");
  EXPECT_EQ(messages.at("protocol_standing_remind_operate")->file()->name(), "sdk/proto/standing.proto");
  EXPECT_EQ(messages.at("protocol_exercise_func_support_reply")->file()->name(), "sdk/proto/sport.proto");
}

// Both sets register in the same generated pool, where full names must be unique. Only the
// differing packages allow, for example, protocol_time to exist twice.
TEST(SdkSchemaCensus, BothSetsLiveInOneProcessApart) {
  for (const std::string& stem : logicFiles()) {
    const gp::FileDescriptor* logic = logicFile(stem);
    ASSERT_NE(logic, nullptr) << stem;
    EXPECT_NE(logic->package(), "pelko.sdk");
    // Proto2 on this side is why the comparisons above leave out presence and check packing
    // explicitly.
    EXPECT_EQ(logic->syntax(), gp::FileDescriptor::SYNTAX_PROTO2);
  }
  const gp::DescriptorPool* pool = gp::DescriptorPool::generated_pool();
  EXPECT_EQ(pool->FindMessageTypeByName("pelko.sdk.protocol_time")->file()->name(), "sdk/proto/time.proto");
  EXPECT_EQ(pool->FindMessageTypeByName("pelko.pb.time.protocol_time")->file()->name(), "proto/time.proto");
  // The pool answers null for a full name that is not registered. Both names are in
  // kAbsentMessages, and the check here does not go through the file lists.
  EXPECT_EQ(pool->FindMessageTypeByName("pelko.sdk.protocol_exercise_gps_info"), nullptr);
  EXPECT_EQ(pool->FindMessageTypeByName("pelko.sdk.protocol_button_crown_inquire_reply"), nullptr);
}

}  // namespace
