// The SDK enumerations: cases and raw values, construction from numbers, the
// JSON coding of the three coded ones, and agreement with the device
// protocol's enums of the same meaning.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "proto/binding.pb.h"
#include "proto/language.pb.h"
#include "proto/sport.pb.h"
#include "sdk/types/pelko_enum.h"

namespace pelko::sdk {
namespace {

using Json = nlohmann::ordered_json;

// Pins how many cases there are and the number of the last one. The numbers start at 0 without
// gaps, so the last is the count less one, as with 7 and 6 for connectionStatus.
TEST(SdkEnumTest, CaseCountsAndEnds) {
  EXPECT_EQ(caseCount<connectionStatus>(), 7);
  EXPECT_EQ(caseCount<LanguageType>(), 10);
  EXPECT_EQ(caseCount<BindType>(), 4);
  EXPECT_EQ(caseCount<Sport_goal_type>(), 8);
  EXPECT_EQ(caseCount<Authorization>(), 2);
  EXPECT_EQ(caseCount<health_storage_sleep_stage_type>(), 5);
  EXPECT_EQ(caseCount<SportType>(), 86);

  EXPECT_EQ(rawValue(connectionStatus::inTransition), 6);
  EXPECT_EQ(rawValue(LanguageType::french), 9);
  EXPECT_EQ(rawValue(BindType::bindPairingCode), 3);
  EXPECT_EQ(rawValue(Sport_goal_type::ENUM_SPORT_GOAL_SWIM_DISTANCE), 7);
  EXPECT_EQ(rawValue(Authorization::verify), 1);
  EXPECT_EQ(rawValue(health_storage_sleep_stage_type::SLEEP_STAGE_TYPE_REM), 4);
  EXPECT_EQ(rawValue(SportType::OTHER), 85);
  // Case names are compared as they are spelled in the code, odd capitals included, so renaming a
  // case breaks this test.
  EXPECT_EQ(caseName(connectionStatus::syncComplete), "syncComplete");
  EXPECT_EQ(caseName(BindType::bindeNcrypted), "bindeNcrypted");
  EXPECT_EQ(caseName(health_storage_sleep_stage_type::SLEEP_STAGE_TYPE_WEEK),
            "SLEEP_STAGE_TYPE_WEEK");
}

// Tries 0 up to the count less one, so a gap in the numbering fails. The ASSERT leaves just this
// helper, and the caller goes on with the next enum.
template <class E>
void expectRoundTripOfEveryCase() {
  for (std::int64_t raw = 0; raw < caseCount<E>(); ++raw) {
    const auto e = fromRawValue<E>(raw);
    ASSERT_TRUE(e.has_value()) << raw;
    EXPECT_EQ(rawValue(*e), raw);
  }
}

TEST(SdkEnumTest, ConstructionFromRawValue) {
  expectRoundTripOfEveryCase<connectionStatus>();
  expectRoundTripOfEveryCase<LanguageType>();
  expectRoundTripOfEveryCase<BindType>();
  expectRoundTripOfEveryCase<Sport_goal_type>();
  expectRoundTripOfEveryCase<Authorization>();
  expectRoundTripOfEveryCase<health_storage_sleep_stage_type>();
  expectRoundTripOfEveryCase<SportType>();

  EXPECT_EQ(fromRawValue<SportType>(85), SportType::OTHER);
  // 86 is the first number past the end. 4294967296 is 2 to the power 32: cut down to 32 bits it
  // would become 0 and pass for ORUN, so the range has to be checked at full width. The two int64
  // limits cover the same mistake at the extremes.
  for (std::int64_t raw :
       {std::int64_t{86}, std::int64_t{90}, std::int64_t{96}, std::int64_t{1000}, std::int64_t{-1},
        std::int64_t{4294967296}, std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max()}) {
    EXPECT_FALSE(fromRawValue<SportType>(raw).has_value()) << raw;
  }
  EXPECT_EQ(fromRawValue<connectionStatus>(6), connectionStatus::inTransition);
  // For these enums the first number past the end equals the case count.
  EXPECT_FALSE(fromRawValue<connectionStatus>(7).has_value());
  EXPECT_EQ(fromRawValue<Authorization>(0), Authorization::none);
  EXPECT_FALSE(fromRawValue<Authorization>(2).has_value());
  EXPECT_FALSE(fromRawValue<Sport_goal_type>(8).has_value());
  EXPECT_FALSE(fromRawValue<health_storage_sleep_stage_type>(5).has_value());
  EXPECT_FALSE(fromRawValue<LanguageType>(-1).has_value());
}

TEST(SdkEnumTest, HashAndEqualityByCase) {
  // Equal cases must hash alike however they were obtained, here by name and from the number 0.
  std::hash<SportType> h;
  EXPECT_EQ(h(SportType::ORUN), h(*fromRawValue<SportType>(0)));
  EXPECT_NE(SportType::ORUN, SportType::IRUN);
}

TEST(SdkEnumTest, SportTypeFollowsTheDeviceWorkoutNumbers) {
  // The descriptor lists the device's values at run time, so names can be compared as well as
  // numbers.
  const auto* d = pelko::pb::sport::sport_type_descriptor();
  for (std::int64_t raw = 0; raw < caseCount<SportType>(); ++raw) {
    const auto* v = d->FindValueByNumber(static_cast<int>(raw));
    // FindValueByNumber gives null for an unlisted number, and the next line reads through the
    // pointer.
    ASSERT_NE(v, nullptr) << raw;
    EXPECT_EQ(v->name(), std::string(caseName(*fromRawValue<SportType>(raw))));
  }
  // The device knows further workouts that have no case.
  for (int n = 86; n <= 96; ++n) {
    // The device lists 86 to 96, yet construction must refuse them. A caller that gets a workout
    // number from the device has to handle the empty result.
    EXPECT_NE(d->FindValueByNumber(n), nullptr) << n;
    EXPECT_FALSE(fromRawValue<SportType>(n).has_value()) << n;
  }
}

TEST(SdkEnumTest, LanguageAndBindTypeFollowTheDeviceNumbers) {
  // Names differ between the two sides, so the pairs are written out by meaning instead of being
  // matched by name as for the workouts.
  const struct {
    LanguageType sdk;
    pelko::pb::language::language device;
  } languages[] = {
      {LanguageType::invalid, pelko::pb::language::LANG_INVALID},
      {LanguageType::chinese, pelko::pb::language::CHINESE},
      {LanguageType::english, pelko::pb::language::ENGLISH},
      {LanguageType::german, pelko::pb::language::GERMAN},
      {LanguageType::spanish, pelko::pb::language::SPANISH},
      {LanguageType::italian, pelko::pb::language::ITALIAN},
      {LanguageType::japanese, pelko::pb::language::JAPANESE},
      {LanguageType::russian, pelko::pb::language::RUSSIAN},
      {LanguageType::portuguese, pelko::pb::language::PORTUGUESE},
      {LanguageType::french, pelko::pb::language::FRENCH},
  };
  // Together these two checks show that the table has as many rows as there are cases, and that
  // the device lists no further language. A language added on one side alone fails here.
  EXPECT_EQ(std::size(languages), static_cast<std::size_t>(caseCount<LanguageType>()));
  EXPECT_EQ(pelko::pb::language::language_descriptor()->value_count(), caseCount<LanguageType>());
  for (const auto& row : languages) EXPECT_EQ(rawValue(row.sdk), row.device);

  // The same pairing for the four ways to bind; the count below is compared with the device's
  // list.
  const struct {
    BindType sdk;
    pelko::pb::binding::bind_method device;
  } binds[] = {
      {BindType::bindeNcrypted, pelko::pb::binding::BIND_ENCRYPTED},
      {BindType::binNormal, pelko::pb::binding::BIND_NORMAL},
      {BindType::bindRemove, pelko::pb::binding::BIND_REMOVE},
      {BindType::bindPairingCode, pelko::pb::binding::BIND_PAIRING_CODE},
  };
  EXPECT_EQ(pelko::pb::binding::bind_method_descriptor()->value_count(), caseCount<BindType>());
  for (const auto& row : binds) EXPECT_EQ(rawValue(row.sdk), row.device);
}

TEST(SdkEnumTest, JsonCodingOfTheCodedThree) {
  EXPECT_EQ(enumToJson(SportType::OTHER), Json(85));
  // The text is checked too, because the JSON library treats 85 and 85.0 as equal numbers. Only
  // the dump shows that an integer was written.
  EXPECT_EQ(enumToJson(SportType::OTHER).dump(), "85");
  EXPECT_EQ(enumToJson(Sport_goal_type::ENUM_SPORT_GOAL_LAP), Json(6));

  auto other = enumFromJson<SportType>(Json::parse("85"));
  ASSERT_TRUE(other);
  EXPECT_EQ(other.value(), SportType::OTHER);
  // The parser stores 85 as an unsigned number, while Json(4) holds a signed one. Decoding has to
  // accept both.
  auto rem = enumFromJson<health_storage_sleep_stage_type>(Json(4));
  ASSERT_TRUE(rem);
  EXPECT_EQ(rem.value(), health_storage_sleep_stage_type::SLEEP_STAGE_TYPE_REM);

  // The kind depends on what was found: an integer without a case is dataCorrupted, another JSON
  // type is typeMismatch, and null is valueNotFound. 85.0 is a floating-point number and is
  // refused although its value is whole. 9223372036854775808 is one more than int64 can hold, so
  // it must be caught before any narrowing.
  const struct {
    const char* text;
    DecodeError::Kind kind;
  } failures[] = {
      {"86", DecodeError::Kind::dataCorrupted},
      {"-1", DecodeError::Kind::dataCorrupted},
      {"4294967296", DecodeError::Kind::dataCorrupted},
      {"9223372036854775808", DecodeError::Kind::dataCorrupted},
      {"85.0", DecodeError::Kind::typeMismatch},
      {"\"85\"", DecodeError::Kind::typeMismatch},
      {"true", DecodeError::Kind::typeMismatch},
      {"null", DecodeError::Kind::valueNotFound},
  };
  for (const auto& row : failures) {
    auto d = enumFromJson<SportType>(Json::parse(row.text));
    // The result must be known to be a failure before error() is read, hence the ASSERT.
    ASSERT_FALSE(d) << row.text;
    EXPECT_EQ(d.error().kind, row.kind) << row.text << ": " << d.error().description();
  }
  // 8 is the first number past the last goal type. The message has to name the enum, so that a
  // decoding error can be traced to its type.
  auto goal = enumFromJson<Sport_goal_type>(Json(8));
  ASSERT_FALSE(goal);
  EXPECT_NE(goal.error().message.find("Sport_goal_type"), std::string::npos);
}

}  // namespace
}  // namespace pelko::sdk
