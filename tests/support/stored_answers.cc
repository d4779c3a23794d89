/*
 * Builds each answer as one growing string: for the daily kinds, envelope() opens the reply and
 * calls a row writer once per day, which draws its numbers, derives totals from them and writes
 * the members through Object. No generator state is kept between calls. A number depends on a
 * stream seed and an index alone, so a draw added at a fresh index leaves the others as they were.
 * Workouts bypass envelope() because not every day has one.
 */
#include "tests/support/stored_answers.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "sim/health_data_generator.h"

namespace pelko::testing {
namespace {

// A counter-based generator: value n of stream `seed`, spread over 32 bits.
std::uint32_t draw(std::uint32_t seed, std::uint32_t n) {
  // Multiplication binds tighter than ^, so seed and index are scaled separately and then mixed.
  // Unsigned arithmetic wraps by definition, which keeps the result equal across platforms; signed
  // types would not allow that.
  std::uint32_t x = seed * 0x9E3779B9u ^ (n + 0x7F4A7C15u) * 0x85EBCA6Bu;
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// Both ends are included: low 5 and high 40 take the draw modulo 36, giving 0 to 35, then shift it
// to 5 to 40. low may be negative, but high must not be below low, or the modulus can become zero.
int between(std::uint32_t seed, std::uint32_t n, int low, int high) {
  return low + static_cast<int>(draw(seed, n) % static_cast<std::uint32_t>(high - low + 1));
}

// "YYYY-MM-DD" of the day `back` days before 2024-12-31.
std::string dateText(int back) {
  const sim::HealthDate date = sim::addDays(sim::HealthDate{2024, 12, 31}, -back);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buffer;
}

// Writes one JSON object member by member.
class Object {
 public:
  // The opening brace is written at once, and out is held by reference, so it must outlive this
  // object. Members appear in call order.
  explicit Object(std::string& out) : out_(out) { out_ += '{'; }
  Object& integer(std::string_view key, long long value) {
    name(key);
    out_ += std::to_string(value);
    return *this;
  }
  Object& text(std::string_view key, std::string_view value) {
    name(key);
    out_ += '"';
    for (const char c : value) {
      // Quotes and backslashes are the characters escaped here, so callers pass text without
      // control characters. The heart-rate zones rely on this: their JSON goes in as a string, and
      // {"threshold" is written as {\"threshold\".
      if (c == '"' || c == '\\') out_ += '\\';
      out_ += c;
    }
    out_ += '"';
    return *this;
  }
  Object& null(std::string_view key) {
    name(key);
    out_ += "null";
    return *this;
  }
  // The value written by the caller right after this call.
  std::string& raw(std::string_view key) {
    name(key);
    // This is the whole output, not a separate buffer, so exactly one complete JSON value has to
    // be appended before the next member or close().
    return out_;
  }
  // No destructor writes the brace; a row left without this call is broken JSON.
  void close() { out_ += '}'; }

 private:
  // Puts a comma before each member but the first. Keys are written unescaped, so they must
  // contain no quote or backslash.
  void name(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += key;
    out_ += "\":";
  }

  std::string& out_;
  bool first_ = true;
};

void integers(std::string& out, const std::vector<int>& values) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(values[i]);
  }
  out += ']';
}

// The envelope around rows that `row(out, back)` writes, newest day first.
template <class Row>
std::string envelope(int days, Row row) {
  // Day 0 is the newest. With days at zero or below, the loop does not run and data is an empty
  // array.
  std::string out = "{\"code\":0,\"data\":[";
  for (int back = 0; back < days; ++back) {
    if (back) out += ',';
    row(out, back);
  }
  out += "],\"error\":\"\"}";
  return out;
}

struct Series {
  std::vector<int> values;
  int min = 0;
  int max = 0;
  int average = 0;
};

// count must be above zero: the minimum and maximum are read through iterators into values, and
// the average divides by count. The average drops its fraction, so 1, 2 and 2 give 5 / 3 = 1.
Series series(std::uint32_t seed, int count, int low, int high) {
  Series s;
  long long sum = 0;
  for (int i = 0; i < count; ++i) s.values.push_back(between(seed, static_cast<std::uint32_t>(i), low, high));
  for (int v : s.values) sum += v;
  s.min = *std::min_element(s.values.begin(), s.values.end());
  s.max = *std::max_element(s.values.begin(), s.values.end());
  s.average = static_cast<int>(sum / count);
  return s;
}

// "datas" of a per-day series: {"offset","value"} records.
void samples(std::string& out, const Series& s, int offset) {
  // The offset is the same in each record: it is the spacing between samples, not a running
  // position in the day.
  out += '[';
  for (std::size_t i = 0; i < s.values.size(); ++i) {
    if (i) out += ',';
    out += "{\"offset\":";
    out += std::to_string(offset);
    out += ",\"value\":";
    out += std::to_string(s.values[i]);
    out += '}';
  }
  out += ']';
}

// Noise and blood oxygen: the same seven columns.
std::string levelAnswer(int days, std::uint32_t kind, int perDay, int low, int high) {
  return envelope(days, [&](std::string& out, int back) {
    // Kinds lie 100000 apart, so the days of one kind do not run into the seeds of the next below
    // that many days. Kind 3 on day 2 uses 300002.
    const auto seed = kind * 100000u + static_cast<std::uint32_t>(back);
    const Series s = series(seed, perDay, low, high);
    // perDay has to divide 1440 for offset_last to reach the full day: 144 values give 10 and 144
    // * 10 = 1440; 96 values give 15.
    const int offset = 1440 / perDay;
    Object row(out);
    // The newest day gets the highest id: three days are numbered 3, 2, 1.
    row.integer("id", days - back)
        .integer("userID", 1)
        .text("deviceId", "1")
        .text("creat_time", dateText(back))
        .integer("offset_last", offset * perDay)
        .integer("min", s.min)
        .integer("max", s.max)
        .integer("average", s.average);
    samples(row.raw("datas"), s, offset);
    row.close();
  });
}

}  // namespace

