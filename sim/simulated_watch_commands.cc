/*
 * Plays the device's side of the settings protocol: it decodes protobuf requests, keeps the
 * resulting state and answers inquiries from it. Plain settings share answerSetting, driven by a
 * table that install fills with a request type and a held reply per command. An inquiry returns
 * the held reply; another verb copies the request's fields into it by name through reflection, so
 * the next inquiry shows the change. Monitoring, binding, time, connection status, system and
 * device information have handlers of their own. Accepted changes are kept as last requests for
 * callers to inspect, and the destructor takes the handlers off the watch again.
 */
#include "sim/simulated_watch_commands.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <utility>

#include "logic/tools/proto_codec.h"
#include "proto/alarm.pb.h"
#include "proto/binding.pb.h"
#include "proto/call.pb.h"
#include "proto/card.pb.h"
#include "proto/contacts.pb.h"
#include "proto/disturb.pb.h"
#include "proto/findphone.pb.h"
#include "proto/language.pb.h"
#include "proto/message.pb.h"
#include "proto/mtu.pb.h"
#include "proto/music.pb.h"
#include "proto/screen.pb.h"
#include "proto/sleepMonitor.pb.h"
#include "proto/sport.pb.h"
#include "proto/system.pb.h"
#include "proto/userinfo.pb.h"
#include "proto/voice.pb.h"
#include "proto/watchdial.pb.h"
#include "proto/waterMonitor.pb.h"
#include "proto/weather.pb.h"
#include "proto/wordtime.pb.h"

namespace pelko::sim {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

constexpr std::uint8_t kCheckError = 2;
constexpr std::size_t kCodeLength = 16;

// kWatchDial belongs to the settings table and needs a name only for its special case in
// answerSetting. The other keys have handlers of their own, and the destructor must list each of
// them.
const CommandKey kDevice{1, 0}, kTime{2, 0}, kBinding{5, 0}, kSystem{6, 0}, kMonitor{10, 0}, kWatchDial{22, 0},
    kMtu{34, 0};

// The factory owns the prototype; the caller owns what New returns. GetPrototype gives null for
// types that are not compiled into the program, so pass descriptors of generated classes.
std::unique_ptr<Message> newOf(const Descriptor* type) {
  const Message* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
  return std::unique_ptr<Message>(prototype->New());
}

std::unique_ptr<Message> decodeAs(const Descriptor* type, const BleBytes& payload) {
  auto message = newOf(type);
  if (!proto_codec::decodeInto(*message, payload)) return nullptr;
  return message;
}

CommandReply answer(const Message& message) { return CommandReply{proto_codec::encode(message), 0, true}; }
CommandReply done() { return CommandReply{{}, 0, true}; }
CommandReply checkError() { return CommandReply{{}, kCheckError, true}; }

// Protobuf's C++ API takes bytes fields as std::string. Building it from the range keeps zero
// bytes, which a random code may contain and the pairing code ends with.
std::string textOf(const BleBytes& b) { return std::string(b.begin(), b.end()); }

// The verb of a request: the number in its `operate` field, none without one.
std::optional<int> verbOf(const Message& request) {
  const FieldDescriptor* f = request.GetDescriptor()->FindFieldByName("operate");
  if (!f || f->cpp_type() != FieldDescriptor::CPPTYPE_ENUM || f->is_repeated()) return std::nullopt;
  // An unset field reads as its default number, so a request with an empty payload still has a
  // verb when its type has the field.
  return request.GetReflection()->GetEnumValue(request, f);
}

// Compares by name because the request types do not share one enum, and the dial's spells its
// inquiry differently. A number without a name, or a type without a verb, is no inquiry, so
// answerSetting treats the request as a change.
bool isInquiry(const Message& request) {
  const auto verb = verbOf(request);
  if (!verb) return false;
  const FieldDescriptor* f = request.GetDescriptor()->FindFieldByName("operate");
  const auto* value = f->enum_type()->FindValueByNumber(*verb);
  return value && (value->name() == "INQUIRE" || value->name() == "DIAL_OPERATE_TYPE_INQUIRE");
}

// Runs when a held reply is created. copyByName leaves the verb alone, so the mark stays through
// later changes. The first name the enum knows is set; with neither, the reply stays as it is.
void markInquiry(Message& reply) {
  const FieldDescriptor* f = reply.GetDescriptor()->FindFieldByName("operate");
  if (!f || f->cpp_type() != FieldDescriptor::CPPTYPE_ENUM) return;
  for (const char* name : {"INQUIRE", "DIAL_OPERATE_TYPE_INQUIRE"}) {
    if (const auto* v = f->enum_type()->FindValueByName(name)) {
      reply.GetReflection()->SetEnumValue(&reply, f, v->number());
      return;
    }
  }
}

bool isNumeric(FieldDescriptor::CppType t) {
  return t == FieldDescriptor::CPPTYPE_INT32 || t == FieldDescriptor::CPPTYPE_UINT32 ||
         t == FieldDescriptor::CPPTYPE_INT64 || t == FieldDescriptor::CPPTYPE_UINT64 ||
         t == FieldDescriptor::CPPTYPE_ENUM || t == FieldDescriptor::CPPTYPE_BOOL;
}

std::int64_t numberAt(const Message& m, const FieldDescriptor* f, int index) {
  const Reflection* r = m.GetReflection();
  const bool rep = f->is_repeated();
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: return rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f);
    case FieldDescriptor::CPPTYPE_UINT32: return rep ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f);
    case FieldDescriptor::CPPTYPE_INT64: return rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f);
    case FieldDescriptor::CPPTYPE_UINT64:
      return static_cast<std::int64_t>(rep ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f));
    case FieldDescriptor::CPPTYPE_ENUM: return rep ? r->GetRepeatedEnumValue(m, f, index) : r->GetEnumValue(m, f);
    case FieldDescriptor::CPPTYPE_BOOL: return (rep ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f)) ? 1 : 0;
    default: return 0;
  }
}

