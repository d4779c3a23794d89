// The settings commands of FoundationCommand as data: one row per command.
//
// A row names the command's method, its command id, its family (how its
// reply is handled), the request message type (none for a frame without
// payload), the reply message type an inquiry waits for, the verb number the
// command writes into the request's `operate` field (kKeepOperate: the
// request has no verb, or the command leaves it as it is), and the fixed log
// text the method writes first (empty: none).
//
// Families:
//   inquiry        the reply goes through the frame parser; its decoded
//                  payload must be of the row's reply type.
//   setting        the reply goes through the frame parser; only the result
//                  code counts.
//   directInquiry  the reply's payload is merged into an empty message of the
//                  row's reply type, without the frame parser.
//
// The table is constant; any thread may read it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "logic/link/head_model.h"

namespace google::protobuf {
class Descriptor;
}

namespace pelko {

enum class SettingsCommand {
  getWatchDial, setWatchDial, delWatchDial,
  getSportType, getSportSort, setSportSort, getSportSub, setSportSub,
  getSportIdentification, setSportIdentification, setSportHeartRate,
  getCard, setCard, getContacts, setContacts,
  getCall, setCall, setCallReminder, setCallState,
  getMessageType, getMessageApp, setMessageApp, getMessageOnOff, setMessageOnOff,
  setWeather, setMusic, getWorldTime, setWorldTime, getVoice, setVoice,
  getFindPhoneWatch, setFindPhoneWatch, getWater, setWater,
  getSleepMonitor, setSleepMonitor, getMonitor, setMonitor,
  getNewScreen, setNewScreen, getNewDisturb, setNewDisturb, getNewAlarm, setNewAlarm,
  getUserInfo, setUserInfo, getNewLanguage, setNewLanguage, getNewTime,
};
inline constexpr std::size_t kSettingsCommandCount = 49;

enum class CommandFamily { inquiry, setting, directInquiry };

// `operate` is left as the request has it.
inline constexpr int kKeepOperate = -1;

struct SettingsCommandSpec {
  SettingsCommand command;
  std::string_view method;
  CmdId cmdId;
  CommandFamily family;
  const google::protobuf::Descriptor* (*request)();  // null: no message
  const google::protobuf::Descriptor* (*reply)();    // null: a setting
  int operate;                                       // verb number, or kKeepOperate
  std::string_view logText;                          // empty: no log line
};

const std::array<SettingsCommandSpec, kSettingsCommandCount>& settingsCommandTable();
const SettingsCommandSpec& settingsCommandSpec(SettingsCommand command);

}  // namespace pelko
