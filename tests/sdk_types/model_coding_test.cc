// The JSON coding rules of the result models, value kind by value kind, and
// the edge cases of each model: decoding tables, encoding order, round trips,
// numbers without a case, required keys, ill-formed UTF-8.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/types/activity_model.h"
#include "sdk/types/device_info.h"
#include "sdk/types/device_model.h"
#include "sdk/types/heart_rate_model.h"
#include "sdk/types/noise_model.h"
#include "sdk/types/oxygen_model.h"
#include "sdk/types/sleep_model.h"
#include "sdk/types/sport_model.h"
#include "sdk/types/stress_model.h"

namespace pelko::sdk {
namespace {

using Json = nlohmann::ordered_json;
using Kind = DecodeError::Kind;

// The order of the result matters to the callers: ordered_json iterates in insertion order, so the
// vector shows the order in which a model wrote its keys. With a sorting JSON type the order
// checks below would prove nothing.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// ---- one table over the value kinds, through small models ----

struct KindCase {
  // Rows with ok set carry {} and "" as fillers in the last two fields, which the loops do not
  // read for them.
  const char* json;  // the model's JSON text
  bool ok;
  Kind kind;         // when !ok
  const char* path;  // when !ok
};

TEST(ModelCodingTest, IntegerValues) {
  // The way a number is written decides its kind. 2.0 and 1e3 are whole but parse as floating
  // values, so they mismatch. 9223372036854775808 still parses as an unsigned integer and fails
  // for range, as dataCorrupted. 18446744073709551616 is one above the uint64 maximum, so the
  // parser falls back to a floating value and the kind becomes typeMismatch. A null field is
  // merely absent, but a null root is an error.
  const KindCase cases[] = {
      {R"({"offset":5,"value":-7})", true, {}, ""},
      {R"({"offset":9223372036854775807,"value":-9223372036854775808})", true, {}, ""},
      {R"({"offset":null})", true, {}, ""},
      {R"({})", true, {}, ""},
      {R"({"value":2.0})", false, Kind::typeMismatch, "value"},
      {R"({"value":1e3})", false, Kind::typeMismatch, "value"},
      {R"({"value":2.5})", false, Kind::typeMismatch, "value"},
      {R"({"value":"5"})", false, Kind::typeMismatch, "value"},
      {R"({"value":true})", false, Kind::typeMismatch, "value"},
      {R"({"value":[5]})", false, Kind::typeMismatch, "value"},
      {R"({"value":9223372036854775808})", false, Kind::dataCorrupted, "value"},
      {R"({"value":18446744073709551615})", false, Kind::dataCorrupted, "value"},
      {R"({"value":18446744073709551616})", false, Kind::typeMismatch, "value"},
      {R"([])", false, Kind::typeMismatch, ""},
      {R"(5)", false, Kind::typeMismatch, ""},
      {R"(null)", false, Kind::typeMismatch, ""},
  };
  for (const auto& c : cases) {
    auto d = HeartRateDataModel::fromJsonText(c.json);
    // The message asks for error() only when the decode failed, since the check can also trip on a
    // decode that succeeded against expectation.
    ASSERT_EQ(d.ok(), c.ok) << c.json << (d ? "" : ": " + d.error().description());
    if (!c.ok) {
      EXPECT_EQ(d.error().kind, c.kind) << c.json;
      EXPECT_EQ(d.error().path, c.path) << c.json;
    }
  }
  // Both ends of the int64 range must arrive exactly. A detour through double would round
  // 9223372036854775807 up to 2^63.
  auto extremes = NoiseDataModel::fromJsonText(
      R"({"offset":9223372036854775807,"value":-9223372036854775808})");
  ASSERT_TRUE(extremes);
  EXPECT_EQ(extremes->offset, INT64_MAX);
  EXPECT_EQ(extremes->value, INT64_MIN);
}

TEST(ModelCodingTest, TextBooleanListAndNestedValues) {
  const KindCase texts[] = {
      {R"({"id":"A1","name":null,"type":2})", true, {}, ""},
      {R"({"id":5})", false, Kind::typeMismatch, "id"},
      {R"({"name":true})", false, Kind::typeMismatch, "name"},
      {R"({"name":{}})", false, Kind::typeMismatch, "name"},
  };
  for (const auto& c : texts) {
    auto d = DeviceModel::fromJsonText(c.json);
    ASSERT_EQ(d.ok(), c.ok) << c.json;
    if (!c.ok) {
      EXPECT_EQ(d.error().path, c.path) << c.json;
    }
  }
  // Booleans are strict: 0 and 1 are not taken for false and true, nor is the text "true".
  const KindCase booleans[] = {
      {R"({"isSupport":true,"name":"W"})", true, {}, ""},
      {R"({"isSupport":false})", true, {}, ""},
      {R"({"isSupport":1})", false, Kind::typeMismatch, "isSupport"},
      {R"({"isSupport":0})", false, Kind::typeMismatch, "isSupport"},
      {R"({"isSupport":"true"})", false, Kind::typeMismatch, "isSupport"},
  };
  for (const auto& c : booleans) {
    auto d = DeviceInfoBtNameModel::fromJsonText(c.json);
    ASSERT_EQ(d.ok(), c.ok) << c.json;
    if (!c.ok) {
      EXPECT_EQ(d.error().path, c.path) << c.json;
    }
  }
  // Null means different things by place: as a field it is absence, as a list element it is
  // valueNotFound, because a list has no way to hold a gap. One bad element fails the record, and
  // the path gives its zero-based index: [1,"2"] fails at hrValueItem[1]. A list written as text,
  // "[1,2]", is not parsed a second time.
  const KindCase lists[] = {
      {R"({"hrValueItem":[1,2,3],"trailData":[{"latitude":1,"longitude":-2}]})", true, {}, ""},
      {R"({"hrValueItem":[]})", true, {}, ""},
      {R"({"hrValueItem":[1,null]})", false, Kind::valueNotFound, "hrValueItem[1]"},
      {R"({"hrValueItem":[1,"2"]})", false, Kind::typeMismatch, "hrValueItem[1]"},
      {R"({"hrValueItem":[1,2.5]})", false, Kind::typeMismatch, "hrValueItem[1]"},
      {R"({"hrValueItem":"[1,2]"})", false, Kind::typeMismatch, "hrValueItem"},
      {R"({"hrValueItem":{}})", false, Kind::typeMismatch, "hrValueItem"},
      {R"({"trailData":[{"latitude":1},5]})", false, Kind::typeMismatch, "trailData[1]"},
      {R"({"trailData":[{"latitude":"1"}]})", false, Kind::typeMismatch, "trailData[0].latitude"},
      {R"({"trailData":[null]})", false, Kind::valueNotFound, "trailData[0]"},
  };
  for (const auto& c : lists) {
    auto d = SportModel::fromJsonText(c.json);
    ASSERT_EQ(d.ok(), c.ok) << c.json;
    if (!c.ok) {
      EXPECT_EQ(d.error().kind, c.kind) << c.json;
      EXPECT_EQ(d.error().path, c.path) << c.json;
    }
  }
  // Paths grow from the outside in, with a dot between the nested object's key and the key inside
  // it. The description joins kind, path and both value kinds, so a change of its wording breaks
  // this check.
  auto nested = DeviceInfo::fromJsonText(R"({"deviceSizeModel":{"width":"big"}})");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().path, "deviceSizeModel.width");
  EXPECT_EQ(nested.error().description(),
            "typeMismatch at deviceSizeModel.width: expected an integer, found a string");
  EXPECT_FALSE(DeviceInfo::fromJsonText(R"({"btNameModel":[]})"));
}

// Syntax errors and ill-formed UTF-8 are both found while parsing, before any key is looked at,
// which is why the path stays empty. The byte strings are a byte that cannot occur in UTF-8, a
// lead byte without its continuation and an encoded surrogate.
TEST(ModelCodingTest, NotJsonIsAnErrorNotAnException) {
  for (const char* text : {"", "{", "{\"id\":}", "nul", "{\"name\":\"\xff\"}",
                           "{\"name\":\"\xc3\"}", "{\"name\":\"\xed\xa0\x80\"}"}) {
    auto d = DeviceModel::fromJsonText(text);
    ASSERT_FALSE(d) << text;
    EXPECT_EQ(d.error().kind, Kind::dataCorrupted) << text;
    EXPECT_TRUE(d.error().path.empty());
  }
  auto ok = DeviceModel::fromJsonText("{\"name\":\"Uhr \xc3\xa4\"}");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->name, "Uhr \xc3\xa4");
}

