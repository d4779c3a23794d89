// The parse loop every record parser shares: complete, partial and hostile
// streams for each of the eight kinds, and what reaches the day log.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "logic/model/health_data_models.h"
#include "tests/records/stream_builder.h"
#include "tests/support/day_log_reader.h"

namespace {

using pelko::RecordStreamEnd;
using pelko::testing::Bytes;
using pelko::testing::StreamBuilder;

// What the tests need to build a stream for one kind of record: the name its text and log lines
// begin with, the type number that selects its parser, the fewest bytes its head may have, and the
// size of one item.
struct Kind {
  const char* model;
  std::int64_t syncType;
  std::size_t headSize;
  std::size_t itemSize;
};

// Type 6 is left out because it has no parser, which a later test checks.
const Kind kKinds[] = {
    {"HeartRateDataModel", 0, 40, 2}, {"StressDataModel", 1, 23, 2},
    {"SpoDataModel", 2, 23, 2},       {"SleepDataModel", 3, 35, 2},
    {"SportDataModel", 4, 106, 2},    {"ActivityDataModel", 5, 62, 9},
    {"HrvDataModel", 7, 11, 2},       {"NoiseDataModel", 8, 23, 2},
};

// The model is a variant over the kinds, and the generic lambda works for whichever one it holds
// because they all have a data list.
std::size_t recordCount(const pelko::HealthDataModel& model) {
  return std::visit([](const auto& m) { return m.data.size(); }, model);
}

// A good head record followed by a good item record of two items.
StreamBuilder goodDay(const Kind& kind) {
  // The builder is returned, not its bytes, so that a case can add a damaged tail. With a six-byte
  // header per record, a heart rate day takes 6 + 40 + 6 + 4 = 56 bytes.
  StreamBuilder s;
  s.record(1, Bytes(kind.headSize, 0x11)).record(2, Bytes(kind.itemSize * 2, 0x22));
  return s;
}

// One way for a stream to end, with what must come of it. build is a plain function pointer, so
// the lambdas in the table cannot capture and get the sizes through their argument.
struct Case {
  const char* name;
  Bytes (*build)(const Kind&);
  std::size_t records;
  RecordStreamEnd end;
  // Day-log text with "%s" for the model's name; empty: nothing logged.
  const char* log;
};

// In the log texts %n stands for the stream's size and %p for the byte where the refused record
// starts. The cases share one rule: whatever was read whole before the bad end is kept, and only
// the reason and the log line differ.
const Case kCases[] = {
    {"whole stream", [](const Kind& k) { return goodDay(k).bytes(); }, 2, RecordStreamEnd::complete,
     ""},
    {"empty stream", [](const Kind&) { return Bytes{}; }, 0, RecordStreamEnd::complete, ""},
    {"one stray byte",
     [](const Kind& k) { return goodDay(k).raw({0x01}).bytes(); }, 2, RecordStreamEnd::strayBytes,
     "%s: 1 stray bytes after the last record ignored (stream of %n bytes, 2 records kept)"},
    {"five stray bytes",
     [](const Kind& k) { return goodDay(k).raw({1, 2, 3, 4, 5}).bytes(); }, 2,
     RecordStreamEnd::strayBytes,
     "%s: 5 stray bytes after the last record ignored (stream of %n bytes, 2 records kept)"},
    {"stray bytes alone", [](const Kind&) { return Bytes{1, 0, 0}; }, 0, RecordStreamEnd::strayBytes,
     "%s: 3 stray bytes after the last record ignored (stream of 3 bytes, 0 records kept)"},
    {"length FF FF FF FF after two records",
     [](const Kind& k) { return goodDay(k).recordWithLength(2, 0xFFFFFFFF, {1, 2, 3, 4}).bytes(); },
     2, RecordStreamEnd::truncated, "%s: record at byte %p runs past the end of the stream (stream of %n bytes, 2 records kept)"},
    {"length FF FF FF FF in a head",
     [](const Kind& k) {
       // The length claims 4294967295 bytes where only a head's worth follows. The record must be
       // refused although the bytes of a good head are there.
       return goodDay(k).recordWithLength(1, 0xFFFFFFFF, Bytes(k.headSize, 0)).bytes();
     },
     2, RecordStreamEnd::truncated, "%s: record at byte %p runs past the end of the stream (stream of %n bytes, 2 records kept)"},
    {"value cut short after a head",
     [](const Kind& k) {
       // Here the cut comes after the head alone, so one record is kept: the item record claims
       // 1000 bytes and has 10.
       StreamBuilder s;
       s.record(1, Bytes(k.headSize, 0)).recordWithLength(2, 1000, Bytes(10, 0));
       return s.bytes();
     },
     1, RecordStreamEnd::truncated, "%s: record at byte %p runs past the end of the stream (stream of %n bytes, 1 records kept)"},
    {"head one byte short after a day",
     [](const Kind& k) { return goodDay(k).record(1, Bytes(k.headSize - 1, 0)).bytes(); }, 2,
     RecordStreamEnd::headTooShort, "%s: head record at byte %p is too short (stream of %n bytes, 2 records kept)"},
    {"header of an empty item record at the very end",
     [](const Kind& k) { return goodDay(k).record(2, {}).bytes(); }, 3, RecordStreamEnd::complete,
     ""},
};

// Fills in a case's log text. Each mark is replaced once, at its first place, and a mark that the
// text lacks is passed over, so texts with fixed numbers work too.
std::string expand(std::string text, const std::string& model, std::size_t size, std::size_t at) {
  auto replace = [&text](const std::string& from, const std::string& to) {
    if (auto pos = text.find(from); pos != std::string::npos) text.replace(pos, from.size(), to);
  };
  replace("%s", model);
  replace("%n", std::to_string(size));
  replace("%p", std::to_string(at));
  return text;
}

TEST(RecordStreamTest, EveryKindKeepsTheRecordsBeforeADamagedOrShortEnd) {
  for (const Kind& kind : kKinds) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(kind.model) + ": " + c.name);
      // A fresh environment for each pair of kind and case keeps the day log to the lines of this
      // one parse; binding its runtime is what lets the parser reach that log.
      pelko::EngineEnv env;
      pelko::Runtime::Bind bind(&env.runtime());
      const Bytes stream = c.build(kind);
      auto parsed = pelko::parseHealthRecords(kind.syncType, stream);
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(recordCount(*parsed->model), c.records);
      EXPECT_EQ(parsed->end, c.end);
      EXPECT_EQ(parsed->complete, c.end == RecordStreamEnd::complete);
      EXPECT_EQ(parsed->size, stream.size());
      EXPECT_LE(parsed->consumed, stream.size());
      if (parsed->complete) {
        EXPECT_EQ(parsed->consumed, stream.size());
      }
      // For these two endings consumed stops at the start of the refused record and not inside it.
      // For heart rate that is byte 56 after a whole day, or 46 when only the head was kept.
      const std::size_t goodBytes = 12 + kind.headSize + 2 * kind.itemSize;
      if (c.end == RecordStreamEnd::truncated || c.end == RecordStreamEnd::headTooShort) {
        EXPECT_EQ(parsed->consumed, c.records == 2 ? goodBytes : 6 + kind.headSize);
      }
      const auto texts = pelko::testing::dayLogTexts(env);
      if (*c.log == '\0') {
        EXPECT_TRUE(texts.empty());
      } else {
        ASSERT_EQ(texts.size(), 1u);
        // The %p in the log must be the same number as consumed, so the parser's own result is
        // used to build the expected text.
        EXPECT_EQ(texts[0], expand(c.log, kind.model, stream.size(), parsed->consumed));
      }
    }
  }
}

