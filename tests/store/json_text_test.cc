// The store's direct JSON list writer against nlohmann's dump() of the same
// list built as json values.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "logic/db/json_text.h"

namespace pelko {
namespace {

using Json = nlohmann::ordered_json;
using store::JsonListText;

// Feeds the same values to a JsonListText and to a nlohmann ordered_json array and requires both
// texts to match byte for byte. A writer starts empty, or from a list's text through continuing(),
// takes its elements one call at a time and gives up its text through finish() on an rvalue.
// ordered_json keeps keys in insertion order, so dump() shows a record's fields in the order they
// were passed; a json type that sorts its keys could not serve as the reference.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(JsonListTextTest, IntegerListsAsDump) {
  // The last list joins both 64-bit limits with values where the digit count changes, such as
  // 999999999 and 1000000000. kMin has no positive counterpart in int64, so code that negates
  // first and then prints digits would overflow on it.
  const std::vector<std::vector<std::int64_t>> cases = {
      {},
      {0},
      {-1},
      {1, 2, 3},
      {255, 256, 65535, 65536},
      {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()},
      {kMin, kMax, 0, -9, 10, -10, 99, 100, 999999999, 1000000000},
  };
  for (const auto& values : cases) {
    Json expected = Json::array();
    JsonListText text;
    for (auto v : values) {
      expected.push_back(v);
      text.add(v);
    }
    EXPECT_EQ(std::move(text).finish(), expected.dump());
  }
}

TEST(JsonListTextTest, UnsignedModelFieldsAsDump) {
  // The models hold unsigned bytes and words; nlohmann stores them unsigned.
  const std::vector<std::uint8_t> bytes = {0, 1, 9, 10, 99, 100, 254, 255};
  const std::vector<std::uint16_t> words = {0, 1, 255, 256, 9999, 10000, 65535};
  Json b = Json::array(), w = Json::array();
  JsonListText tb, tw;
  for (auto v : bytes) {
    b.push_back(v);
    // v is an unsigned char here and must be written as a number: 10 has to give the digits 10 and
    // not a line feed, and 255 must not turn into -1.
    tb.add(v);
  }
  for (auto v : words) {
    w.push_back(v);
    tw.add(v);
  }
  EXPECT_EQ(std::move(tb).finish(), b.dump());
  EXPECT_EQ(std::move(tw).finish(), w.dump());
}

TEST(JsonListTextTest, RecordsAsDump) {
  struct Case {
    std::int64_t a, b;
  };
  const std::vector<std::vector<Case>> cases = {
      {}, {{0, 0}}, {{1, 2}, {3, 4}}, {{kMin, kMax}, {-1, 255}, {65535, -65536}}};
  for (const auto& records : cases) {
    Json expected = Json::array();
    JsonListText text;
    JsonListText pairs;  // the same records through the per-sample form
    for (const auto& r : records) {
      Json item = Json::object();
      item["offset"] = r.a;
      item["value"] = r.b;
      expected.push_back(std::move(item));
      text.addRecord({{"offset", r.a}, {"value", r.b}});
      pairs.addOffsetValue(r.a, r.b);
    }
    EXPECT_EQ(std::move(text).finish(), expected.dump());
    // Both ways of adding are held to the same reference, so addOffsetValue(1, 2) must write
    // {"offset":1,"value":2}, exactly as the named fields do.
    EXPECT_EQ(std::move(pairs).finish(), expected.dump());
  }
  // Seven fields, as the activity items.
  Json item = Json::object();
  const char* keys[] = {"step_count", "exercise_min", "activity_calories", "rest_calories",
                        "distance",   "stand_time",   "wear_time"};
  // Gives -3, 997, 1997 and so on up to 5997. The literals passed to addRecord below repeat these
  // results and have to change with the formula.
  for (int i = 0; i < 7; ++i) item[keys[i]] = i * 1000 - 3;
  JsonListText text;
  text.addRecord({{keys[0], -3}, {keys[1], 997}, {keys[2], 1997}, {keys[3], 2997},
                  {keys[4], 3997}, {keys[5], 4997}, {keys[6], 5997}});
  EXPECT_EQ(std::move(text).finish(), Json::array({item}).dump());
}

TEST(JsonListTextTest, LongRecordsAsDump) {
  // Records past the writer's stack buffer: long keys, many extreme values.
  const std::string longKey(600, 'k');
  Json item = Json::object();
  item[longKey] = kMin;
  item["b"] = kMax;
  Json many = Json::object();
  std::vector<std::string> keys;
  for (int i = 0; i < 30; ++i) keys.push_back("field_" + std::to_string(i));
  for (const auto& k : keys) many[k] = kMin;
  JsonListText text;
  // Both records go into one writer, so the comma between two long records is checked as well.
  text.addRecord({{longKey, kMin}, {"b", kMax}});
  text.addRecord({{keys[0], kMin},  {keys[1], kMin},  {keys[2], kMin},  {keys[3], kMin},
                  {keys[4], kMin},  {keys[5], kMin},  {keys[6], kMin},  {keys[7], kMin},
                  {keys[8], kMin},  {keys[9], kMin},  {keys[10], kMin}, {keys[11], kMin},
                  {keys[12], kMin}, {keys[13], kMin}, {keys[14], kMin}, {keys[15], kMin},
                  {keys[16], kMin}, {keys[17], kMin}, {keys[18], kMin}, {keys[19], kMin},
                  {keys[20], kMin}, {keys[21], kMin}, {keys[22], kMin}, {keys[23], kMin},
                  {keys[24], kMin}, {keys[25], kMin}, {keys[26], kMin}, {keys[27], kMin},
                  {keys[28], kMin}, {keys[29], kMin}});
  EXPECT_EQ(std::move(text).finish(), Json::array({item, many}).dump());
}

TEST(JsonListTextTest, ContinuesAStoredListAsPushBackWould) {
  const std::vector<std::string> stored = {"[]", "[1]", "[{\"offset\":1,\"value\":2}]",
                                           "[ 1 , 2 ]"};
  for (const auto& text : stored) {
    // Adding nothing must give the stored text back. After "[]" the first new record takes no
    // comma, while "[1]" has to become [1,{"offset":0,"value":0}].
    for (int added = 0; added < 3; ++added) {
      Json old = Json::parse(text);
      // Parsing and dumping drops the spaces first, so "[ 1 , 2 ]" reaches continuing() as
      // "[1,2]".
      JsonListText list = JsonListText::continuing(old.dump());
      for (int i = 0; i < added; ++i) {
        Json item = Json::object();
        item["offset"] = i;
        item["value"] = -i;
        old.push_back(std::move(item));
        list.addRecord({{"offset", i}, {"value", -i}});
      }
      EXPECT_EQ(std::move(list).finish(), old.dump()) << text << " + " << added;
    }
  }
}

TEST(JsonListTextTest, RandomListsAsDump) {
  std::mt19937_64 rng(42);
  for (int round = 0; round < 200; ++round) {
    Json expected = Json::array();
    JsonListText text;
    const int n = static_cast<int>(rng() % 50);
    for (int i = 0; i < n; ++i) {
      // The shift by 0 to 63 bits spreads the sizes; without it nearly all values would have 18 or
      // 19 digits. Shifting a negative number right keeps its sign.
      const auto v = static_cast<std::int64_t>(rng()) >> (rng() % 64);
      expected.push_back(v);
      text.add(v);
    }
    // The fixed seed makes a failing round repeatable, and ASSERT stops at the first one.
    ASSERT_EQ(std::move(text).finish(), expected.dump());
  }
}

}  // namespace
}  // namespace pelko
