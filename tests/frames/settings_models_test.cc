/*
 * Checks how the settings models translate between protobuf messages, C++ fields, JSON and text.
 * Replies are filled through the generated setters, turned into bytes by wire and decoded by
 * fromBuffer; in the other direction fromModel builds a request whose fields are then inspected.
 * Unset input gets special attention: absent reply fields are expected as zeros, false or an
 * invalid operation, while default models still send explicit zeros. Literal JSON and text strings
 * make key order and spacing part of what is checked. Only the alarm test sets up an engine
 * environment, whose day log it reads.
 */
#include <gtest/gtest.h>

#include "logic/model/alarm_model.h"
#include "logic/model/disturb_model.h"
#include "logic/model/language_model.h"
#include "logic/model/screen_model.h"
#include "logic/model/time_model.h"
#include "logic/model/user_model.h"
#include "platform/engine_env.h"
#include "tests/support/day_log_reader.h"

namespace pelko {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Protobuf serialises into a std::string, whose chars are copied into the unsigned bytes that
// fromBuffer takes.
Bytes wire(const google::protobuf::Message& m) {
  std::string s;
  m.SerializeToString(&s);
  return Bytes(s.begin(), s.end());
}

// Starts from an untouched model, so the values seen here are those fromModel supplies for fields
// nobody set: gender OTHER, both cycling and walking units 1, notification CLOSE.
TEST(UserModelTest, DefaultRequestSetsEveryField) {
  const auto req = UserModel().fromModel();
  EXPECT_EQ(req.operate(), pb::time::INQUIRE);
  ASSERT_TRUE(req.has_personal_info() && req.has_perferences() && req.has_goal_setting());
  EXPECT_EQ(req.personal_info().gender(), pb::userinfo::GENDER_OTHER);
  EXPECT_EQ(req.perferences().cycling_unit(), 1u);
  EXPECT_EQ(req.perferences().walking_running_unit(), 1u);
  // Presence and value are checked apart, because the getter returns false for an absent flag as
  // well.
  EXPECT_TRUE(req.goal_setting().has_notify_switch_flag());
  EXPECT_FALSE(req.goal_setting().notify_switch_flag());
  EXPECT_EQ(req.goal_setting().notify_flag(), pb::message::CLOSE);
  // Every field of the three parts is present, zeros included.
  for (const google::protobuf::Message* part :
       {static_cast<const google::protobuf::Message*>(&req.personal_info()),
        static_cast<const google::protobuf::Message*>(&req.perferences()),
        static_cast<const google::protobuf::Message*>(&req.goal_setting())}) {
    // Walking the descriptor also covers fields added to the schema later. HasField accepts
    // singular fields only, so a repeated field in one of these parts would abort the loop rather
    // than fail an expectation.
    const auto* d = part->GetDescriptor();
    for (int i = 0; i < d->field_count(); ++i) {
      EXPECT_TRUE(part->GetReflection()->HasField(*part, d->field(i))) << d->field(i)->full_name();
    }
  }
  // An absent number reads as 0 too; together with the presence loop above, this shows that an
  // explicit zero is sent.
  EXPECT_EQ(req.personal_info().height(), 0u);
  EXPECT_EQ(req.goal_setting().steps(), 0u);
}

// Only 0 and 1 have a meaning of their own. Numbers above or below that range, and an unset flag,
// are expected to fall back to CLOSE.
TEST(UserModelTest, NotifyFlagMapping) {
  const struct {
    std::optional<std::int64_t> flag;
    pb::message::notify_type expected;
  } cases[] = {{0, pb::message::ALLOW},  {1, pb::message::SILENT}, {2, pb::message::CLOSE},
               {5, pb::message::CLOSE},  {-1, pb::message::CLOSE}, {std::nullopt, pb::message::CLOSE}};
  for (const auto& c : cases) {
    UserModel m;
    m.userGoalModel.notifyFlag = c.flag;
    EXPECT_EQ(m.fromModel().goal_setting().notify_flag(), c.expected);
  }
}

// Only the operation is sent, so all three sub-messages are absent and their getters yield default
// instances. Gender then reads as male, whereas a model that was never decoded sends OTHER.
TEST(UserModelTest, ReplyWithoutPersonalInfoReadsDefaults) {
  pb::userinfo::protocol_user_info_inquire_reply reply;
  reply.set_operate(pb::time::SET);
  auto m = UserModel::fromBuffer(wire(reply));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->userType, OperationType::set);
  EXPECT_EQ(m->userInfoModel.genderType, GenderType::male);
  // An empty optional is unequal to 0, so these comparisons also prove that fromBuffer filled the
  // fields instead of leaving them null.
  EXPECT_EQ(m->userInfoModel.height, 0);
  EXPECT_EQ(m->userInfoModel.year, 0);
  EXPECT_EQ(m->userGoalModel.switchFlag, false);
  EXPECT_EQ(m->userGoalModel.notifyFlag, 0);
  EXPECT_EQ(m->funcTable, 0);
}