// Decoding refuses ill-formed bytes, but a host can assign any bytes to a text field afterwards.
// Encoding therefore has to cope with them, and it does so by replacement instead of failing.
TEST(ModelCodingTest, IllFormedUtf8InHostTextsIsReplacedWhenEncoding) {
  auto d = DeviceModel::fromJsonText(R"({"id":"x"})");
  ASSERT_TRUE(d);
  auto model = std::move(d).value();
  // The bytes ef bf bd are U+FFFD. A truncated sequence that was valid so far is replaced once: e2
  // 82 gives one mark. Bytes that cannot continue a sequence are replaced one at a time: after ed
  // a second byte of a0 is not allowed, so ed a0 80 gives three. The first literals are split
  // before the "c" because a hex escape would otherwise swallow it as another digit.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"ab\xff"
       "c",
       "ab\xef\xbf\xbd"
       "c"},
      {"\xc3", "\xef\xbf\xbd"},                                  // cut short at the end
      {"\xe2\x82", "\xef\xbf\xbd"},                              // one maximal subpart
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong
      {"\xf4\x90\x80\x80", std::string(4 * 3, ' ')},             // above U+10FFFF (filled below)
      {"\xe2\x82\xac ok", "\xe2\x82\xac ok"},                    // well-formed stays
  };
  // The loop takes a copy, since the table is const and the expected text may be rewritten below.
  for (auto c : cases) {
    // Twelve spaces mark the case above U+10FFFF. After f4 the second byte may be 8f at most, so
    // 90 breaks the sequence and the four bytes become four marks of three bytes, twelve in total.
    if (c.out == std::string(12, ' ')) {
      c.out.clear();
      for (int i = 0; i < 4; ++i) c.out += "\xef\xbf\xbd";
    }
    model.name = c.in;
    std::string text;
    // dump() with its default settings throws on ill-formed UTF-8, so the replacement must already
    // have happened in toJson(). Doing it in toJsonText() alone would leave hosts that dump the
    // JSON themselves exposed to the exception.
    ASSERT_NO_THROW(text = model.toJson().dump());
    EXPECT_EQ(model.toJsonText(), text);
    auto back = DeviceModel::fromJsonText(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->name, c.out);
  }
}

