// Text forms of whole models, byte for byte: generated health data and
// streams of random records of every kind against the digests of the texts
// the first, plain writer produced (every string append on its own), and the
// values at the edges of their types written out in full.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "logic/model/health_data_models.h"
#include "sim/health_data_generator.h"
#include "sim/health_record_encoder.h"
#include "tests/records/stream_builder.h"

namespace {

using namespace pelko;
using pelko::testing::Bytes;
using pelko::testing::StreamBuilder;

constexpr int kKinds[] = {0, 1, 2, 3, 4, 5, 7, 8};

std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Records of the kind's keys (and for workouts one past them) with random
// values: heads of at least 106 bytes, item runs of 0 to 700 bytes (some of a
// length the items do not divide, which are left out).
Bytes randomStream(int kind, std::uint64_t seed) {
  std::uint64_t state = seed;
  const int keys = kind == 0 ? 3 : kind == 4 ? 10 : 2;
  StreamBuilder b;
  for (int r = 0; r < 60; ++r) {
    const auto key = static_cast<std::uint8_t>(1 + splitmix(state) % static_cast<std::uint64_t>(keys));
    const std::size_t length = key == 1 ? 106 + splitmix(state) % 40 : splitmix(state) % 701;
    Bytes value(length);
    for (auto& byte : value) byte = static_cast<std::uint8_t>(splitmix(state));
    b.record(key, value, static_cast<std::uint8_t>(r));
  }
  return b.bytes();
}

struct Digest {
  std::size_t size;
  std::uint64_t hash;
};

// Collects the pieces of a text, counting them.
class Collected final : public TextChunks {
 public:
  explicit Collected(std::size_t pieceSize) : TextChunks(pieceSize) {}
  std::string text;
  int pieces = 0;

 private:
  void take(const std::string& piece) override {
    text += piece;
    ++pieces;
  }
};

Digest digestOf(int kind, const Bytes& stream) {
  auto parsed = parseHealthRecords(kind, stream);
  if (!parsed) return {0, 0};
  const std::string text = healthModelText(*parsed->model);
  // Written in pieces, small and large, it is the same text.
  for (std::size_t pieceSize : {1u, 100u, 1u << 20}) {
    Collected c(pieceSize);
    writeHealthModelText(*parsed->model, c);
    c.handOn();
    EXPECT_EQ(c.text, text) << pieceSize;
  }
  return {text.size(), fnv1a(text)};
}

TEST(TextFormTest, GeneratedAndRandomModelsAsThePlainWriterWroteThem) {
  sim::GeneratorOptions o;
  o.days = 30;
  o.seed = 11;
  const sim::HealthDataSet data = sim::generateHealthData(o);
  // {kind, size, digest} of the generated month, then of three random streams.
  struct Row {
    int kind;
    Digest generated;
    Digest random[3];
  };
  const Row rows[] = {
#include "tests/records/text_form_digests.inc"
  };
  ASSERT_EQ(std::size(rows), std::size(kKinds));
  for (const Row& row : rows) {
    SCOPED_TRACE("kind " + std::to_string(row.kind));
    const Digest g = digestOf(row.kind, sim::encodeKind(data, row.kind));
    EXPECT_EQ(g.size, row.generated.size);
    EXPECT_EQ(g.hash, row.generated.hash);
    for (int i = 0; i < 3; ++i) {
      const Digest r = digestOf(row.kind, randomStream(row.kind, static_cast<std::uint64_t>(row.kind * 10 + i)));
      EXPECT_EQ(r.size, row.random[i].size) << "random " << i;
      EXPECT_EQ(r.hash, row.random[i].hash) << "random " << i;
    }
  }
}

TEST(TextFormTest, ValuesAtTheEdgesOfTheirTypes) {
  EXPECT_EQ(textOf(TrailData{INT32_MIN, INT32_MAX}),
            "TrailData{latitude: -2147483648, longitude: 2147483647}");
  EXPECT_EQ(textOf(TrailData{0, -1}), "TrailData{latitude: 0, longitude: -1}");

  HeartRateHead head;
  head.year = 65535;
  head.startTime = UINT32_MAX;
  head.dataSize = 1000;
  head.average = 255;
  head.raisedHr = 9;
  head.silentHr = 10;
  head.hrInterval = {{99, 100}, {100, 999}};
  head.data = {0, 255};
  EXPECT_EQ(textOf(head),
            "HeartRateHead{year: 65535, month: 0, day: 0, startTime: 4294967295, silentHr: 10, "
            "hrInterval: [RateHeadInterval{threshold: 99, minute: 100}, RateHeadInterval{threshold: "
            "100, minute: 999}], dataSize: 1000, average: 255, raisedHr: 9, dataCount: null, data: [0, "
            "255]}");
  head.dataCount = INT64_MIN;
  head.hrInterval.clear();
  head.data.clear();
  EXPECT_EQ(textOf(head),
            "HeartRateHead{year: 65535, month: 0, day: 0, startTime: 4294967295, silentHr: 10, "
            "hrInterval: [], dataSize: 1000, average: 255, raisedHr: 9, dataCount: "
            "-9223372036854775808, data: []}");

  // A number list longer than any buffer it passes through.
  HrvHead hrv;
  std::string expected = "HrvHead{year: 0, month: 0, day: 0, startTime: 0, average: 0, sleepHrvMax: 0, "
                         "sleepHrvMin: 0, data: [";
  for (int i = 0; i < 1000; ++i) {
    hrv.data.push_back(static_cast<std::uint8_t>(i * 7));
    expected += (i ? ", " : "") + std::to_string(static_cast<std::uint8_t>(i * 7));
  }
  expected += "]}";
  EXPECT_EQ(textOf(hrv), expected);
}

// A class name longer than the writer's gathering room, and fields after it.
struct LongNamed {
  std::string name;
  std::optional<std::uint32_t> value;
  void appendTo(std::string& out) const { TextFields(out, name).field(name, value).field("flag", true); }
};

TEST(TextFormTest, PiecesLongerThanTheGatheringRoom) {
  const std::string name(300, 'n');
  EXPECT_EQ(textOf(LongNamed{name, 7}), name + "{" + name + ": 7, flag: true}");
  EXPECT_EQ(textOf(LongNamed{name, std::nullopt}), name + "{" + name + ": null, flag: true}");
  const std::vector<LongNamed> list{{"a", 1}, {"b", UINT32_MAX}};
  std::string out = "x";
  appendText(out, list);
  EXPECT_EQ(out, "x[a{a: 1, flag: true}, b{b: 4294967295, flag: true}]");
}

}  // namespace