std::string heartRateAnswer(int days) {
  return envelope(days, [&](std::string& out, int back) {
    const auto seed = 100000u + static_cast<std::uint32_t>(back);
    const Series s = series(seed, 1440, 48, 150);
    std::string zones = "[";
    for (int z = 0; z < 5; ++z) {
      if (z) zones += ',';
      // Thresholds run 100, 115, 130, 145, 160. The draw indices start at 5000, beyond the 1440
      // used by the samples, so the zone minutes do not reuse a sample's draw.
      zones += "{\"threshold\":" + std::to_string(100 + 15 * z) +
               ",\"minute\":" + std::to_string(between(seed, 5000u + static_cast<std::uint32_t>(z), 0, 90)) + "}";
    }
    zones += "]";
    Object row(out);
    row.integer("id", days - back)
        .integer("userID", 1)
        .text("deviceId", "1")
        .text("creat_time", dateText(back))
        .integer("offset_last", 1440)
        .integer("silent_hr", between(seed, 6000u, 48, 62))
        .integer("min", s.min)
        .integer("max", s.max)
        .integer("average", s.average)
        .integer("raisedHr", between(seed, 6001u, 0, 3))
        .text("hr_interval", zones);
    samples(row.raw("datas"), s, 1);
    row.close();
  });
}

std::string stressAnswer(int days) {
  return envelope(days, [&](std::string& out, int back) {
    const auto seed = 200000u + static_cast<std::uint32_t>(back);
    const Series s = series(seed, 288, 1, 99);
    int bands[4] = {0, 0, 0, 0};
    // A limit belongs to the band above it: 29 counts in band 0, 30 in band 1, 60 in band 2 and 80
    // in band 3.
    for (int v : s.values) ++bands[v < 30 ? 0 : v < 60 ? 1 : v < 80 ? 2 : 3];
    // Shares are cut to whole percents, so veryHigh takes the remainder to make the four add up to
    // 100. Counts of 84, 87, 58 and 59 give 29, 30 and 20, leaving 21 where the last band's own
    // share would be 20.
    const auto share = [&](int band) { return bands[band] * 100 / 288; };
    Object row(out);
    row.integer("id", days - back)
        .integer("userID", 1)
        .text("deviceId", "1")
        .text("creat_time", dateText(back))
        .integer("offset_last", 1440)
        .integer("min", s.min)
        .integer("max", s.max)
        .integer("average", s.average)
        .integer("low", share(0))
        .integer("usual", share(1))
        .integer("higher", share(2))
        .integer("veryHigh", 100 - share(0) - share(1) - share(2));
    // 288 values a day lie 1440 / 288 = 5 minutes apart.
    samples(row.raw("datas"), s, 5);
    row.close();
  });
}