// ---- numbers without a case ----

TEST(ModelCodingTest, SportNumbersWithoutACaseLeaveThePropertyAbsentAndAreKept) {
  // A number without a case is no error. The typed property stays empty, the raw number is
  // available through its own accessor, and the fields around it decode as usual.
  auto d = SportModel::fromJsonText(R"({"id":3,"sportType":90,"goalType":8,"totalStep":100})");
  ASSERT_TRUE(d) << d.error().description();
  EXPECT_EQ(d->id, 3);
  EXPECT_EQ(d->totalStep, 100);
  EXPECT_FALSE(d->sportType.has_value());
  EXPECT_EQ(d->unknownSportType(), 90);
  EXPECT_FALSE(d->goalType.has_value());
  EXPECT_EQ(d->unknownGoalType(), 8);
  // The kept numbers go back under their own keys and in their usual places, so decoding and
  // encoding again loses nothing.
  EXPECT_EQ(d->toJsonText(), R"({"goalType":8,"id":3,"sportType":90,"totalStep":100})");

  // A case assigned by the host wins over the kept number.
  auto model = std::move(d).value();
  model.sportType = SportType::HIKING;
  EXPECT_EQ(model.toJson()["sportType"], 4);
  // Two steps are needed to remove the key: with the case alone reset, the kept 90 would be
  // written again.
  model.sportType.reset();
  model.clearUnknownSportType();
  EXPECT_FALSE(model.toJson().contains("sportType"));

  // 85 and 7 do have cases, so the property is set and no raw number is kept beside it.
  auto known = SportModel::fromJsonText(R"({"sportType":85,"goalType":7})");
  ASSERT_TRUE(known);
  EXPECT_EQ(known->sportType, SportType::OTHER);
  EXPECT_EQ(known->goalType, Sport_goal_type::ENUM_SPORT_GOAL_SWIM_DISTANCE);
  EXPECT_FALSE(known->unknownSportType().has_value());

  // 4294967296 is a number without a case, not ORUN by truncation.
  auto wide = SportModel::fromJsonText(R"({"sportType":4294967296})");
  // 4294967296 is 2^32, whose low 32 bits are zero, and zero is the number of ORUN. The lookup
  // must therefore compare the full 64-bit value before anything is narrowed to the enum.
  ASSERT_TRUE(wide);
  EXPECT_FALSE(wide->sportType.has_value());
  EXPECT_EQ(wide->unknownSportType(), 4294967296);

  // Keeping unknown numbers does not loosen the integer rules: a value beyond int64, a floating
  // value and a text still fail the record.
  const KindCase failures[] = {
      {R"({"sportType":9223372036854775808})", false, Kind::dataCorrupted, "sportType"},
      {R"({"sportType":1.0})", false, Kind::typeMismatch, "sportType"},
      {R"({"goalType":"7"})", false, Kind::typeMismatch, "goalType"},
  };
  for (const auto& c : failures) {
    auto f = SportModel::fromJsonText(c.json);
    ASSERT_FALSE(f) << c.json;
    EXPECT_EQ(f.error().kind, c.kind) << c.json;
    EXPECT_EQ(f.error().path, c.path) << c.json;
  }
  // Null counts as absent, not as an unknown number, so there is nothing to keep either.
  auto absent = SportModel::fromJsonText(R"({"sportType":null})");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->sportType.has_value());
  EXPECT_FALSE(absent->unknownSportType().has_value());
}

