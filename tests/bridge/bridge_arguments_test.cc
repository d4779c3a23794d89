// The bridge's pure readings: request texts, pairing codes, integer texts,
// ISO 8601 dates and the JSON shapes of the answers.
#include <gtest/gtest.h>

#include "logic/bridge/bridge_arguments.h"
#include "logic/bridge/convert_json.h"
#include "logic/bridge/iso_date.h"
#include "logic/link/blue_device_info.h"

namespace pelko::bridge {
namespace {

using Bind = BindRequest::Outcome;
using Upload = UploadRequest::Outcome;

// Pins how each key is read. bindType counts only when it is a JSON integer: a missing key, the
// text "2", 2.0 and true all fall back to 1 without a refusal. An integer that fits is kept even
// at 7. An address that is no text reads as empty, and a numeric pairCode as none; unknown keys
// are ignored.
TEST(BindRequestTest, KeysDefaultsAndRefusals) {
  struct Case {
    const char* text;
    Bind outcome;
    int bindType;
    std::string address;
    std::optional<std::string> pairCode;
  };
  // The wide numbers guard against narrowing before the range check. 4294967298 is 2^32 + 2, so
  // its low 32 bits would read as bindType 2, and -4294967295 would read as 1, the same as the
  // default. Both must end in badBindType instead.
  const Case cases[] = {
      {R"({"bindType":0,"address":"A1","pairCode":"1234"})", Bind::ok, 0, "A1", "1234"},
      {R"({"bindType":3})", Bind::ok, 3, "", std::nullopt},
      {R"({})", Bind::ok, 1, "", std::nullopt},
      {R"({"bindType":"2","address":7,"pairCode":1234,"other":true})", Bind::ok, 1, "", std::nullopt},
      {R"({"bindType":2.0})", Bind::ok, 1, "", std::nullopt},
      {R"({"bindType":true})", Bind::ok, 1, "", std::nullopt},
      {R"({"bindType":7})", Bind::ok, 7, "", std::nullopt},
      {R"({"bindType":4294967298})", Bind::badBindType, 1, "", std::nullopt},
      {R"({"bindType":-4294967295})", Bind::badBindType, 1, "", std::nullopt},
      {R"({"bindType":18446744073709551615})", Bind::badBindType, 1, "", std::nullopt},
      {R"([1,2])", Bind::notObject, 1, "", std::nullopt},
      {R"("text")", Bind::notObject, 1, "", std::nullopt},
      {R"({"bindType":)", Bind::notJson, 1, "", std::nullopt},
      {"", Bind::notJson, 1, "", std::nullopt},
  };
  for (const auto& c : cases) {
    const BindRequest r = parseBindRequest(c.text);
    EXPECT_EQ(r.outcome, c.outcome) << c.text;
    // After a refusal only the outcome is pinned; the 1 and the empty address in those rows are
    // fillers that are not compared.
    if (r.outcome != Bind::ok) continue;
    EXPECT_EQ(r.bindType, c.bindType) << c.text;
    EXPECT_EQ(r.address, c.address) << c.text;
    EXPECT_EQ(r.pairCode, c.pairCode) << c.text;
  }
}

// The minimum length is four UTF-16 units, not bytes or characters, and the list ends with an
// extra 0. So "1234" gives five entries, while "123" gives no list at all rather than a short one.
TEST(PairCodeTest, Utf16UnitsThenZeroFromFourUnits) {
  using L = std::vector<std::int64_t>;
  struct Case {
    std::string text;
    std::optional<L> list;
  };
  // Literals such as "\xC3\xA9" "4" are split because a hex escape takes every hex digit that
  // follows, so an unsplit 4 would become part of the escape. For U+1F600 the surrogates come from
  // 0xF600, what is left after taking off 0x10000: the upper ten bits give 0xD83D, the lower ten
  // 0xDE00.
  const Case cases[] = {
      {"123", std::nullopt},
      {"", std::nullopt},
      {"1234", L{49, 50, 51, 52, 0}},
      {"12\xC3\xA9" "4", L{49, 50, 0xE9, 52, 0}},
      // U+1F600 is two units: 3 characters, 4 units.
      {"12\xF0\x9F\x98\x80", L{49, 50, 0xD83D, 0xDE00, 0}},
      {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE7\xAC\xA6", L{0x4E2D, 0x6587, 0x5B57, 0x7B26, 0}},
      // An ill-formed byte counts as U+FFFD.
      {"12\xFF" "4", L{49, 50, 0xFFFD, 52, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(pairCodeList(c.text), c.list) << c.text;
}

// Blanks around the number are dropped, but blanks inside it, a second sign, a fraction or a bare
// "0x" refuse the whole text. A sign may also stand before the hex prefix, so "-0x10" is -16.
TEST(IntegerTextTest, SignDecimalHexAndBlanks) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // The last rows hold the 64-bit edges. The lowest value has a magnitude one above INT64_MAX, so
  // it must be read without first forming the positive number in a signed type.
  // 0x10000000000000000 is 2^64, which would wrap to 0 if overflow went unnoticed.
  const Case cases[] = {
      {"2", 2},          {" 7 ", 7},        {"\t-1\n", -1},  {"+5", 5},
      {"0x1F", 31},      {"0X1f", 31},      {"-0x10", -16},  {"007", 7},
      {"3.5", std::nullopt}, {"", std::nullopt}, {" ", std::nullopt}, {"0x", std::nullopt},
      {"1 2", std::nullopt}, {"abc", std::nullopt}, {"--1", std::nullopt},
      {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt}, {"0x10000000000000000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseIntegerText(c.text), c.value) << c.text;
}

// An element may be an integer or an integer text, hex and blanks included, as long as it lies in
// 0 to 255. One bad element refuses the whole list, whereas an empty list is a valid upload of no
// bytes.
TEST(UploadRequestTest, FileDataElementsAndRefusals) {
  using B = std::vector<std::uint8_t>;
  struct Case {
    const char* text;
    Upload outcome;
    B data;
  };
  const Case cases[] = {
      {R"({"fileName":"a.bin","fileData":[1,"2",3,4]})", Upload::ok, B{1, 2, 3, 4}},
      {R"({"fileName":"a.bin","fileData":["0x1F"," 7 ",255,0]})", Upload::ok, B{31, 7, 255, 0}},
      {R"({"fileName":"a.bin","fileData":[]})", Upload::ok, B{}},
      {R"({"fileName":"a.bin","fileData":[1,"2",3.5,4]})", Upload::badElement, B{}},
      {R"({"fileName":"a.bin","fileData":[256,-1]})", Upload::badElement, B{}},
      {R"({"fileName":"a.bin","fileData":[-1]})", Upload::badElement, B{}},
      {R"({"fileName":"a.bin","fileData":[true]})", Upload::badElement, B{}},
      {R"({"fileName":"a.bin","fileData":[null]})", Upload::badElement, B{}},
      {R"({"fileName":"a.bin","fileData":["x"]})", Upload::badElement, B{}},
      {R"({"fileName":"a.bin","fileData":"1,2"})", Upload::noFileData, B{}},
      {R"({"fileName":"a.bin"})", Upload::noFileData, B{}},
      {R"({"fileData":[1]})", Upload::noFileName, B{}},
      {R"({"fileName":5,"fileData":[1]})", Upload::noFileName, B{}},
      {R"([1,2])", Upload::notObject, B{}},
      {R"(not json)", Upload::notJson, B{}},
  };
  for (const auto& c : cases) {
    const UploadRequest r = parseUploadRequest(c.text);
    EXPECT_EQ(r.outcome, c.outcome) << c.text;
    // Compared for refusals too: in [1,"2",3.5,4] two good elements come before the bad one, and
    // still no partial bytes may be left in fileData.
    EXPECT_EQ(r.fileData, c.data) << c.text;
    if (r.outcome == Upload::ok) {
      EXPECT_EQ(r.fileName, "a.bin");
    } else {
      // Every refusal must carry some explanation; its wording is left open here.
      EXPECT_FALSE(r.problem.empty()) << c.text;
    }
  }
  EXPECT_EQ(byteListText({1, 2, 255}), "[1, 2, 255]");
  EXPECT_EQ(byteListText({}), "[]");
}

// With a zone the result is the UTC day, without one the day as written. "2024-05-03T01:00+02:00"
// is 23:00 UTC on May 2, and "2024-12-31T23:30-01:00" crosses into the next year.
TEST(IsoDateTest, DatesTimesZonesAndImpossibleValues) {
  struct Case {
    const char* text;
    bool ok;
    int year, month, day;
  };
  // Date and time may each use separators or not, independently of one another, but neither may
  // mix both forms within itself: "2024-05-03T0100+02:00" passes, "2024-0503" and "T23:3015" do
  // not. Hour 24, second 60 and a trailing blank are refused.
  const Case cases[] = {
      {"2024-05-03", true, 2024, 5, 3},
      {"2024-05-01 23:30", true, 2024, 5, 1},
      {"2024-05-01T23:30:15", true, 2024, 5, 1},
      {"2024-05-01 23:30:15.250", true, 2024, 5, 1},
      {"2024-05-01T23:30:15.123456", true, 2024, 5, 1},
      {"2024-05-03T00:10Z", true, 2024, 5, 3},
      // An offset east of UTC that falls on the previous UTC day.
      {"2024-05-03T01:00+02:00", true, 2024, 5, 2},
      {"2024-05-03T01:00+0200", true, 2024, 5, 2},
      {"2024-05-03T01:00+02", true, 2024, 5, 2},
      {"2024-05-03T23:00-05:00", true, 2024, 5, 4},
      {"2024-12-31T23:30-01:00", true, 2025, 1, 1},
      {"2024-03-01T00:00+00:01", true, 2024, 2, 29},
      {"2024-02-29", true, 2024, 2, 29},
      {"2023-02-29", false, 0, 0, 0},
      {"2024-13-01", false, 0, 0, 0},
      {"2024-04-31", false, 0, 0, 0},
      {"2024-00-10", false, 0, 0, 0},
      {"2024-05-03 24:00", false, 0, 0, 0},
      {"2024-05-03 12:60", false, 0, 0, 0},
      {"2024-05-03 12:00:60", false, 0, 0, 0},
      {"2024-05-03T12:00+24:00", false, 0, 0, 0},
      {"2024-05-03X", false, 0, 0, 0},
      {"2024-5-3", false, 0, 0, 0},
      // The basic forms, without separators.
      {"20240503", true, 2024, 5, 3},
      {"20240503T2330", true, 2024, 5, 3},
      {"20240503T013015.5+0200", true, 2024, 5, 2},
      {"2024-05-03T0100+02:00", true, 2024, 5, 2},
      {"2024-0503", false, 0, 0, 0},
      {"202405-03", false, 0, 0, 0},
      {"2024-05-03T23:3015", false, 0, 0, 0},
      {"2024-05-03T2330:15", false, 0, 0, 0},
      {"2024-05-03T233", false, 0, 0, 0},
      {"20240230", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"2024-05-03 ", false, 0, 0, 0},
      {"yesterday", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto parsed = parseIsoDateTime(c.text);
    // Ends the test at the first wrong verdict, so later rows are not run then.
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->year, c.year) << c.text;
    EXPECT_EQ(parsed->month, c.month) << c.text;
    EXPECT_EQ(parsed->day, c.day) << c.text;
  }
}

TEST(ConvertJsonTest, ScanListEnvelopeAndRows) {
  // This entry leaves rssi and advertisementData unset, and both must appear as null instead of
  // being dropped. The second entry has advertisement data, which is sent only as the text "N/A".
  BlueDeviceInfo connected;
  connected.device = BleDevice{"ID-1", "Pelko W1", BleDeviceType::le};
  BlueDeviceInfo advertised;
  advertised.device = BleDevice{"ID-2", "Bad\xFFName", BleDeviceType::dualMode};
  advertised.rssi = -60;
  advertised.advertisementData = BleAdvertisementData{};
  std::vector<BlueDeviceInfo> list = {connected, advertised};
  EXPECT_EQ(ConvertJson::encode(ConvertJson::deviceInfoFromJson(&list)),
            R"([{"device":{"id":"ID-1","name":"Pelko W1","type":2},"rssi":null,"advertisementData":null},)"
            R"({"device":{"id":"ID-2","name":"Bad)"
            "\xEF\xBF\xBD"
            R"(Name","type":3},"rssi":-60,"advertisementData":"N/A"}])");
  EXPECT_EQ(ConvertJson::encode(ConvertJson::deviceInfoFromJson(nullptr)), "[]");
  EXPECT_EQ(ConvertJson::encode(ConvertJson::baseMap(0, ConvertJson::Json::object())),
            R"({"code":0,"data":{},"error":""})");

  // Only columns named in the call are decoded. hr_interval holds valid JSON but is not named, so
  // it stays a quoted text; kmPaceItem is named but does not parse, so its text is sent unchanged.
  SqlRow row{{"id", SqlValue(std::int64_t{3})},
             {"datas", SqlValue(std::string(R"([{"offset":1,"value":2}])"))},
             {"hr_interval", SqlValue(std::string(R"([{"threshold":1}])"))},
             {"trailData", SqlValue(std::string("[]"))},
             {"kmPaceItem", SqlValue(std::string("[1,"))},
             {"miPaceItem", SqlValue()},
             {"name", SqlValue(std::string("\xC3"))}};
  EXPECT_EQ(ConvertJson::encode(ConvertJson::rowObject(row, {"datas", "trailData", "kmPaceItem", "miPaceItem"})),
            R"({"id":3,"datas":[{"offset":1,"value":2}],"hr_interval":"[{\"threshold\":1}]","trailData":[],)"
            R"("kmPaceItem":"[1,","miPaceItem":null,"name":")"
            "\xEF\xBF\xBD"
            R"("})");
  // The answers written straight from the rows are the same bytes.
  const std::vector<std::string_view> columns = {"datas", "trailData", "kmPaceItem", "miPaceItem", "name"};
  // Contents where copying the stored text could differ from decoding and encoding it: blanks,
  // 1.0, a duplicate key, an escape, a bad byte inside a string and a number too large for a
  // double. Two JSON columns hold a real and a blob instead of text.
  SqlRow odd{{"datas", SqlValue(std::string(R"( [1.0, {"a":1,"a":2}, "\u00e9"] )"))},
             {"trailData", SqlValue(1.5)},
             {"kmPaceItem", SqlValue(SqlValue::Blob{0, 255})},
             {"miPaceItem", SqlValue(std::string("[\"a\xff\"]"))},
             {"name", SqlValue(std::string("[1e400]"))}};
  // The last row has no columns, which covers an empty object at the end of the list.
  const std::vector<SqlRow> rows = {row, odd, SqlRow{}};
  std::string answer;
  ConvertJson::appendRowsAnswer(answer, rows, columns);
  // The expected text is built through the JSON tree, so a change of output form must be made in
  // both writers together.
  EXPECT_EQ(answer, ConvertJson::encode(ConvertJson::baseMap(0, ConvertJson::rowObjects(rows, columns))));
  // The single-row writer appends to a byte vector and puts the row object itself under "data",
  // not a list of one.
  for (const SqlRow& one : rows) {
    std::vector<std::uint8_t> bytes;
    ConvertJson::appendRowAnswer(bytes, one, columns);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              ConvertJson::encode(ConvertJson::baseMap(0, ConvertJson::rowObject(one, columns))));
  }
}

}  // namespace
}  // namespace pelko::bridge