// Decodes a reply and builds a request from the resulting model, so a field lost or swapped in
// either direction shows up as a difference between the two messages.
TEST(UserModelTest, ReplyRoundTripsIntoARequest) {
  pb::userinfo::protocol_user_info_inquire_reply reply;
  reply.set_func_table(9);
  // A fresh model sends INQUIRE, so SET can reach the request only if it was taken from the reply.
  reply.set_operate(pb::time::SET);
  auto* info = reply.mutable_personal_info();
  info->set_height(181);
  info->set_weight(75);
  info->set_gender(pb::userinfo::GENDER_FEMALE);
  info->set_year(1990);
  info->set_month(4);
  info->set_day(17);
  auto* pref = reply.mutable_perferences();
  pref->set_dist_unit(1);
  pref->set_is_12hour_format(1);
  pref->set_week_start_day(6);
  // The values 0 here and 2 below differ from the model's default of 1 for these two units, so a
  // default that survived decoding would be noticed.
  pref->set_cycling_unit(0);
  pref->set_walking_running_unit(2);
  pref->set_height_unit(3);
  auto* goal = reply.mutable_goal_setting();
  goal->set_steps(12000);
  goal->set_workout_day(5);
  goal->set_notify_switch_flag(true);
  goal->set_notify_flag(pb::message::SILENT);

  auto m = UserModel::fromBuffer(wire(reply));
  ASSERT_TRUE(m);
  const auto req = m->fromModel();
  EXPECT_EQ(req.operate(), reply.operate());
  // Equal bytes require the same fields to be present, not just equal values. That holds without
  // any filling in because the reply sets the whole of personal_info; a field added to that
  // message must be set above as well.
  EXPECT_EQ(req.personal_info().SerializeAsString(), reply.personal_info().SerializeAsString());
  pb::userinfo::protocol_perferences fullPref = reply.perferences();
  // The request sets every unit; the reply's unset ones read as 0.
  for (int i = 0; i < fullPref.GetDescriptor()->field_count(); ++i) {
    const auto* f = fullPref.GetDescriptor()->field(i);
    // Writing back the value just read looks idle, but it marks an unset field as present with 0.
    // The UInt32 accessors abort on another type, so this relies on the message holding nothing
    // but singular uint32 fields.
    fullPref.GetReflection()->SetUInt32(&fullPref, f, fullPref.GetReflection()->GetUInt32(fullPref, f));
  }
  // The text form prints present fields only, which is why the reply's copy had to be completed
  // first.
  EXPECT_EQ(req.perferences().ShortDebugString(), fullPref.ShortDebugString());
  EXPECT_EQ(req.goal_setting().steps(), 12000u);
  EXPECT_EQ(req.goal_setting().workout_day(), 5u);
  EXPECT_TRUE(req.goal_setting().notify_switch_flag());
  EXPECT_EQ(req.goal_setting().notify_flag(), pb::message::SILENT);
}