// Puts one numeric value into `f` of `m` (appended when repeated); false when
// it does not fit the field.
bool putNumber(Message& m, const FieldDescriptor* f, std::int64_t v) {
  const Reflection* r = m.GetReflection();
  const bool rep = f->is_repeated();
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      if (!std::in_range<std::int32_t>(v)) return false;
      rep ? r->AddInt32(&m, f, static_cast<std::int32_t>(v)) : r->SetInt32(&m, f, static_cast<std::int32_t>(v));
      return true;
    case FieldDescriptor::CPPTYPE_UINT32:
      if (!std::in_range<std::uint32_t>(v)) return false;
      rep ? r->AddUInt32(&m, f, static_cast<std::uint32_t>(v)) : r->SetUInt32(&m, f, static_cast<std::uint32_t>(v));
      return true;
    case FieldDescriptor::CPPTYPE_INT64:
      rep ? r->AddInt64(&m, f, v) : r->SetInt64(&m, f, v);
      return true;
    case FieldDescriptor::CPPTYPE_UINT64:
      if (v < 0) return false;
      rep ? r->AddUInt64(&m, f, static_cast<std::uint64_t>(v)) : r->SetUInt64(&m, f, static_cast<std::uint64_t>(v));
      return true;
    case FieldDescriptor::CPPTYPE_ENUM:
      // An enum takes only numbers it has a name for. The range test comes first because
      // FindValueByNumber takes an int, and a wider value would be cut to some other number.
      if (!std::in_range<int>(v) || !f->enum_type()->FindValueByNumber(static_cast<int>(v))) return false;
      rep ? r->AddEnumValue(&m, f, static_cast<int>(v)) : r->SetEnumValue(&m, f, static_cast<int>(v));
      return true;
    case FieldDescriptor::CPPTYPE_BOOL:
      rep ? r->AddBool(&m, f, v != 0) : r->SetBool(&m, f, v != 0);
      return true;
    default: return false;
  }
}