std::string noiseAnswer(int days) { return levelAnswer(days, 3, 144, 30, 95); }

std::string oxygenAnswer(int days) { return levelAnswer(days, 4, 96, 88, 100); }

std::string activityAnswer(int days) {
  return envelope(days, [&](std::string& out, int back) {
    const auto seed = 500000u + static_cast<std::uint32_t>(back);
    // Items are collected in their own string because the totals, which come earlier in the row,
    // are known just after the loop.
    std::string items = "[";
    long long steps = 0, calories = 0, rest = 0, distance = 0, exercise = 0, stood = 0;
    // Hours 7 to 22 give 16 items, while activity_item_count stays at 24.
    for (int hour = 7; hour < 23; ++hour) {  // the night hours were not worn
      // Each hour owns eight indices and uses five, so hour 7 draws from 56 to 60 and hour 8
      // starts at 64. Up to three more fields fit without disturbing existing values.
      const auto n = static_cast<std::uint32_t>(hour * 8);
      const int step = between(seed, n, 0, 2400), ex = between(seed, n + 1, 0, 40);
      const int cal = between(seed, n + 2, 0, 200), restCal = between(seed, n + 3, 40, 80);
      // Distance follows the steps instead of being drawn: 2400 steps give 1680. stand is 0 or 1,
      // so its sum counts hours.
      const int dist = step * 7 / 10, stand = between(seed, n + 4, 0, 1);
      steps += step, exercise += ex, calories += cal, rest += restCal, distance += dist, stood += stand;
      if (hour > 7) items += ',';
      Object item(items);
      item.integer("step_count", step)
          .integer("exercise_min", ex)
          .integer("activity_calories", cal)
          .integer("rest_calories", restCal)
          .integer("distance", dist)
          .integer("stand_time", stand)
          .integer("wear_time", 60);
      item.close();
    }
    items += "]";
    Object row(out);
    row.integer("id", days - back)
        .integer("userID", 1)
        .text("deviceId", "1")
        .text("creat_time", dateText(back))
        .null("offset_last")
        .integer("total_step", steps)
        .integer("total_exercise_min", exercise)
        .integer("total_activity_calories", calories)
        .integer("total_rest_calories", rest)
        .integer("total_distances", distance)
        .integer("total_stand_hour", stood)
        .integer("activity_item_count", 24);
    row.raw("datas") += items;
    row.close();
  });
}

std::string sleepAnswer(int days) {
  return envelope(days, [&](std::string& out, int back) {
    const auto seed = 600000u + static_cast<std::uint32_t>(back);
    // Indices 0 to 2 serve single values, 10 to 39 the stages and 100 to 129 the durations. More
    // than 90 stages would make the last two ranges overlap.
    const int asleepMinute = between(seed, 0, 0, 59), stages = between(seed, 1, 14, 30);
    int minutes[4] = {0, 0, 0, 0}, counts[4] = {0, 0, 0, 0}, last = 0, total = 0;
    std::string items = "[";
    for (int i = 0; i < stages; ++i) {
      const int stage = between(seed, 10u + static_cast<std::uint32_t>(i), 1, 4);
      const int duration = between(seed, 100u + static_cast<std::uint32_t>(i), 5, 40);
      // Stages are numbered from 1, the arrays from 0. After the loop, last holds the final
      // stage's duration, which becomes offset_last.
      minutes[stage - 1] += duration, ++counts[stage - 1], total += duration, last = duration;
      if (i) items += ',';
      items += "{\"stage\":" + std::to_string(stage) + ",\"duration\":" + std::to_string(duration) + "}";
    }
    items += "]";
    const std::string day = dateText(back), before = dateText(back + 1);
    char asleep[64], up[64];
    std::snprintf(asleep, sizeof asleep, "%s 23:%02d:00", before.c_str(), asleepMinute);
    // Sleep starts at 23:MM on the day before, so taking off 1440 gives a minute of the wake-up
    // day. Asleep at 23:30 for 450 minutes: 1380 + 30 + 450 - 1440 = 420, or 07:00. At least 14
    // stages of 5 minutes make 70, so the result cannot be negative.
    const int upMinute = 23 * 60 + asleepMinute + total - 1440;
    std::snprintf(up, sizeof up, "%s %02d:%02d:00", day.c_str(), upMinute / 60, upMinute % 60);
    Object row(out);
    row.integer("id", days - back)
        .integer("userID", 1)
        .text("deviceId", "1")
        .text("get_up_date", day)
        .integer("offset_last", last)
        .text("fall_asleep_time", asleep)
        .text("get_up_time", up)
        .integer("total_sleep_time_mins", total)
        .integer("wake_mins", minutes[0])
        .integer("light_sleep_mins", minutes[1])
        .integer("deep_sleep_mins", minutes[2])
        .integer("rem_mins", minutes[3])
        .integer("wake_count", counts[0])
        .integer("light_sleep_count", counts[1])
        .integer("deep_sleep_count", counts[2])
        .integer("rem_count", counts[3])
        .integer("sleep_score", between(seed, 2, 50, 98));
    row.raw("datas") += items;
    row.close();
  });
}