TEST(ModelCodingTest, SleepStagesWithoutACaseAreKept) {
  // The four items are a known stage, two numbers without a case and a null. None of them costs an
  // item, so the list keeps its length and the durations stay with their stages.
  auto d = SleepModel::fromJsonText(
      R"({"id":1,"datas":[{"stage":4,"duration":30},{"stage":5,"duration":7},)"
      R"({"stage":255,"duration":1},{"stage":null,"duration":2}]})");
  ASSERT_TRUE(d) << d.error().description();
  const auto& stages = *d->datas;
  ASSERT_EQ(stages.size(), 4u);
  EXPECT_EQ(stages[0].stage, health_storage_sleep_stage_type::SLEEP_STAGE_TYPE_REM);
  EXPECT_FALSE(stages[1].stage.has_value());
  EXPECT_EQ(stages[1].unknownStage(), 5);
  EXPECT_EQ(stages[1].duration, 7);
  EXPECT_EQ(stages[2].unknownStage(), 255);
  EXPECT_FALSE(stages[3].stage.has_value());
  EXPECT_FALSE(stages[3].unknownStage().has_value());
  // The null stage disappears from the output, leaving {"duration":2}, while 5 and 255 are written
  // back as they came.
  EXPECT_EQ(d->toJsonText(),
            R"({"id":1,"datas":[{"stage":4,"duration":30},{"stage":5,"duration":7},)"
            R"({"stage":255,"duration":1},{"duration":2}]})");
  EXPECT_FALSE(SleepModel::fromJsonText(R"({"datas":[{"stage":"4"}]})"));
}