// Copies every set field of `from` (but its verb) into the field of the same
// name of `to`, where the two can hold the same value.
void copyByName(const Message& from, Message& to) {
  const Reflection* rf = from.GetReflection();
  const Reflection* rt = to.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  // ListFields gives only the fields that are set and the repeated fields that are not empty, so
  // what a request leaves out keeps its earlier value in the held reply.
  rf->ListFields(from, &fields);
  for (const FieldDescriptor* f : fields) {
    // The held reply must keep its inquiry verb, which the next answer to an inquiry carries.
    if (f->name() == "operate") continue;
    const FieldDescriptor* t = to.GetDescriptor()->FindFieldByName(f->name());
    if (!t || t->is_repeated() != f->is_repeated()) continue;
    const auto ft = f->cpp_type();
    const auto tt = t->cpp_type();
    const int count = f->is_repeated() ? rf->FieldSize(from, f) : 1;
    if (ft == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (tt != ft || t->message_type() != f->message_type()) continue;
      if (t->is_repeated()) {
        // Adding appends, so the old elements go first: a held list of 1, 2 and a request with 3
        // give 3, not 1, 2, 3.
        rt->ClearField(&to, t);
        for (int i = 0; i < count; ++i) rt->AddMessage(&to, t)->CopyFrom(rf->GetRepeatedMessage(from, f, i));
      } else {
        rt->MutableMessage(&to, t)->CopyFrom(rf->GetMessage(from, f));
      }
    } else if (ft == FieldDescriptor::CPPTYPE_STRING) {
      if (tt != ft) continue;
      if (t->is_repeated()) {
        rt->ClearField(&to, t);
        for (int i = 0; i < count; ++i) rt->AddString(&to, t, rf->GetRepeatedString(from, f, i));
      } else {
        rt->SetString(&to, t, rf->GetString(from, f));
      }
    } else if (isNumeric(ft) && isNumeric(tt)) {
      if (t->is_repeated()) rt->ClearField(&to, t);
      // A value that does not fit is left out: 1, -1, 2 copied to a repeated uint32 gives 1, 2,
      // and a single field keeps its old value.
      for (int i = 0; i < count; ++i) putNumber(to, t, numberAt(from, f, i));
    }
  }
}

template <class M>
const Descriptor* d() {
  return M::descriptor();
}

}  // namespace

// Built anew for a device information request when the options neither ask for an empty reply nor
// give an info of their own. The two addresses hold the same six bytes in opposite order.
pb::deviceinfo::protocol_device_info defaultDeviceInfo() {
  pb::deviceinfo::protocol_device_info info;
  info.set_device_id(0x5057);
  info.set_major_version(1);
  info.set_minor_version(4);
  info.set_micro_version(2);
  info.set_pair_flag(1);
  info.set_platform(pb::deviceinfo::JX_PLATFORM);
  info.set_shape(pb::deviceinfo::ROUND_SHAPE);
  info.set_dev_type(pb::deviceinfo::WATCH_TYPE);
  info.set_mac_addr(std::string("\x11\x22\x33\x44\x55\x66", 6));
  info.set_bt_addr(std::string("\x66\x55\x44\x33\x22\x11", 6));
  info.mutable_batt_info()->set_batt_level(80);
  info.mutable_batt_info()->set_voltage(3900);
  info.mutable_bt_name()->set_is_support(true);
  info.mutable_bt_name()->set_bt_name("Pelko Watch");
  info.set_font_major_version(2);
  info.set_font_minor_version(0);
  info.set_font_micro_version(1);
  info.mutable_size_info()->set_width(466);
  info.mutable_size_info()->set_height(466);
  info.mutable_size_info()->set_angle(0);
  info.set_device_color(3);
  info.set_plate_photo_pic_support_num(5);
  return info;
}

// The seed is read from options_, since the parameter has been moved from, so options_ must be
// initialised before random_. The same seed and the same order of binding requests give the same
// codes. The watch must outlive this object, because the destructor calls it.
SimulatedWatchCommands::SimulatedWatchCommands(SimulatedWatch& watch, WatchCommandOptions options)
    : watch_(watch), options_(std::move(options)), random_(options_.seed) {
  install();
}

// The handlers capture this, so they must be gone before the object is. The first loop covers the
// settings table, kWatchDial included. Removal goes by key and also takes out a handler that
// someone else has put there since.
SimulatedWatchCommands::~SimulatedWatchCommands() {
  for (const auto& [key, setting] : settings_) watch_.removeHandler(key);
  for (CommandKey key : {kDevice, kTime, kBinding, kSystem, kMonitor, kMtu}) watch_.removeHandler(key);
}

// Without a request type the payload is not decoded and each request counts as an inquiry; without
// a reply type nothing is held and an inquiry gets an empty reply with result 0. Calling this
// again for a key replaces its held state with a fresh message.
void SimulatedWatchCommands::addSetting(CommandKey key, const Descriptor* request, const Descriptor* reply) {
  Setting s;
  s.request = request;
  s.reply = reply;
  if (reply) {
    s.held = newOf(reply);
    markInquiry(*s.held);
  }
  settings_[key] = std::move(s);
  watch_.setHandler(key, [this, key](const CommandRequest& r) { return answerSetting(key, r); });
}

