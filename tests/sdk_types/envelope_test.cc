// The stored-data envelope and row-by-row list decoding.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/types/activity_model.h"
#include "sdk/types/base_model.h"
#include "sdk/types/device_model.h"
#include "sdk/types/heart_rate_model.h"
#include "sdk/types/sleep_model.h"
#include "sdk/types/sport_model.h"

namespace pelko::sdk {
namespace {

using Kind = DecodeError::Kind;
using HeartRates = BaseModel<std::vector<HeartRateModel>>;
using Deletion = BaseModel<BaseDataModel>;

// [] gives a present, empty list, while null and a missing key both give an absent one, so a
// caller can tell "no rows" from "no payload".
TEST(EnvelopeTest, StoredDataEnvelope) {
  auto empty = HeartRates::fromJsonText(R"({"code":0,"data":[],"error":""})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->code, 0);
  ASSERT_TRUE(empty->data.has_value());
  EXPECT_TRUE(empty->data->empty());
  // The "error" text does not end up in msg, and it is not reported as left out either.
  EXPECT_FALSE(empty->msg.has_value());
  EXPECT_TRUE(empty.leftOut().empty());

  for (const char* text : {R"({"code":0,"data":null})", R"({"code":0})"}) {
    auto d = HeartRates::fromJsonText(text);
    ASSERT_TRUE(d) << text;
    EXPECT_FALSE(d->data.has_value()) << text;
  }
  auto withMsg = HeartRates::fromJsonText(R"({"code":1,"msg":"m"})");
  ASSERT_TRUE(withMsg);
  EXPECT_EQ(withMsg->msg, "m");

  // A wrong envelope fails the whole decode. 0.0 is a mismatch although it equals zero, because
  // the parser yields a floating value for it. 9223372036854775808 is one above the int64 maximum:
  // the right kind of value, but it does not fit, hence dataCorrupted. A root that is no object
  // has no key to name, so its path is empty.
  const struct {
    const char* text;
    Kind kind;
    const char* path;
  } failures[] = {
      {R"({"code":"0","data":[]})", Kind::typeMismatch, "code"},
      {R"({"code":0.0,"data":[]})", Kind::typeMismatch, "code"},
      {R"({"code":9223372036854775808})", Kind::dataCorrupted, "code"},
      {R"({"code":0,"data":{}})", Kind::typeMismatch, "data"},
      {R"({"code":0,"data":"[]"})", Kind::typeMismatch, "data"},
      {R"({"code":0,"msg":5})", Kind::typeMismatch, "msg"},
      {R"([])", Kind::typeMismatch, ""},
  };
  for (const auto& f : failures) {
    auto d = HeartRates::fromJsonText(f.text);
    ASSERT_FALSE(d) << f.text;
    EXPECT_EQ(d.error().kind, f.kind) << f.text;
    EXPECT_EQ(d.error().path, f.path) << f.text;
  }
}

// This payload checks presence and nothing more: a number, a string or a list counts as data just
// as an object does. Null still means absent.
TEST(EnvelopeTest, EmptyPayload) {
  for (const char* text : {R"({"code":0,"data":{}})", R"({"code":0,"data":5})",
                           R"({"code":0,"data":"x"})", R"({"code":0,"data":[]})"}) {
    auto d = Deletion::fromJsonText(text);
    ASSERT_TRUE(d) << text;
    EXPECT_EQ(d->code, 0);
    EXPECT_TRUE(d->data.has_value()) << text;
  }
  auto failed = Deletion::fromJsonText(R"({"code":-1,"data":{},"error":""})");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, -1);
  EXPECT_EQ(failed->toJsonText(), R"({"code":-1,"data":{}})");
  auto noData = Deletion::fromJsonText(R"({"code":0,"data":null})");
  ASSERT_TRUE(noData);
  EXPECT_FALSE(noData->data.has_value());
  EXPECT_EQ(noData->toJsonText(), R"({"code":0})");
  EXPECT_EQ(BaseDataModel::fromJsonText("{}")->toJson(), nlohmann::ordered_json::object());
  EXPECT_FALSE(BaseDataModel::fromJsonText("null"));
}

// Five rows go in and two come out. Rows 1 to 3 fail for different reasons, and each costs its own
// row without failing the envelope. The survivors close up, so id 5 moves from position 4 to
// position 1.
TEST(EnvelopeTest, ABadRowIsLeftOutAndNamed) {
  auto d = BaseModel<std::vector<ActivityModel>>::fromJsonText(R"({"code":0,"data":[
      {"id":1,"datas":[{"wear_time":1}]},
      {"id":2,"datas":[{"wear_time":1},{"step_count":3}]},
      null,
      {"id":4,"total_step":"many"},
      {"id":5,"activity_item_count":3,"datas":[]}],"error":""})");
  ASSERT_TRUE(d) << d.error().description();
  ASSERT_EQ(d->data->size(), 2u);
  EXPECT_EQ((*d->data)[0].id, 1);
  EXPECT_EQ((*d->data)[1].id, 5);
  EXPECT_EQ((*d->data)[1].activity_item_count, 3);
  EXPECT_TRUE((*d->data)[1].datas->empty());
  ASSERT_EQ(d.leftOut().size(), 3u);
  // Paths count positions in the incoming list: data[1] is the dropped row with id 2, whereas
  // element 1 of the decoded vector is id 5. The fault in a nested item removes the whole row.
  EXPECT_EQ(d.leftOut()[0].path, "data[1].datas[1].wear_time");
  EXPECT_EQ(d.leftOut()[0].kind, Kind::keyNotFound);
  EXPECT_EQ(d.leftOut()[1].path, "data[2]");
  EXPECT_EQ(d.leftOut()[1].kind, Kind::valueNotFound);
  EXPECT_EQ(d.leftOut()[2].description(),
            "typeMismatch at data[3].total_step: expected an integer, found a string");
  // The model names the same rows, by their position in "data"; it is no key.
  ASSERT_EQ(d->leftOut.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(d->leftOut[i].index, i + 1);
    EXPECT_EQ(d->leftOut[i].error.description(), d.leftOut()[i].description());
  }
  EXPECT_EQ(d->toJsonText().find("leftOut"), std::string::npos);
  auto again = BaseModel<std::vector<ActivityModel>>::fromJsonText(d->toJsonText());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->leftOut.empty());
  auto clean = BaseModel<std::vector<ActivityModel>>::fromJsonText(R"({"code":0,"data":[{"id":1}]})");
  ASSERT_TRUE(clean);
  EXPECT_TRUE(clean->leftOut.empty());

  // A stage of 9 is an integer and the row survives it; an array is the wrong kind of value and
  // costs the row with id 2.
  auto sleep = BaseModel<std::vector<SleepModel>>::fromJsonText(
      R"({"code":0,"data":[{"id":1,"datas":[{"stage":9,"duration":1}]},{"id":2,"datas":[{"stage":[]}]}]})");
  ASSERT_TRUE(sleep);
  ASSERT_EQ(sleep->data->size(), 1u);
  EXPECT_EQ((*sleep->data)[0].id, 1);
  ASSERT_EQ(sleep.leftOut().size(), 1u);
  EXPECT_EQ(sleep.leftOut()[0].path, "data[1].datas[0].stage");
  ASSERT_EQ(sleep->leftOut.size(), 1u);
  EXPECT_EQ(sleep->leftOut[0].index, 1u);

  // Shared with the host as it is.
  auto shared = std::move(sleep).share();
  // share() consumes the result and hands over the model with its own leftOut. A failed decode
  // gives a null pointer, so callers must check for it.
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->data->size(), 1u);
  EXPECT_EQ(shared->leftOut.size(), 1u);
  EXPECT_EQ(HeartRates::fromJsonText("[]").share(), nullptr);
}