TEST(UserModelTest, JsonKeyOrdersAndNulls) {
  UserInfoModel info;
  // The keys are not in alphabetical order, so the string pins the order in which toJson writes
  // them. An unset gender is dumped as 0 while the other unset fields are null.
  EXPECT_EQ(info.toJson().dump(),
            R"({"day":null,"ft":null,"height":null,"ins":null,"sex":null,"genderType":0,"month":null,)"
            R"("primitiveWeight":null,"weight":null,"year":null,"primitiveWeightUnit":null,)"
            R"("firstName":null,"lastName":null,"avatar":null})");
  info.genderType = GenderType::other;
  info.height = 170;
  // Enums go into the JSON as numbers, not names: other is 2.
  EXPECT_EQ(info.toJson()["genderType"], 2);
  EXPECT_EQ(info.toJson()["height"], 170);
  // The two units that default to 1 are the only ones not null in an untouched unit model.
  EXPECT_EQ(UserUnitModel().toJson().dump(),
            R"({"airTempUnit":null,"calorieUnit":null,"cyclingUnit":1,"distUnit":null,"heightUnit":null,)"
            R"("hourFormat":null,"skinTempUnit":null,"strideUnit":null,"swimPoolUnit":null,)"
            R"("walkingRunningUnit":1,"weekStartDay":null,"weightUnit":null})");
  UserGoalModel goal;
  goal.switchFlag = true;
  EXPECT_EQ(goal.toJson().dump(),
            R"({"exerciseMin":null,"standingHour":null,"kcal":null,"steps":null,"distance":null,)"
            R"("sportDay":null,"switchFlag":true,"notifyFlag":null})");
  // The object is kept in a variable so that begin and end belong to the same container; two
  // toJson calls would give unrelated iterators. The three keys found are the whole object, so
  // funcTable and userType, which toString prints, are left out of the JSON.
  auto keys = UserModel().toJson();
  std::vector<std::string> order;
  for (auto it = keys.begin(); it != keys.end(); ++it) order.push_back(it.key());
  EXPECT_EQ(order, (std::vector<std::string>{"userInfoModel", "userGoalModel", "userUnitModel"}));
}

// Compares the complete text. The missing spaces after some commas in the user info part belong to
// the expected output, and the unit model comes before the goal model here, the reverse of the
// JSON order.
TEST(UserModelTest, TextForm) {
  UserModel m;
  m.userInfoModel.height = 180;
  m.userInfoModel.genderType = GenderType::female;
  EXPECT_EQ(m.toString(),
            "UserModel{funcTable: null, userType: OperationType.inquire, userInfoModel: "
            "UserInfoModel{height: 180, weight: null, genderType: GenderType.female, year: null, "
            "month: null,firstName: null,lastName: null,avatar: null, day: null, sex: null, ft: null, "
            "ins: null, primitiveWeight: null, primitiveWeightUnit: null}, userUnitModel: "
            "UserUnitModel{heightUnit: null, distUnit: null, weightUnit: null, airTempUnit: null, "
            "skinTempUnit: null, hourFormat: null, weekStartDay: null, calorieUnit: null, "
            "swimPoolUnit: null, cyclingUnit: 1, walkingRunningUnit: 1, strideUnit: null}, "
            "userGoalModel: UserGoalModel{exerciseMin: null, standingHour: null, kcal: null, "
            "steps: null, distance: null, sportDay: null, switchFlag: null, notifyFlag: null}}");
}

// Covers decoding, a language number outside the schema, and building requests from both a filled
// and a fresh model.
TEST(LanguageModelTest, Conversions) {
  pb::language::protocol_language_inquire_reply reply;
  reply.set_operate(pb::time::INQUIRE);
  reply.set_cur_language(pb::language::FRENCH);
  reply.set_french_support(true);
  reply.set_janpanese_support(true);
  reply.set_english_support(false);
  auto m = LanguageModel::fromBuffer(wire(reply));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->languageType, LanguageType::french);
  EXPECT_EQ(m->type, OperationType::inquire);
  EXPECT_TRUE(m->janPanSupport);
  // Support flags come from the reply even when it says false or nothing at all. German is left
  // unset above and prints as false below, although a fresh model starts with it true.
  EXPECT_FALSE(m->englishSupport);
  EXPECT_EQ(m->toString(),
            "LanguageModel{type: OperationType.inquire, languageType: LanguageType.french, "
            "chineseSupport: false, englishSupport: false, germanSupport: false, spanishSupport: false, "
            "italianSupport: false, janPanSupport: true, russianSupport: false, portugueseSupport: false}");

  // A language number the schema does not know reads as invalid.
  const Bytes unknownLanguage = {0x08, 0x01, 0x10, 0x2a};
  // The bytes are two varint fields: tag 0x08 is field 1 with value 1, tag 0x10 is field 2 with
  // value 0x2a, or 42. An unknown enum number is not a decoding failure, so a model must still
  // come back.
  auto odd = LanguageModel::fromBuffer(unknownLanguage);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->languageType, LanguageType::invalid);

  LanguageModel set;
  set.type = OperationType::set;
  set.languageType = LanguageType::portuguese;
  const auto req = set.fromModel();
  EXPECT_EQ(req.operate(), pb::time::SET);
  EXPECT_EQ(req.cur_language(), pb::language::PORTUGUESE);
  // Pins the number that goes over the wire, which a comparison of enum names would not notice
  // changing.
  EXPECT_EQ(static_cast<int>(req.cur_language()), 8);
  LanguageModel fresh;
  // Unlike UserModel, a fresh language model does not default to an inquiry, so type has to be set
  // before the request means anything.
  EXPECT_EQ(fresh.fromModel().operate(), pb::time::INVALID);
  EXPECT_TRUE(fresh.germanSupport);
}

