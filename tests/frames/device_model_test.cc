/*
 * Checks how DeviceModel::fromBuffer turns the protobuf bytes of a device information message into
 * a model, and how toString prints that model. The first test fills a message, serializes it with
 * wire() and compares single fields, then pieces of the text. The second mostly feeds hand-written
 * wire bytes: an empty buffer, enum numbers the schema lacks, a name that is not UTF-8 and a field
 * that is cut off. Neither test binds an engine runtime.
 */
#include "logic/model/device_model.h"

#include <gtest/gtest.h>

#include "proto/deviceinfo.pb.h"

namespace pelko {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes wire(const google::protobuf::Message& m) {
  std::string s;
  m.SerializeToString(&s);
  return Bytes(s.begin(), s.end());
}

TEST(DeviceModelTest, MapsTheDeviceInformation) {
  pb::deviceinfo::protocol_device_info info;
  info.set_device_id(5);
  info.set_major_version(2);
  info.set_pair_flag(1);
  info.set_platform(pb::deviceinfo::SC_PLATFORM);
  info.set_shape(pb::deviceinfo::ROUND_SHAPE);
  info.set_dev_type(pb::deviceinfo::BAND_TYPE);
  // Both addresses get the same three bytes because they are rendered differently. The MAC address
  // is reversed and joined as hex, ab:22:11, while the Bluetooth address keeps its order and
  // prints as a decimal list, [17, 34, 171].
  info.set_mac_addr(std::string("\x11\x22\xab", 3));
  info.set_bt_addr(std::string("\x11\x22\xab", 3));
  info.mutable_batt_info()->set_batt_level(80);
  info.mutable_batt_info()->set_status(pb::deviceinfo::CHARING);
  info.mutable_batt_info()->set_mode(pb::deviceinfo::ECO_MODE);
  info.mutable_bt_name()->set_is_support(true);
  info.mutable_bt_name()->set_bt_name("Pelko \xe2\x8c\x9a");
  info.mutable_hw_support()->set_nandflash_hardware(true);
  info.mutable_hw_support()->set_heartrate_hardware(true);
  info.mutable_size_info()->set_width(466);
  info.mutable_sn_info()->set_color_code(3);
  info.set_plate_photo_pic_support_num(4);
  info.set_gps_soc_name("not read");

  auto m = DeviceModel::fromBuffer(wire(info));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->deviceId, 5);
  // The message carries SC_PLATFORM, yet the model leaves its platform empty and toString prints
  // null for it.
  EXPECT_FALSE(m->platform);
  EXPECT_EQ(m->pelkoShape, PelkoShape::roundShape);
  EXPECT_EQ(m->pelkoDevType, PelkoDevType::bandType);
  EXPECT_EQ(m->macAddress, "ab:22:11");
  EXPECT_EQ(m->btAddress, "[17, 34, 171]");
  EXPECT_EQ(m->deviceBatteryModel->batteryStatus, BatteryStatus::charge);
  EXPECT_EQ(m->deviceBatteryModel->batteryModel, BatteryModel::economy);
  EXPECT_EQ(m->btNameModel->name, "Pelko \xe2\x8c\x9a");
  EXPECT_EQ(m->hardwareSupportModel->nAndFlashHardware, true);
  EXPECT_EQ(m->hardwareSupportModel->gpsHardware, false);
  EXPECT_EQ(m->deviceSizeModel->width, 466);
  EXPECT_EQ(m->deviceSnModel->colorCode, 3);
  EXPECT_EQ(m->photoNum, 4);
  EXPECT_FALSE(m->lastBind);

  // rfind with start position 0 can match only at index 0, so this is a prefix check. Field order,
  // separators and enum spelling all have to stay exactly as written.
  const std::string text = m->toString();
  EXPECT_EQ(text.rfind("DeviceModel{deviceId: 5, majorVersion: 2, minorVersion: 0, microVersion: 0, "
                       "pairFlag: 1, platform: null, pelkoShape: PelkoShape.roundShape, "
                       "pelkoDevType: PelkoDevType.bandType, macAddress: ab:22:11, btAddress: [17, 34, 171], "
                       "deviceBatteryModel: DeviceBatteryModel{voltage: 0, batteryModel: BatteryModel.economy, "
                       "batteryLevel: 80, ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("batteryStatus: BatteryStatus.charge}, btNameModel: BtNameModel{isSupport: true, "),
            std::string::npos);
  EXPECT_NE(text.find("hardwareSupportModel: HardwareSupportModel{heartRateHardware: true, "), std::string::npos);
  EXPECT_NE(text.find("deviceSizeModel: DeviceSizeModel{width: 466, height: 0, angle: 0}"), std::string::npos);
  EXPECT_NE(text.find("deviceSnModel: DeviceSnModel{productId: 0, "), std::string::npos);
  const std::string tail = ", photoNum: 4, lastBind: null, blueDeviceInfo: null}";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(DeviceModelTest, AbsentPartsAndUnknownValues) {
  // Zero bytes are a valid protobuf message with every field absent, so the result is a model with
  // its sub-models filled in, not a failure.
  auto empty = DeviceModel::fromBuffer(Bytes{});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->macAddress, "");
  EXPECT_EQ(empty->btAddress, "[]");
  EXPECT_EQ(empty->pelkoShape, PelkoShape::squareShape);  // absent reads as value 0
  ASSERT_TRUE(empty->deviceBatteryModel && empty->btNameModel && empty->hardwareSupportModel &&
              empty->deviceSizeModel && empty->deviceSnModel);
  EXPECT_EQ(empty->deviceBatteryModel->batteryStatus, BatteryStatus::normal);

  // shape 7, dev_type 9 and a battery status of 12: values the schema lacks.
  const Bytes odd = {0x38, 0x07, 0x40, 0x09, 0x5a, 0x02, 0x10, 0x0c};
  // Tag 0x38 is field 7 and 0x40 is field 8, both varints. 0x5a opens field 11 with two bytes, in
  // which 0x10 is field 2 with value 12. Unknown numbers leave the enum empty instead of failing
  // the parse.
  auto m = DeviceModel::fromBuffer(odd);
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->pelkoShape);
  EXPECT_FALSE(m->pelkoDevType);
  EXPECT_FALSE(m->deviceBatteryModel->batteryStatus);
  EXPECT_EQ(m->deviceBatteryModel->batteryModel, BatteryModel::invalid);

  const Bytes macBytes = {0x4a, 0x06, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(DeviceModel::fromBuffer(macBytes)->macAddress, "06:05:04:03:02:01");

  // A Bluetooth name that is not UTF-8 is kept with replacement characters.
  const Bytes badName = {0x62, 0x04, 0x12, 0x02, 'A', 0xff};
  EXPECT_EQ(DeviceModel::fromBuffer(badName)->btNameModel->name, "A\xef\xbf\xbd");

  // Tag 0x4a announces nine bytes but only one follows, so the parse fails and no model is
  // returned.
  EXPECT_FALSE(DeviceModel::fromBuffer(Bytes{0x4a, 0x09, 1}));
}

}  // namespace
}  // namespace pelko