// ---- the required key ----

TEST(ModelCodingTest, WearTimeIsRequired) {
  // A missing key and a null are told apart here: keyNotFound for the first, valueNotFound for the
  // second. For the optional fields both simply mean absent. Zero is an ordinary value and
  // satisfies the requirement.
  const KindCase cases[] = {
      {R"({"wear_time":0})", true, {}, ""},
      {R"({"step_count":5,"wear_time":3})", true, {}, ""},
      {R"({"step_count":5})", false, Kind::keyNotFound, "wear_time"},
      {R"({"wear_time":null})", false, Kind::valueNotFound, "wear_time"},
      {R"({"wear_time":"3"})", false, Kind::typeMismatch, "wear_time"},
      {R"({"wear_time":3.0})", false, Kind::typeMismatch, "wear_time"},
      {R"({"wear_time":9223372036854775808})", false, Kind::dataCorrupted, "wear_time"},
  };
  for (const auto& c : cases) {
    auto d = ActivityDataModel::fromJsonText(c.json);
    ASSERT_EQ(d.ok(), c.ok) << c.json;
    if (!c.ok) {
      EXPECT_EQ(d.error().kind, c.kind) << c.json;
      EXPECT_EQ(d.error().path, c.path) << c.json;
    }
  }
  auto item = ActivityDataModel::fromJsonText(R"({"wear_time":0})");
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->step_count.has_value());
  EXPECT_EQ(item->toJsonText(), R"({"wear_time":0})");

  // The requirement reaches through the parent: the second item has a distance but no wear_time,
  // and that fails the whole day. When days are decoded as rows of an envelope, the same fault
  // costs that one row.
  auto day = ActivityModel::fromJsonText(R"({"id":1,"datas":[{"wear_time":1},{"distance":2}]})");
  ASSERT_FALSE(day);
  EXPECT_EQ(day.error().path, "datas[1].wear_time");
}

// ---- the models' own edge cases ----

TEST(ModelCodingTest, ScanDevice) {
  auto d = ScanDeviceModel::fromJsonText(
      R"({"device":{"id":"4F1C-77","name":null,"type":2},"rssi":-60,"advertisementData":"N/A"})");
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->device.has_value());
  EXPECT_EQ(d->device->id, "4F1C-77");
  EXPECT_FALSE(d->device->name.has_value());
  EXPECT_EQ(d->device->type, 2);
  EXPECT_EQ(d->rssi, -60);
  EXPECT_EQ(d->advertisementData, "N/A");
  // The null name is not written back, so the output is shorter than the input although the two
  // decode alike.
  EXPECT_EQ(d->toJsonText(),
            R"({"device":{"id":"4F1C-77","type":2},"rssi":-60,"advertisementData":"N/A"})");

  // A scan entry without a device is still a valid model, so code that reads device must check for
  // it first.
  auto noDevice = ScanDeviceModel::fromJsonText(R"({"device":null,"rssi":-1})");
  ASSERT_TRUE(noDevice);
  EXPECT_FALSE(noDevice->device.has_value());
  auto textRssi = ScanDeviceModel::fromJsonText(R"({"rssi":"-60"})");
  ASSERT_FALSE(textRssi);
  EXPECT_EQ(textRssi.error().path, "rssi");
}