void SimulatedWatchCommands::install() {
  namespace p = pb;
  // The table must be filled before the initial values further down, which are written into the
  // held messages it creates.
  addSetting({3, 0}, d<p::userinfo::protocol_user_info_operate>(), d<p::userinfo::protocol_user_info_inquire_reply>());
  addSetting({4, 0}, d<p::language::protocol_language_operate>(), d<p::language::protocol_language_inquire_reply>());
  addSetting({7, 0}, d<p::alarm::protocol_alarm_operate>(), d<p::alarm::protocol_alarm_inquire_reply>());
  addSetting({8, 0}, d<p::disturb::protocol_disturb_operate>(), d<p::disturb::protocol_disturb_inquire_reply>());
  addSetting({9, 0}, d<p::screen::protocol_screen_brightness_operate>(),
             d<p::screen::protocol_screen_brightness_inquire_reply>());
  addSetting({11, 0}, d<p::sleepmonitor::protocol_sleep_monitor_operate>(),
             d<p::sleepmonitor::protocol_sleep_monitor_inquire_reply>());
  addSetting({12, 0}, d<p::watermonitor::protocol_drink_water_operate>(),
             d<p::watermonitor::protocol_drink_water_inquire_reply>());
  addSetting({17, 0}, d<p::music::protocol_music_control_operate>(), nullptr);
  addSetting({18, 0}, d<p::weather::protocol_weather_operate>(), d<p::weather::protocol_weather_inquire_reply>());
  addSetting({19, 0}, nullptr, d<p::message::protocol_message_notify_func_support_reply>());
  addSetting({19, 1}, d<p::message::protocol_message_notify_data>(),
             d<p::message::protocol_message_notify_data_inquire_reply>());
  addSetting({19, 2}, d<p::message::protocol_message_notify_switch>(),
             d<p::message::protocol_message_notify_switch_inquire_reply>());
  addSetting({20, 0}, d<p::call::protocol_call_switch>(), d<p::call::protocol_call_switch_inquire_reply>());
  addSetting({20, 1}, d<p::call::protocol_call_remind>(), nullptr);
  addSetting({20, 2}, d<p::call::protocol_call_remind_status>(), nullptr);
  addSetting({21, 0}, nullptr, d<p::sport::protocol_exercise_sporting_param_sort_inquire_reply>());
  addSetting({21, 1}, d<p::sport::protocol_exercise_sport_mode_sort>(),
             d<p::sport::protocol_exercise_sport_mode_sort_inquire_reply>());
  addSetting({21, 2}, d<p::sport::protocol_exercise_sporting_param_sort>(),
             d<p::sport::protocol_exercise_sporting_param_sort_inquire_reply>());
  addSetting({21, 3}, d<p::sport::protocol_exercise_intelligent_recognition>(),
             d<p::sport::protocol_exercise_intelligent_recognition_inquire_reply>());
  addSetting({21, 4}, d<p::sport::protocol_exercise_heart_rate_zone>(), nullptr);
  addSetting(kWatchDial, d<p::watchdial::protocol_watch_dial_plate_operate>(),
             d<p::watchdial::protocol_watch_dial_plate_inquire_reply>());
  addSetting({24, 0}, d<p::findphone::protocol_find_phone_watch_operate>(),
             d<p::findphone::protocol_find_phone_watch_inquire_reply>());
  addSetting({25, 0}, d<p::voice::protocol_voice_assistant_operate>(),
             d<p::voice::protocol_voice_assistant_inquire_reply>());
  addSetting({26, 0}, d<p::card::protocol_quick_card_operate>(), d<p::card::protocol_quick_card_inquire_reply>());
  addSetting({27, 0}, d<p::wordtime::protocol_world_time_operate>(),
             d<p::wordtime::protocol_world_time_inquire_reply>());
  addSetting({28, 0}, d<p::contacts::protocol_frequent_contacts_operate>(),
             d<p::contacts::protocol_frequent_contacts_inquire_reply>());

  // What the watch supports before anything was set.
  auto& alarm = static_cast<p::alarm::protocol_alarm_inquire_reply&>(*settings_[{7, 0}].held);
  alarm.set_alarm_support_max(10);
  alarm.set_num(0);
  // static_cast does not check the type, so each cast here must name the reply type given for the
  // same key in the table.
  auto& disturb = static_cast<p::disturb::protocol_disturb_inquire_reply&>(*settings_[{8, 0}].held);
  disturb.set_disturb_max(3);
  auto& screen = static_cast<p::screen::protocol_screen_brightness_inquire_reply&>(*settings_[{9, 0}].held);
  screen.set_level(3);
  screen.set_show_interval(5);
  auto& language = static_cast<p::language::protocol_language_inquire_reply&>(*settings_[{4, 0}].held);
  language.set_cur_language(p::language::ENGLISH);
  language.set_english_support(true);
  language.set_chinese_support(true);
  language.set_german_support(true);
  auto& types = static_cast<p::message::protocol_message_notify_func_support_reply&>(*settings_[{19, 0}].held);
  types.set_sms(true);
  types.set_email(true);
  types.set_wechat(true);
  auto& sportTypes =
      static_cast<p::sport::protocol_exercise_sporting_param_sort_inquire_reply&>(*settings_[{21, 0}].held);
  sportTypes.set_items_len(3);
  sportTypes.set_items(std::string("\x01\x02\x03", 3));
  auto& dial = static_cast<p::watchdial::protocol_watch_dial_plate_inquire_reply&>(*settings_[kWatchDial].held);
  dial.set_plate_version(1);
  auto* item = dial.add_list_item();
  item->set_dial_type(p::watchdial::DIAL_TYPE_GENERAL);
  item->set_dial_name("dial_default");
  dial.set_now_show_plate_name("dial_default");
  static_cast<p::card::protocol_quick_card_inquire_reply&>(*settings_[{26, 0}].held).set_quick_card_support_max(8);
  static_cast<p::contacts::protocol_frequent_contacts_inquire_reply&>(*settings_[{28, 0}].held)
      .set_frequent_contacts_support_max(10);
  static_cast<p::wordtime::protocol_world_time_inquire_reply&>(*settings_[{27, 0}].held)
      .set_word_time_support_max(5);

  watch_.setHandler(kMonitor, [this](const CommandRequest& r) { return answerMonitor(r); });
  watch_.setHandler(kBinding, [this](const CommandRequest& r) { return answerBinding(r); });

  watch_.setHandler(kDevice, [this](const CommandRequest&) -> std::optional<CommandReply> {
    if (options_.emptyDeviceInfo) return done();
    return answer(options_.deviceInfo ? *options_.deviceInfo : defaultDeviceInfo());
  });

  watch_.setHandler(kMtu, [this](const CommandRequest& r) -> std::optional<CommandReply> {
    auto request = decodeAs(d<p::mtu::protocol_connect_status_operate>(), r.payload);
    if (!request) return checkError();
    const auto& operate = static_cast<const p::mtu::protocol_connect_status_operate&>(*request);
    if (operate.operate() == p::time::SET) {
      reconnectOperate_ = operate.reconnect_operate();
      keepRequest(kMtu, std::move(request));
      return done();
    }
    p::mtu::protocol_connect_status_inquire_reply reply;
    reply.set_operate(p::time::INQUIRE);
    reply.set_get_tran_mtu_size(options_.tranMtuSize);
    // Follows answerBinding: true after a successful bind, false again after BIND_REMOVE.
    reply.set_ble_pairing_status(bound_);
    reply.set_bt_pairing_status(false);
    reply.set_bt_connect_status(false);
    return answer(reply);
  });

  watch_.setHandler(kTime, [this](const CommandRequest& r) -> std::optional<CommandReply> {
    auto request = decodeAs(d<p::time::protocol_device_time_operate>(), r.payload);
    if (!request) return checkError();
    const auto& operate = static_cast<const p::time::protocol_device_time_operate&>(*request);
    if (operate.operate() == p::time::INQUIRE) {
      p::time::protocol_device_time_inquire_reply reply;
      reply.set_operate(p::time::INQUIRE);
      if (time_) *reply.mutable_time() = *time_;
      return answer(reply);
    }
    // A verb other than INQUIRE counts as a change, but a request without a time leaves the
    // earlier time in place.
    if (operate.has_time()) time_ = operate.time();
    keepRequest(kTime, std::move(request));
    return done();
  });

  watch_.setHandler(kSystem, [this](const CommandRequest& r) -> std::optional<CommandReply> {
    auto request = decodeAs(d<p::system::protocol_system_operate>(), r.payload);
    if (!request) return checkError();
    const auto& operate = static_cast<const p::system::protocol_system_operate&>(*request);
    if (operate.restart()) ++restarts_;
    if (operate.power_off()) ++powerOffs_;
    keepRequest(kSystem, std::move(request));
    return done();
  });
}