// Decodes one growing reply twice, first without items and then with two, and finally checks the
// request of a default operate model.
TEST(AlarmModelTest, RepliesAndRequests) {
  // The environment comes first because bind refers to its runtime; destruction in reverse order
  // releases the binding before the runtime goes.
  EngineEnv env;
  Runtime::Bind bind(&env.runtime());
  pb::alarm::protocol_alarm_inquire_reply reply;
  // The count says 3 but no items follow. The model is expected to drop the count and leave num
  // unset, while alarmMax is still read.
  reply.set_num(3);
  reply.set_alarm_support_max(10);
  auto empty = AlarmReplyModel::fromBuffer(wire(reply));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->list.empty());
  EXPECT_FALSE(empty->num.has_value());
  EXPECT_EQ(empty->alarmMax, 10);
  // No operation was set on the reply, and it reads as invalid rather than as inquire.
  EXPECT_EQ(empty->operationType, OperationType::invalid);

  auto* a = reply.add_alarm_item();
  a->set_alarm_id(1);
  a->set_disp_status(pb::alarm::DISP_ON);
  a->set_type(pb::alarm::SLEEP);
  a->set_hour(7);
  a->set_minute(30);
  a->add_repeat(true);
  a->add_repeat(false);
  a->set_later_remind_repeat_times(3);
  a->set_later_remind_min(5);
  a->set_vibrate_on_off(true);
  a->set_name("起床");
  auto* bad = reply.add_alarm_item();
  bad->set_alarm_id(2);
  // The byte 0xff cannot start a UTF-8 sequence, so decoding this name fails at its first byte.
  bad->set_name(std::string("\xff\xfe", 2));
  auto m = AlarmReplyModel::fromBuffer(wire(reply));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->list.size(), 2u);
  const AlarmItemModel& first = m->list[0];
  EXPECT_EQ(first.disStatus, DisStatus::disOn);
  EXPECT_EQ(first.alarmType, AlarmType::sleep);
  // The repeat list keeps the length that was sent; two entries are not padded to a week.
  EXPECT_EQ(first.repeat, (std::vector<bool>{true, false}));
  // Different numbers, 3 times and 5 minutes, reveal a mix-up of the two reminder fields.
  EXPECT_EQ(first.repeatTimes, 3);
  EXPECT_EQ(first.repeatMin, 5);
  // onOff carries the vibration flag. The alarm's own switch is switchFlag, which was not set and
  // appears as false in the text below.
  EXPECT_EQ(first.onOff, true);
  EXPECT_EQ(first.name, "起床");
  // A broken name costs only the name: the item stays in the list with name unset, and the reason
  // goes to the day log.
  EXPECT_FALSE(m->list[1].name.has_value());
  // The second item sets no type, which reads as getUp.
  EXPECT_EQ(m->list[1].alarmType, AlarmType::getUp);
  EXPECT_NE(testing::dayLogContent(env).find("alarm:Invalid UTF-8 byte (at offset 0)"), std::string::npos);
  EXPECT_NE(m->toString().find("list: [AlarmItemModel{alarmId: 1, disStatus: DisStatus.disOn, "
                               "alarmType: AlarmType.sleep, hour: 7, minute: 30, switchFlag: false, "
                               "repeat: [true, false], "),
            std::string::npos)
      << m->toString();

  const auto req = AlarmOperateModel().fromModel();
  EXPECT_EQ(req.operate(), pb::time::INQUIRE);
  // The count is present even though the request lists no alarms.
  EXPECT_TRUE(req.has_num());
  EXPECT_EQ(req.alarm_item_size(), 0);
}