TEST(ModelCodingTest, SportRecord) {
  auto empty = SportModel::fromJsonText("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->toJsonText(), "{}");

  // userID and deviceId are no fields of this model: they are skipped on decoding whatever their
  // kind, and they cannot reappear on encoding.
  auto row = SportModel::fromJsonText(
      R"({"id":7,"userID":1,"deviceId":"1","trailData":[{"latitude":31}],"hrValueItem":[]})");
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->toJson().contains("userID"));
  EXPECT_FALSE(row->toJson().contains("deviceId"));
  ASSERT_EQ(row->trailData->size(), 1u);
  EXPECT_EQ((*row->trailData)[0].latitude, 31);
  EXPECT_FALSE((*row->trailData)[0].longitude.has_value());
  // An empty list is present and empty. The null trail below is absent instead, and the two must
  // not be merged.
  EXPECT_TRUE(row->hrValueItem.has_value());
  EXPECT_TRUE(row->hrValueItem->empty());

  auto noTrail = SportModel::fromJsonText(R"({"trailData":null})");
  ASSERT_TRUE(noTrail);
  EXPECT_FALSE(noTrail->trailData.has_value());

  // The host's way to a fresh model: decode "{}", move the value out and fill in fields. ORUN is
  // written as 0, so a zero enum value must not be mistaken for an absent one.
  auto model = std::move(empty).value();
  model.id = 7;
  model.sportType = SportType::ORUN;
  EXPECT_EQ(model.toJsonText(), R"({"id":7,"sportType":0})");
}

TEST(ModelCodingTest, DailySeries) {
  auto hr = HeartRateModel::fromJsonText(
      R"({"id":2,"userID":1,"deviceId":"1","creat_time":"2024-05-01","offset_last":10,)"
      R"("silent_hr":55,"min":50,"max":150,"average":70,"raisedHr":3,)"
      R"("hr_interval":"[{\"threshold\":100,\"minute\":5}]","datas":[]})");
  ASSERT_TRUE(hr) << hr.error().description();
  // hr_interval is a text that happens to contain JSON. It is passed on undecoded, so its first
  // character is the bracket, and a real array under this key is refused below.
  EXPECT_EQ(hr->hr_interval->front(), '[');
  EXPECT_TRUE(hr->datas->empty());
  EXPECT_EQ(keysOf(hr->toJson()),
            (std::vector<std::string>{"average", "creat_time", "datas", "hr_interval", "id", "max",
                                      "min", "offset_last", "raisedHr", "silent_hr"}));
  EXPECT_FALSE(HeartRateModel::fromJsonText(R"({"hr_interval":[]})"));

  // Unlike the heart rate and noise models, this one keeps deviceId, and as a field it is checked:
  // the number 1 in place of the text "1" fails the decode.
  auto stress = StressModel::fromJsonText(R"({"userID":1,"deviceId":"1","veryHigh":null})");
  ASSERT_TRUE(stress);
  EXPECT_EQ(stress->deviceId, "1");
  EXPECT_FALSE(stress->veryHigh.has_value());
  EXPECT_FALSE(StressModel::fromJsonText(R"({"deviceId":1})"));

  auto noise = NoiseModel::fromJsonText(R"({"deviceId":"1","datas":[{"offset":1,"value":40}]})");
  ASSERT_TRUE(noise);
  EXPECT_EQ(noise->toJsonText(), R"({"datas":[{"offset":1,"value":40}]})");
  // Samples are integers, so a reading of 97.5 is refused instead of being rounded.
  auto oxygen = OxygenModel::fromJsonText(R"({"datas":[{"offset":1,"value":97.5}]})");
  ASSERT_FALSE(oxygen);
  EXPECT_EQ(oxygen.error().path, "datas[0].value");
}

TEST(ModelCodingTest, DeviceInfo) {
  auto empty = DeviceInfo::fromJsonText("{}");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->btNameModel.has_value());
  EXPECT_FALSE(empty->isRecoveryMode.has_value());
  EXPECT_EQ(empty->toJsonText(), "{}");

  // An empty nested object is present with its fields absent, which differs from no nested object
  // at all. Readers need both checks before they use gpsHardware.
  auto hw = DeviceInfo::fromJsonText(R"({"hardwareSupportModel":{}})");
  ASSERT_TRUE(hw);
  ASSERT_TRUE(hw->hardwareSupportModel.has_value());
  EXPECT_FALSE(hw->hardwareSupportModel->gpsHardware.has_value());

  EXPECT_TRUE(DeviceInfo::fromJsonText(R"({"isRecoveryMode":true})"));
  EXPECT_FALSE(DeviceInfo::fromJsonText(R"({"isRecoveryMode":1})"));
  EXPECT_FALSE(DeviceInfo::fromJsonText(R"({"platform":3})"));
  EXPECT_FALSE(DeviceInfo::fromJsonText(R"({"hardwareSupportModel":{"tpHardware":1}})"));

  // Nested models are built the same way as the outer one, then moved in. batteryLevel is set
  // after the move, through the parent, and it is the one key that appears in the nested output.
  auto model = std::move(empty).value();
  auto battery = DeviceInfoBatteryModel::fromJsonText("{}");
  ASSERT_TRUE(battery);
  model.deviceBatteryModel = std::move(battery).value();
  model.deviceBatteryModel->batteryLevel = 80;
  EXPECT_EQ(model.toJsonText(), R"({"deviceBatteryModel":{"batteryLevel":80}})");
}