namespace {

// Writes one complete row for both the list and the single answer. The item counts and the series
// lengths come from the same minutes and km, so a change to one side must be made on the other
// too.
void workoutRow(std::string& out, std::uint32_t seed, long long id, int back) {
  const int minutes = between(seed, 0, 20, 90);
  // Series draw from blocks of 1000 indices, above those of the single fields, so no list here may
  // grow past 1000 values.
  const auto list = [&](std::uint32_t stream, int count, int low, int high) {
    std::vector<int> values;
    for (int i = 0; i < count; ++i) {
      values.push_back(between(seed, stream * 1000u + static_cast<std::uint32_t>(i), low, high));
    }
    return values;
  };
  const std::vector<int> hr = list(1, minutes, 90, 175);
  // Counts a started kilometre as a whole one: 20 minutes give 4 and 90 give 16.
  const int km = minutes / 6 + 1;
  const std::string day = dateText(back);
  char start[64], end[64];
  std::snprintf(start, sizeof start, "%s 07:%02d:00", day.c_str(), between(seed, 2, 0, 29));
  // The end is counted from 07:30, later than the latest start of 07:29, so it follows the start
  // for any draw. 45 minutes give 75, written as 08:15.
  std::snprintf(end, sizeof end, "%s %02d:%02d:00", day.c_str(), 7 + (30 + minutes) / 60, (30 + minutes) % 60);
  Object row(out);
  row.integer("id", id)
      .integer("userID", 1)
      .text("deviceId", "1")
      .text("creatTime", day)
      .text("startTime", start)
      .text("endTime", end)
      .integer("sportType", between(seed, 3, 0, 85))
      .integer("isConnectApp", between(seed, 4, 0, 1))
      .integer("sportStartType", between(seed, 5, 0, 2))
      .integer("durations", minutes * 60)
      .integer("goalType", between(seed, 6, 0, 7))
      .integer("goalData", between(seed, 7, 0, 10000))
      .integer("avgHrValue", between(seed, 8, 100, 150))
      .integer("maxHrValue", between(seed, 9, 150, 190))
      .integer("minHrValue", between(seed, 10, 70, 100));
  // The five keys use indices 11 to 15. Each is at most minutes * 12, so together they cannot
  // exceed durations, which is minutes * 60.
  std::uint32_t zone = 11;
  for (const char* key : {"warmUpTime", "fatBurningTime", "aerobicExerciseTime", "anaerobicExerciseTime",
                          "extremeExerciseTime"}) {
    row.integer(key, between(seed, zone++, 0, minutes * 12));
  }
  // Taking up to 999 off km * 1000 keeps the distance within the last started kilometre: km 4
  // gives 3001 to 4000, which fits four per-kilometre items.
  row.integer("totalStep", minutes * between(seed, 20, 100, 170))
      .integer("totalCalories", minutes * between(seed, 21, 5, 12))
      .integer("totalDistance", km * 1000 - between(seed, 22, 0, 999))
      .integer("avgKmPace", between(seed, 23, 240, 420))
      .integer("fastKmPace", between(seed, 24, 200, 240))
      .integer("avgSpeed", between(seed, 25, 80, 150))
      .integer("fastSpeed", between(seed, 26, 150, 200))
      .integer("avgStepFrequency", between(seed, 27, 140, 180))
      .integer("maxStepFrequency", between(seed, 28, 180, 200))
      .integer("avgStepStride", between(seed, 29, 80, 120))
      .integer("maxStepStride", between(seed, 30, 120, 150))
      .integer("trainingEffect", between(seed, 31, 10, 50))
      .integer("vozmax", between(seed, 32, 30, 60))
      .integer("grade", between(seed, 33, 1, 5))
      .integer("recoveryTime", between(seed, 34, 6, 72))
      .integer("hrItemCount", minutes)
      .integer("kmSpeedCount", km)
      .integer("paceCount", km)
      .integer("stepFrequencyCount", minutes)
      .integer("stepStrideCount", minutes);
  integers(row.raw("hrValueItem"), hr);
  // list() writes nothing to the output, so it does not matter whether it or raw() is evaluated
  // first.
  integers(row.raw("kmSpeedItem"), list(2, km, 80, 200));
  integers(row.raw("stepFrequencyItem"), list(3, minutes, 140, 200));
  integers(row.raw("kmPaceItem"), list(4, km, 200, 420));
  integers(row.raw("stepStrideItem"), list(5, minutes, 80, 150));
  std::string& track = row.raw("trailData");
  track += '[';
  // The track is a random walk from a drawn start, with ten points a minute and steps of at most
  // 40 either way. Its 900 points at most use indices 7000 to 7899 and 9000 to 9899, so the two
  // axes move independently.
  int latitude = 31000000 + between(seed, 40, 0, 99999), longitude = -121000000 - between(seed, 41, 0, 99999);
  for (int i = 0; i < minutes * 10; ++i) {
    latitude += between(seed, 7000u + static_cast<std::uint32_t>(i), -40, 40);
    longitude += between(seed, 9000u + static_cast<std::uint32_t>(i), -40, 40);
    if (i) track += ',';
    track += "{\"latitude\":" + std::to_string(latitude) + ",\"longitude\":" + std::to_string(longitude) + "}";
  }
  track += ']';
  // Takes five eighths of the kilometre count, rounds down and adds one, so the list is never
  // empty: km 4 gives 3 values and km 16 gives 11.
  integers(row.raw("miSpeedItem"), list(6, km * 5 / 8 + 1, 80, 200));
  integers(row.raw("miPaceItem"), list(7, km * 5 / 8 + 1, 320, 680));
  row.close();
}

}  // namespace