// Follows one do-not-disturb period from the reply through JSON and text, then checks the exact
// bytes of a default request.
TEST(DisturbModelTest, RepliesRequestsAndJson) {
  pb::disturb::protocol_disturb_inquire_reply reply;
  reply.set_operate(pb::time::INQUIRE);
  reply.set_disturb_max(2);
  reply.set_num(1);
  reply.set_disturb_on_off(true);
  auto* it = reply.add_disturb_item();
  it->set_disturb_id(4);
  // The period runs from 22 to 7, across midnight, and the hours are kept as sent. The minutes are
  // left unset and appear as 0.
  it->set_start_hour(22);
  it->set_end_hour(7);
  it->add_repeat(false);
  it->add_repeat(true);
  it->set_switch_flag(true);
  auto m = DisturbReplyModel::fromBuffer(wire(reply));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->items.size(), 1u);
  EXPECT_EQ(m->num, 1);
  EXPECT_EQ(m->items[0].toJson().dump(),
            R"({"disturbId":4,"startHour":22,"startMinute":0,"endHour":7,"endMinute":0,)"
            R"("repeat":[false,true],"switchFlag":true})");
  EXPECT_EQ(m->toString(),
            "DisturbReplyModel{funcTable: 0, disturbMax: 2, operationType: OperationType.inquire, num: 1, "
            "disturbOnOff: true, items: [DisturbItem{disturbId: 4, startHour: 22, startMinute: 0, "
            "endHour: 7, endMinute: 0, repeat: [false, true], switchFlag: true}]}");
  const auto req = DisturbOperateModel().fromModel();
  // Read as tag and value pairs, the bytes are field 1 = 1, field 2 = 0 and field 3 = 0. The zeros
  // are really written, and no item follows them.
  EXPECT_EQ(wire(req), (Bytes{0x08, 0x01, 0x10, 0x00, 0x18, 0x00}));
}

// Checks that a sparse reply still gives a complete model and that a default request has its
// fields present.
TEST(ScreenModelTest, RepliesAndRequests) {
  pb::screen::protocol_screen_brightness_inquire_reply reply;
  reply.set_level(3);
  reply.set_aod_switch_flag(true);
  auto m = ScreenReplyModel::fromBuffer(wire(reply));
  ASSERT_TRUE(m);
  // The reply has no night adjustment part, yet autoModel must exist, filled with zeros and false.
  ASSERT_TRUE(m->autoModel);
  EXPECT_EQ(m->autoModel->nightLevel, 0);
  EXPECT_EQ(m->autoModel->switchFlag, false);
  // This outer switchFlag comes from the aod switch and is separate from the one inside autoModel,
  // which stays false.
  EXPECT_EQ(m->switchFlag, true);
  EXPECT_EQ(m->wristSwitchFlag, false);
  EXPECT_EQ(m->toString(),
            "ScreenReplyModel{funcTable: 0, operationType: OperationType.invalid, level: 3, showInterval: 0, "
            "autoModel: ScreenAutoModel{switchFlag: false, startHour: 0, startMinute: 0, endHour: 0, "
            "endMinute: 0, nightLevel: 0}, switchFlag: true, wristSwitchFlag: false}");
  const auto req = ScreenOperateModel().fromModel();
  EXPECT_EQ(req.operate(), pb::time::INQUIRE);
  EXPECT_TRUE(req.has_level() && req.has_show_interval() && req.has_aod_switch_flag() &&
              req.has_raise_wrist_switch_flag());
  ASSERT_TRUE(req.has_night_auto_adjust());
  // night_lveel is the accessor's actual spelling in the generated code, so correcting it here
  // would not compile.
  EXPECT_TRUE(req.night_auto_adjust().has_night_lveel());
  EXPECT_TRUE(req.night_auto_adjust().has_switch_flag());
}

TEST(SettingsModelsTest, BadBytesFailToDecode) {
  // Tag 0x0a announces field 1 as length-delimited and 0x05 promises five bytes, but a single one
  // follows.
  const Bytes bad = {0x0a, 0x05, 0x01};  // a length-delimited field cut short
  EXPECT_FALSE(UserModel::fromBuffer(bad));
  EXPECT_FALSE(LanguageModel::fromBuffer(bad));
  EXPECT_FALSE(AlarmReplyModel::fromBuffer(bad));
  EXPECT_FALSE(DisturbReplyModel::fromBuffer(bad));
  EXPECT_FALSE(ScreenReplyModel::fromBuffer(bad));
  EXPECT_FALSE(TimeModel::fromBuffer(bad));
  // The counterpart to the failures above: TimeModel accepts two well-formed bytes, so it was the
  // cut field that made it refuse.
  EXPECT_TRUE(TimeModel::fromBuffer(Bytes{0x08, 0x01}));
}

}  // namespace
}  // namespace pelko