// Encoding follows the declaration order whatever order the JSON had, and
// decoding the encoded form gives the same model.
TEST(ModelCodingTest, EncodeThenDecodeIsTheSameAndKeysAreInDeclarationOrder) {
  // The keys are given in the reverse of the expected order, in the nested objects as well, so an
  // encoder that merely echoed the input order would fail.
  auto full = DeviceInfo::fromJsonText(R"({
    "rebootFlag":1,"platform":"p","pairFlag":0,"minorVersion":2,"microVersion":3,
    "majorVersion":1,"macAddress":"AA","isRecoveryMode":false,
    "hardwareSupportModel":{"tpHardware":true,"accHardware":false},
    "fontMinorVersion":1,"fontMicroVersion":2,"fontMajorVersion":3,
    "deviceSizeModel":{"width":466,"height":466,"angle":0},"deviceId":9,
    "deviceBatteryModel":{"voltage":3900,"batteryLevel":80},"pelkoShape":1,"pelkoDevType":0,
    "btNameModel":{"name":"W","isSupport":true},"btAddress":"BB"})");
  ASSERT_TRUE(full) << full.error().description();
  const Json encoded = full->toJson();
  EXPECT_EQ(
      keysOf(encoded),
      (std::vector<std::string>{
          "btAddress", "btNameModel", "pelkoDevType", "pelkoShape", "deviceBatteryModel",
          "deviceId", "deviceSizeModel", "fontMajorVersion", "fontMicroVersion", "fontMinorVersion",
          "hardwareSupportModel", "isRecoveryMode", "macAddress", "majorVersion", "microVersion",
          "minorVersion", "pairFlag", "platform", "rebootFlag"}));
  EXPECT_EQ(keysOf(encoded["deviceSizeModel"]),
            (std::vector<std::string>{"angle", "height", "width"}));
  EXPECT_EQ(keysOf(encoded["btNameModel"]), (std::vector<std::string>{"isSupport", "name"}));
  auto again = DeviceInfo::fromJson(encoded);
  ASSERT_TRUE(again);
  // Equality of ordered_json objects takes key order into account, so this compares the order as
  // well as the values.
  EXPECT_EQ(again->toJson(), encoded);

  // The order is the model's own and not alphabetical: id comes before get_up_date and datas is
  // last, with stage before duration inside it.
  auto sleep = SleepModel::fromJsonText(
      R"({"datas":[{"duration":30,"stage":1}],"sleep_score":80,"id":4,"get_up_date":"2024-05-02"})");
  ASSERT_TRUE(sleep);
  EXPECT_EQ(sleep->toJsonText(), R"({"id":4,"get_up_date":"2024-05-02","sleep_score":80,)"
                                 R"("datas":[{"stage":1,"duration":30}]})");
}

}  // namespace
}  // namespace pelko::sdk