TEST(RecordStreamTest, SyncTypesWithoutAParserGiveNoModel) {
  const Bytes stream = StreamBuilder().record(1, Bytes(40, 0)).bytes();
  for (std::int64_t type : {-1, 6, 9, 10, 11, 1000}) {
    EXPECT_FALSE(pelko::parseHealthRecords(type, stream).has_value()) << type;
  }
  for (const Kind& kind : kKinds) {
    // The 40-byte head is too short for sport (106) and activity (62), yet these still return a
    // model, only an empty one. A type with a parser thus differs from one without, whatever the
    // bytes.
    auto parsed = pelko::parseHealthRecords(kind.syncType, stream);
    ASSERT_TRUE(parsed.has_value()) << kind.model;
    EXPECT_EQ(pelko::healthModelText(*parsed->model).rfind(kind.model, 0), 0u) << kind.model;
  }
}

TEST(RecordStreamTest, UnknownKeyStopsWithTheKindsOwnLogText) {
  struct Stop {
    std::int64_t syncType;
    std::size_t headSize;
    const char* text;
  };
  // Heart rate logs a text of its own, the other kinds listed share one.
  const Stop stops[] = {{0, 40, "解析失败"},    {1, 23, "转model失败"}, {2, 23, "转model失败"},
                        {3, 35, "转model失败"}, {5, 62, "转model失败"}, {7, 11, "转model失败"},
                        {8, 23, "转model失败"}};
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.syncType);
    pelko::EngineEnv env;
    pelko::Runtime::Bind bind(&env.runtime());
    // Key 4 is used because heart rate knows key 3 as its low-rate events. The good head after the
    // unknown record must not be read: the parse stops there, so only one record is kept.
    const Bytes stream = StreamBuilder()
                             .record(1, Bytes(s.headSize, 0))
                             .record(4, {1, 2, 3, 4})
                             .record(1, Bytes(s.headSize, 0))
                             .bytes();
    auto parsed = pelko::parseHealthRecords(s.syncType, stream);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(recordCount(*parsed->model), 1u);
    EXPECT_EQ(parsed->end, RecordStreamEnd::unknownKey);
    EXPECT_FALSE(parsed->complete);
    EXPECT_EQ(pelko::testing::dayLogTexts(env), std::vector<std::string>{s.text});
  }
}

// No runtime is bound here, so there is no day log to write to. The stray bytes must still be
// reported in the result, and the head kept.
TEST(RecordStreamTest, ParsesWithoutARuntimeAndLogsNothing) {
  const Bytes stream = StreamBuilder().record(1, Bytes(40, 0)).raw({1, 2}).bytes();
  auto parsed = pelko::HeartRateDataModel::parse(stream);
  EXPECT_EQ(parsed.model.data.size(), 1u);
  EXPECT_EQ(parsed.end, RecordStreamEnd::strayBytes);
  EXPECT_EQ(pelko::HeartRateDataModel::fromBuffer(stream).data.size(), 1u);
}

}  // namespace