std::optional<CommandReply> SimulatedWatchCommands::answerSetting(CommandKey key, const CommandRequest& r) {
  Setting& s = settings_.at(key);
  std::unique_ptr<Message> request;
  if (s.request) {
    request = decodeAs(s.request, r.payload);
    if (!request) return checkError();
  }
  const bool inquiry = !request || isInquiry(*request);
  if (inquiry) {
    if (!s.held) return done();
    return answer(*s.held);
  }
  // Dials are edited one by one. Starting from dial_default, adding "a" gives the list
  // dial_default, a with "a" shown; deleting "a" then leaves dial_default listed and no dial
  // shown. With several names to add, the last one is shown, and a name already listed is not
  // added twice.
  if (key == kWatchDial) {
    auto& held = static_cast<pb::watchdial::protocol_watch_dial_plate_inquire_reply&>(*s.held);
    const auto& op = static_cast<const pb::watchdial::protocol_watch_dial_plate_operate&>(*request);
    for (const std::string& name : op.dial_name()) {
      auto* items = held.mutable_list_item();
      auto found = std::find_if(items->begin(), items->end(), [&](const auto& i) { return i.dial_name() == name; });
      if (op.operate() == pb::watchdial::DIAL_OPERATE_TYPE_DELETE) {
        if (found != items->end()) items->erase(found);
        if (held.now_show_plate_name() == name) held.clear_now_show_plate_name();
      } else {
        if (found == items->end()) {
          auto* item = held.add_list_item();
          item->set_dial_type(pb::watchdial::DIAL_TYPE_GENERAL);
          item->set_dial_name(name);
        }
        held.set_now_show_plate_name(name);
      }
    }
  } else if (s.held) {
    copyByName(*request, *s.held);
  }
  // Reached only by changes, so for a setting lastRequest does not return inquiries. It comes last
  // because the code above still reads the request.
  keepRequest(key, std::move(request));
  return done();
}