std::string workoutsAnswer(int days) {
  std::string out = "{\"code\":0,\"data\":[";
  bool first = true;
  long long id = 0;
  // This first pass counts the workouts so that the newest can take the highest id. Its test must
  // stay the exact opposite of the skip below, or the ids would no longer end at 1.
  for (int back = days - 1; back >= 0; --back) {
    if (draw(700000u, static_cast<std::uint32_t>(back)) % 5 < 2) ++id;
  }
  for (int back = 0; back < days; ++back) {
    if (draw(700000u, static_cast<std::uint32_t>(back)) % 5 >= 2) continue;  // a workout about two days in five
    // The day number cannot decide the comma here, because the newest days may have been skipped.
    if (!first) out += ',';
    first = false;
    workoutRow(out, 710000u + static_cast<std::uint32_t>(back), id--, back);
  }
  out += "],\"error\":\"\"}";
  return out;
}

std::string workoutAnswer(std::uint32_t seed) {
  std::string out = "{\"code\":0,\"data\":";
  // The seed also picks the id and a day within 365 of the newest: seed 400 gives id 401 and 400 %
  // 365 = 35 days back.
  workoutRow(out, 720000u + seed, seed + 1, static_cast<int>(seed % 365));
  out += ",\"error\":\"\"}";
  return out;
}

std::string deletionAnswer(int code) {
  return "{\"code\":" + std::to_string(code) + ",\"data\":{},\"error\":\"\"}";
}

}  // namespace pelko::testing