// Leaving out rows needs a list in "data". With a single record there, one bad element fails the
// envelope.
TEST(EnvelopeTest, OneSportRecordIsAllOrNothing) {
  auto details = BaseModel<SportModel>::fromJsonText(
      R"({"code":0,"data":{"id":7,"hrValueItem":[1,"2"]},"error":""})");
  ASSERT_FALSE(details);
  EXPECT_EQ(details.error().path, "data.hrValueItem[1]");

  auto none = BaseModel<SportModel>::fromJsonText(R"({"code":0,"data":{},"error":""})");
  ASSERT_TRUE(none);
  ASSERT_TRUE(none->data.has_value());
  EXPECT_EQ(none->data->toJsonText(), "{}");

  // In a list the same fault costs just the third record. 86 has no case and is kept as a number,
  // which is no reason to drop its record.
  auto records = BaseModel<std::vector<SportModel>>::fromJsonText(
      R"({"code":0,"data":[{"id":1,"sportType":86},{"id":2,"sportType":85},)"
      R"({"id":3,"hrValueItem":["x"]}]})");
  ASSERT_TRUE(records);
  ASSERT_EQ(records->data->size(), 2u);
  EXPECT_EQ((*records->data)[0].unknownSportType(), 86);
  EXPECT_EQ((*records->data)[1].sportType, SportType::OTHER);
  ASSERT_EQ(records.leftOut().size(), 1u);
  EXPECT_EQ(records.leftOut()[0].path, "data[2].hrValueItem[0]");
}

TEST(EnvelopeTest, EncodesPresentKeysOnly) {
  auto d = HeartRates::fromJsonText(R"({"code":0})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->toJsonText(), R"({"code":0})");
  // The input order is msg, data, code; the output follows the model's order instead, in the
  // nested objects too.
  auto full = HeartRates::fromJsonText(
      R"({"msg":"ok","data":[{"id":1,"datas":[{"value":60,"offset":0}]}],"code":0})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->toJsonText(),
            R"({"code":0,"data":[{"datas":[{"offset":0,"value":60}],"id":1}],"msg":"ok"})");
  auto again = HeartRates::fromJson(full->toJson());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->toJson(), full->toJson());
}

TEST(EnvelopeTest, ScanResultsElementByElement) {
  auto d = decodeRowsText<ScanDeviceModel>(R"([
      {"device":{"id":"A","name":"W1","type":1},"rssi":-50,"advertisementData":"N/A"},
      {"device":{"id":"B"},"rssi":"-60"},
      {"device":{"id":"C"},"rssi":-70}])");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->size(), 2u);
  EXPECT_EQ((*d)[0].device->id, "A");
  EXPECT_EQ((*d)[1].device->id, "C");
  ASSERT_EQ(d.leftOut().size(), 1u);
  EXPECT_EQ(d.leftOut()[0].path, "[1].rssi");
  // Leniency covers the elements, not the list: a root of another kind or JSON that is cut off
  // fails the call.
  EXPECT_FALSE(decodeRowsText<ScanDeviceModel>("{}"));
  EXPECT_FALSE(decodeRowsText<ScanDeviceModel>("[1,"));
}

}  // namespace
}  // namespace pelko::sdk