std::optional<CommandReply> SimulatedWatchCommands::answerMonitor(const CommandRequest& r) {
  auto decoded = decodeAs(d<pb::monitor::protocol_health_monitor_operate>(), r.payload);
  if (!decoded) return checkError();
  const auto& request = static_cast<const pb::monitor::protocol_health_monitor_operate&>(*decoded);
  const int type = request.health_type();
  // A health type gets its own held reply, created with defaults at its first request, be it an
  // inquiry or a change. try_emplace leaves an existing entry alone, so the defaults do not
  // overwrite earlier changes.
  auto [entry, fresh] = monitors_.try_emplace(type);
  if (fresh) {
    entry->second.set_operate(pb::time::INQUIRE);
    entry->second.set_health_type(request.health_type());
    entry->second.set_default_mode(pb::monitor::AUTO);
    entry->second.set_measurement_interval(10);
  }
  if (request.operate() == pb::time::INQUIRE) return answer(entry->second);
  copyByName(request, entry->second);
  keepRequest(kMonitor, std::move(decoded));
  return done();
}

// bound_ and boundCode_ are the finished binding, pendingCode_ is a code offered but not yet
// confirmed. A request that decodes is answered with result 0 and kept, even when binding fails:
// the outcome is in bind_flag, not in the result byte.
std::optional<CommandReply> SimulatedWatchCommands::answerBinding(const CommandRequest& r) {
  namespace b = pb::binding;
  auto decoded = decodeAs(d<b::protocol_bind_operate>(), r.payload);
  if (!decoded) return checkError();
  const auto& request = static_cast<const b::protocol_bind_operate&>(*decoded);
  b::protocol_bind_reply reply;
  reply.set_bind_method(request.bind_method());
  switch (request.bind_method()) {
    case b::BIND_NORMAL: {
      boundCode_ = drawBytes(kCodeLength);
      bound_ = true;
      reply.set_bind_flag(b::BIND_FLAG_SUCCESS);
      reply.set_competent_data(textOf(boundCode_));
      break;
    }
    case b::BIND_PAIRING_CODE: {
      // Pairing takes two requests, told apart by the flag. The first draws a pending code and the
      // digits and is answered with BIND_FLAG_REQUEST; the second, flagged as success, turns the
      // pending code into the bound one.
      if (request.bind_flag() == b::BIND_FLAG_SUCCESS) {
        // Without a pending code there is nothing to confirm, so a second confirmation in a row
        // fails, while the binding made by the first stays.
        if (pendingCode_.empty()) {
          reply.set_bind_flag(b::BIND_FLAG_FAILED);
          break;
        }
        boundCode_ = pendingCode_;
        pendingCode_.clear();
        bound_ = true;
        reply.set_bind_flag(b::BIND_FLAG_SUCCESS);
        reply.set_competent_data(textOf(boundCode_));
      } else {
        pendingCode_ = drawBytes(kCodeLength);
        // The digits as a C string: the terminating 0 is part of the code,
        // as in the code the host makes of what the user typed.
        pairingCode_ = drawDigits(options_.pairingCodeLength);
        // With a length of 6, pairingCode_ holds 7 bytes from here on. It is added to issued_
        // here, after the terminator, because drawDigits does not record what it draws.
        pairingCode_.push_back(0);
        issued_.push_back(pairingCode_);
        reply.set_bind_flag(b::BIND_FLAG_REQUEST);
        reply.set_competent_data(textOf(pendingCode_));
        reply.set_pairing_code(textOf(pairingCode_));
      }
      break;
    }
    case b::BIND_ENCRYPTED: {
      // A bound host gets the code of the earlier bind back unchanged. Otherwise the failure
      // carries 16 fresh random bytes, which are recorded in issued_ but bind nothing.
      if (bound_) {
        reply.set_bind_flag(b::BIND_FLAG_SUCCESS);
        reply.set_competent_data(textOf(boundCode_));
      } else {
        reply.set_bind_flag(b::BIND_FLAG_FAILED);
        reply.set_competent_data(textOf(drawBytes(kCodeLength)));
      }
      break;
    }
    case b::BIND_REMOVE: {
      forgetBinding();
      reply.set_bind_flag(b::BIND_FLAG_SUCCESS);
      break;
    }
  }
  keepRequest(kBinding, std::move(decoded));
  return answer(reply);
}

// Afterwards BIND_ENCRYPTED fails and the connection status reports no pairing until the next
// bind. Held settings and kept requests stay.
void SimulatedWatchCommands::forgetBinding() {
  bound_ = false;
  boundCode_.clear();
}

// Uses the low 8 bits of one draw per byte and records the result in issued_, so in a pairing the
// pending code stands there before the digits.
BleBytes SimulatedWatchCommands::drawBytes(std::size_t count) {
  BleBytes out(count);
  for (auto& b : out) b = static_cast<std::uint8_t>(random_() & 0xFF);
  issued_.push_back(out);
  return out;
}

// Turns the remainder of a draw into an ASCII digit: 27 gives 7, stored as the character '7'. The
// generator is shared with drawBytes, so another digit count changes the codes drawn later.
BleBytes SimulatedWatchCommands::drawDigits(std::size_t count) {
  BleBytes out(count);
  for (auto& b : out) b = static_cast<std::uint8_t>('0' + random_() % 10);
  return out;
}

// Takes ownership and destroys the earlier request for the key, which ends the life of pointers
// lastRequest gave out for it. Null leaves the earlier one in place.
void SimulatedWatchCommands::keepRequest(CommandKey key, std::unique_ptr<Message> request) {
  if (request) lastRequests_[key] = std::move(request);
}

// Null until a request was kept for the key. Binding and system requests are kept whatever they
// ask; time, connection status, monitoring and settings keep only changes.
const Message* SimulatedWatchCommands::lastRequest(CommandKey key) const {
  auto it = lastRequests_.find(key);
  return it == lastRequests_.end() ? nullptr : it->second.get();
}

// Gives the live message, so later changes show through the pointer. Null for keys outside the
// settings table, such as kMonitor, and for settings without a reply type.
const Message* SimulatedWatchCommands::heldReply(CommandKey key) const {
  auto it = settings_.find(key);
  return it == settings_.end() ? nullptr : it->second.held.get();
}

}  // namespace pelko::sim
