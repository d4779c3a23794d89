/*
 * Produces repeatable synthetic health records for a run of days ending at a given date. Each day
 * first gets a workout plan, which the heart rate, activity and workout records all consult so
 * that they agree on when the exercise took place. Every kind of record then draws from its own
 * seeded generator, and its summary fields are computed from the samples just drawn. The order of
 * draws within a kind is part of the result: adding, removing or moving one changes the values
 * after it for the same seed.
 */
#include "sim/health_data_generator.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pelko::sim {

namespace {

// SplitMix64: small, fast and the same everywhere.
class Random {
 public:
  // The added constant gives seed 0 a nonzero starting state as well.
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}

  // The state moves by a fixed step and the shifts and multiplications scramble a copy of it, so
  // the output never feeds back into the state.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  int range(int lo, int hi) {
    // A range of one value, or a reversed one, returns lo without using up a draw, so the numbers
    // that follow do not shift.
    if (hi <= lo) return lo;
    return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  // With percent 30 the draws 0 to 29 count as true; 0 is never true and 100 always is.
  bool chance(int percent) { return range(0, 99) < percent; }

 private:
  std::uint64_t state_;
};

// The default lower bound of 1 keeps a real reading from becoming 0, which the averages treat as a
// missing value.
std::uint8_t clampByte(int v, int lo = 1, int hi = 254) {
  return static_cast<std::uint8_t>(std::clamp(v, lo, hi));
}

// Minutes 0 to 419 and 1380 to 1439 count as asleep, so 07:00 is the first waking minute and 23:00
// the first sleeping one.
bool asleepAt(int minuteOfDay) { return minuteOfDay < 7 * 60 || minuteOfDay >= 23 * 60; }

// Zero samples are left out of both the sum and the count, and the result is rounded down: 60, 0
// and 71 give 131 / 2 = 65. A list without values gives 0 instead of a division by zero.
std::uint8_t averageOf(const std::vector<SeriesSample>& samples) {
  long sum = 0;
  long n = 0;
  for (const auto& s : samples) {
    if (s.value == 0) continue;
    sum += s.value;
    ++n;
  }
  return n == 0 ? 0 : static_cast<std::uint8_t>(sum / n);
}

// The exercise decided for one day, in minutes since midnight. The two times are filled in even
// when workout is false, so they mean something only together with that flag.
struct DayPlan {
  bool workout = false;
  int workoutStartMinute = 0;  // minute of day
  int workoutMinutes = 0;
};

// Samples a whole day on a fixed grid, calling shape once per step in time order. An interval of
// 10 gives 144 samples, the first with 1 in its leading field and the others with 10. The interval
// must be above 0 for the loop to end, and shape must return values that fit a byte, since they
// are cast without clamping.
LevelDay levelDay(HealthDate date, Random& r, int interval, int (*shape)(int minute, Random& r)) {
  LevelDay day;
  day.date = date;
  for (int m = 0; m < 24 * 60; m += interval) {
    day.samples.push_back(SeriesSample{static_cast<std::uint8_t>(m == 0 ? 1 : interval),
                                       static_cast<std::uint8_t>(shape(m, r))});
  }
  day.average = averageOf(day.samples);
  return day;
}

int noiseShape(int minute, Random& r) {
  if (asleepAt(minute)) return r.range(25, 38);
  const bool commute = (minute >= 8 * 60 && minute < 9 * 60) || (minute >= 18 * 60 && minute < 19 * 60);
  return commute ? r.range(65, 88) : r.range(40, 66);
}

int spoShape(int minute, Random& r) { return asleepAt(minute) ? r.range(91, 98) : r.range(95, 99); }

int stressShape(int minute, Random& r) {
  if (asleepAt(minute)) return r.range(5, 25);
  const bool work = minute >= 9 * 60 && minute < 18 * 60;
  return work ? r.range(30, 85) : r.range(15, 55);
}

}  // namespace

// Counts in whole days since the epoch, so month ends and leap years need no special handling: 1
// March 2024 minus one day is 29 February. The input has to be a real calendar date.
HealthDate addDays(HealthDate date, int days) {
  using namespace std::chrono;
  const sys_days d = sys_days(year_month_day(year(date.year), month(static_cast<unsigned>(date.month)),
                                             day(static_cast<unsigned>(date.day)))) +
                     std::chrono::days(days);
  const year_month_day ymd(d);
  return HealthDate{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                    static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

int weekday(HealthDate date) {
  using namespace std::chrono;
  const std::chrono::weekday wd(sys_days(year_month_day(year(date.year), month(static_cast<unsigned>(date.month)),
                                          day(static_cast<unsigned>(date.day)))));
  // ISO numbering: Monday is 1 and Sunday is 7.
  return static_cast<int>(wd.iso_encoding());
}

HealthMoment addSeconds(HealthMoment m, std::int64_t seconds) {
  std::int64_t s = m.hour * 3600LL + m.minute * 60LL + m.second + seconds;
  // Negative totals must round down to the day before, while integer division rounds towards zero.
  // Ten seconds past midnight minus 20 gives s = -10, a shift of -1 and then s = 86390, which is
  // 23:59:50 on the previous day.
  std::int64_t dayShift = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  s -= dayShift * 86400;
  const HealthDate d = addDays(HealthDate{m.year, m.month, m.day}, static_cast<int>(dayShift));
  return HealthMoment{d.year, d.month, d.day, static_cast<int>(s / 3600), static_cast<int>((s / 60) % 60),
                      static_cast<int>(s % 60)};
}

bool HealthDataSet::empty() const {
  return heartRate.empty() && stress.empty() && spo2.empty() && sleep.empty() && workouts.empty() &&
         activity.empty() && hrv.empty() && noise.empty();
}

// Counts top-level entries, so a heart rate day with its 1440 samples is one row.
std::size_t HealthDataSet::rowCount() const {
  return heartRate.size() + stress.size() + spo2.size() + sleep.size() + workouts.size() + activity.size() +
         hrv.size() + noise.size();
}

HealthDataSet generateHealthData(const GeneratorOptions& options) {
  HealthDataSet out;
  // A negative count is treated as 0 and yields an empty set.
  const int days = std::max(0, options.days);
  // The last day is included: 7 days start 6 days before it.
  const HealthDate first = addDays(options.lastDay, -(days - 1));
  // The generators are seeded with the index i, not the date. Asking for more days moves the first
  // day back, so a given date then gets a different index and different values.
  for (int i = 0; i < days; ++i) {
    const HealthDate date = addDays(first, i);
    // One generator per day and kind, so one kind's shape never shifts another's.
    auto rng = [&](std::uint64_t kind) { return Random(options.seed ^ (static_cast<std::uint64_t>(i) << 8) ^ kind); };

    // The kind fills the low byte of the seed mix and the day index sits above it, so kinds must
    // stay below 256 to keep days and kinds apart.
    Random plan = rng(1);
    DayPlan p;
    p.workout = plan.chance(40);
    // Starts fall between 06:30 and 08:00 or between 17:00 and 19:30. With at most 75 minutes the
    // latest end is 20:45, so a workout never crosses midnight.
    p.workoutStartMinute = plan.chance(50) ? plan.range(6 * 60 + 30, 8 * 60) : plan.range(17 * 60, 19 * 60 + 30);
    p.workoutMinutes = plan.range(25, 75);
    auto inWorkout = [&](int minute) {
      return p.workout && minute >= p.workoutStartMinute && minute < p.workoutStartMinute + p.workoutMinutes;
    };

    // Heart rate, one sample a minute; a short off-wrist gap some days.
    {
      Random r = rng(2);
      HeartRateDay hr;
      hr.date = date;
      const int resting = r.range(52, 62);
      // -1 means no gap. The latest start is 20:00, so the 20 minutes always fit into the day.
      const int gapStart = r.chance(30) ? r.range(12 * 60, 20 * 60) : -1;
      std::array<int, 5> zoneMinutes{};
      int maxValue = 0;
      for (int m = 0; m < 24 * 60; ++m) {
        int v;
        // The order of these tests matters: a gap hides a workout it overlaps, and a workout begun
        // at 06:30 overrides the sleeping range.
        if (gapStart >= 0 && m >= gapStart && m < gapStart + 20) {
          v = 0;  // not worn: a sample without a value
        } else if (inWorkout(m)) {
          v = r.range(125, 172);
        } else if (asleepAt(m)) {
          v = resting - 4 + r.range(-3, 4);
        } else {
          // The sine adds a slow swing with a period of about 565 minutes. At the highest resting
          // rate the sum stays below 100, so only workout minutes reach the zones counted below.
          v = resting + 18 + static_cast<int>(8 * std::sin(m / 90.0)) + r.range(-6, 10);
        }
        // Zero bypasses clampByte, which would raise it to 1 and turn the gap into a reading.
        const std::uint8_t value = v == 0 ? 0 : clampByte(v);
        hr.samples.push_back(SeriesSample{1, value});
        if (value == 0) continue;
        maxValue = std::max<int>(maxValue, value);
        // These limits must match the thresholds array below, whose entries are the lower bounds:
        // 131 falls into index 2, which starts at 130.
        const int zone = value < 100 ? -1 : value < 115 ? 0 : value < 130 ? 1 : value < 145 ? 2 : value < 160 ? 3 : 4;
        if (zone >= 0) ++zoneMinutes[static_cast<std::size_t>(zone)];
      }
      static constexpr std::array<std::uint8_t, 5> thresholds = {100, 115, 130, 145, 160};
      for (std::size_t z = 0; z < 5; ++z) {
        hr.zones[z] = HeartRateZone{thresholds[z], static_cast<std::uint16_t>(zoneMinutes[z])};
      }
      hr.silentHr = static_cast<std::uint8_t>(resting);
      hr.average = averageOf(hr.samples);
      hr.raisedHr = clampByte(maxValue, 0, 255);
      if (r.chance(10)) {
        // The last number, 38 to 44, lies under the lowest value a worn sample can take, 52 - 4 -
        // 3 = 45, so the event is not visible in the samples.
        hr.lowEvents.push_back(LowHeartRateEvent{static_cast<std::uint8_t>(r.range(2, 5)),
                                                 static_cast<std::uint8_t>(r.range(0, 59)), 1,
                                                 static_cast<std::uint8_t>(r.range(38, 44))});
      }
      out.heartRate.push_back(std::move(hr));
    }

    // HRV every 30 minutes, highest asleep.
    {
      Random r = rng(3);
      HrvDay hrv;
      hrv.date = date;
      int sleepMax = 0;
      int sleepMin = 0;
      for (int m = 0; m < 24 * 60; m += 30) {
        const int v = asleepAt(m) ? r.range(45, 95) : r.range(25, 60);
        hrv.samples.push_back(SeriesSample{static_cast<std::uint8_t>(m == 0 ? 1 : 30), clampByte(v)});
        if (asleepAt(m)) {
          sleepMax = std::max(sleepMax, v);
          // Zero stands for no minimum yet; it cannot be mistaken for a reading, because sleeping
          // values start at 45.
          sleepMin = sleepMin == 0 ? v : std::min(sleepMin, v);
        }
      }
      hrv.average = averageOf(hrv.samples);
      hrv.sleepMax = static_cast<std::uint8_t>(sleepMax);
      hrv.sleepMin = static_cast<std::uint8_t>(sleepMin);
      out.hrv.push_back(std::move(hrv));
    }

    {
      Random r = rng(4);
      out.noise.push_back(levelDay(date, r, 10, noiseShape));
    }
    {
      Random r = rng(5);
      out.spo2.push_back(levelDay(date, r, 15, spoShape));
    }
    {
      Random r = rng(6);
      out.stress.push_back(levelDay(date, r, 5, stressShape));
    }

    // Activity per hour; the night hours are not worn.
    {
      Random r = rng(7);
      ActivityDay a;
      a.date = date;
      for (int h = 0; h < 24; ++h) {
        ActivityHour item;
        const bool night = h < 7 || h >= 23;
        if (night) {
          // This 255 stays out of totalExerciseMin, which is added up in the daytime branch alone.
          item.exerciseMin = 255;
          item.restCalories = static_cast<std::uint8_t>(r.range(50, 60));
        } else {
          // An hour is active if the workout covers its start or its middle: 17:10 to 17:55 covers
          // 17:30 and marks hour 17.
          const bool active = inWorkout(h * 60 + 30) || inWorkout(h * 60);
          item.stepCount = static_cast<std::uint16_t>(active ? r.range(3000, 7000) : r.range(100, 1400));
          item.exerciseMin = static_cast<std::uint8_t>(active ? r.range(25, 60) : r.range(0, 8));
          // The cap keeps the value within a byte: 7000 steps would give 280 and are stored as
          // 250.
          item.activityCalories = static_cast<std::uint8_t>(std::min(250, item.stepCount / 25));
          item.restCalories = static_cast<std::uint8_t>(r.range(55, 70));
          item.distance = static_cast<std::uint16_t>(item.stepCount * 7 / 10);
          item.standTime = static_cast<std::uint8_t>(r.range(0, 12));
          item.wearTime = 60;
          a.standHours[static_cast<std::size_t>(h)] = item.standTime >= 2 ? 1 : 0;
          a.totalExerciseMin += item.exerciseMin;
        }
        a.totalStep += item.stepCount;
        a.totalActivityCalories += item.activityCalories;
        a.totalRestCalories += item.restCalories;
        a.totalDistances += item.distance;
        a.items.push_back(item);
      }
      out.activity.push_back(std::move(a));
    }

    // The night that ends this morning: from the evening before to about 07:00.
    {
      Random r = rng(8);
      SleepPeriod s;
      const HealthDate eve = addDays(date, -1);
      // Gives a bedtime between 22:10 and 23:50 on the evening before.
      s.fallAsleep = addSeconds(HealthMoment{eve.year, eve.month, eve.day, 23, 0, 0}, r.range(-50, 50) * 60);
      // The loop draws a new target between 390 and 460 minutes on each check and adds whole
      // cycles, so a night lasts at least 390 minutes and usually overshoots its target.
      int minutes = 0;
      // Cycles of light, deep, light, REM with a short wake now and then.
      while (minutes < 7 * 60 + r.range(-30, 40)) {
        // Braced lists are evaluated left to right, which fixes the order of the draws. Deep sleep
        // is long in cycles that begin within the first 240 minutes and short afterwards.
        const std::array<SleepStage, 4> cycle = {
            SleepStage{1, static_cast<std::uint8_t>(r.range(15, 40))},
            SleepStage{2, static_cast<std::uint8_t>(minutes < 240 ? r.range(30, 60) : r.range(5, 20))},
            SleepStage{1, static_cast<std::uint8_t>(r.range(10, 30))},
            SleepStage{3, static_cast<std::uint8_t>(r.range(10, 35))}};
        for (const SleepStage& st : cycle) {
          s.stages.push_back(st);
          minutes += st.duration;
        }
        if (r.chance(35)) {
          s.stages.push_back(SleepStage{0, static_cast<std::uint8_t>(r.range(2, 9))});
          minutes += s.stages.back().duration;
        }
      }
      for (const SleepStage& st : s.stages) {
        switch (st.stage) {
          case 0: s.wakeMin += st.duration; ++s.wakeCount; break;
          case 1: s.lightMin += st.duration; ++s.lightCount; break;
          case 2: s.deepMin += st.duration; ++s.deepCount; break;
          default: s.remMin += st.duration; ++s.remCount; break;
        }
      }
      // Wake time is left out of the total but is part of minutes, so getUp lies totalMin +
      // wakeMin after fallAsleep.
      s.totalMin = static_cast<std::uint16_t>(s.lightMin + s.deepMin + s.remMin);
      s.getUp = addSeconds(s.fallAsleep, minutes * 60LL);
      // With 120 deep, 90 REM and 10 wake minutes the score is 50 + 30 + 15 - 10 = 85.
      s.score = static_cast<std::uint8_t>(std::clamp(50 + s.deepMin / 4 + s.remMin / 6 - s.wakeMin, 40, 99));
      out.sleep.push_back(std::move(s));
    }

    if (p.workout) {
      Random r = rng(9);
      Workout w;
      w.type = static_cast<std::uint8_t>(r.range(1, 4));  // outdoor run, walk, ride, hike
      w.connectedApp = r.chance(30);
      w.start = HealthMoment{date.year, date.month, date.day, p.workoutStartMinute / 60, p.workoutStartMinute % 60,
                             r.range(0, 59)};
      w.durations = static_cast<std::uint32_t>(p.workoutMinutes * 60 + r.range(0, 59));
      w.goalType = 1;
      w.goalData = 5000;
      int sum = 0;
      int mx = 0;
      int mn = 255;
      for (int m = 0; m < p.workoutMinutes; ++m) {
        // The rate climbs by 2 a minute from about 110 and stays at the cap of 185 from minute 40
        // on, even with the lowest noise.
        const int v = std::min(185, 110 + m * 2 + r.range(-5, 12));
        w.hr.push_back(static_cast<std::uint8_t>(v));
        sum += v;
        mx = std::max(mx, v);
        mn = std::min(mn, v);
      }
      w.avgHr = static_cast<std::uint8_t>(sum / p.workoutMinutes);
      w.maxHr = static_cast<std::uint8_t>(mx);
      w.minHr = static_cast<std::uint8_t>(mn);
      // An even split that drops the remainder: 1804 seconds give five times 360.
      for (std::size_t z = 0; z < 5; ++z) w.zoneSeconds[z] = w.durations / 5;
      // At least one kilometre is needed, as the min_element and max_element results below are
      // dereferenced without an empty check.
      const int km = std::max(1, p.workoutMinutes / 6);
      w.totalDistance = static_cast<std::uint32_t>(km * 1000 + r.range(0, 900));
      w.totalStep = w.totalDistance * 13 / 10;
      w.totalCalories = static_cast<std::uint32_t>(p.workoutMinutes * 11);
      for (int k = 0; k < km; ++k) {
        const std::uint16_t pace = static_cast<std::uint16_t>(r.range(300, 420));  // s per km
        w.kmPace.push_back(pace);
        // A pace of 360 gives 1000, which is 10.00 km/h; the next two lines scale these to 576 and
        // 625.
        w.kmSpeed.push_back(static_cast<std::uint16_t>(360000 / pace));  // 0.01 km/h
        w.imPace.push_back(static_cast<std::uint16_t>(pace * 16 / 10));
        w.imSpeed.push_back(static_cast<std::uint16_t>(360000 / pace * 10 / 16));
      }
      for (int m = 0; m < p.workoutMinutes; ++m) {
        w.stepFrequency.push_back(static_cast<std::uint16_t>(r.range(150, 180)));
        w.stepStride.push_back(static_cast<std::uint16_t>(r.range(95, 125)));
      }
      std::int32_t lat = 31230000 + r.range(-20000, 20000);
      std::int32_t lon = 121470000 + r.range(-20000, 20000);
      // A random walk with two points per minute, each at most 150 units from the last on either
      // axis.
      for (int m = 0; m < p.workoutMinutes * 2; ++m) {
        lat += r.range(-150, 150);
        lon += r.range(-150, 150);
        w.track.push_back(TrackPoint{lat, lon});
      }
      const auto avg = [](const std::vector<std::uint16_t>& v) {
        long s = 0;
        for (auto x : v) s += x;
        return static_cast<std::uint16_t>(v.empty() ? 0 : s / static_cast<long>(v.size()));
      };
      w.avgKmPace = avg(w.kmPace);
      // The fastest kilometre has the smallest pace but the largest speed, hence the minimum here
      // and the maximum for fastSpeed.
      w.fastKmPace = *std::min_element(w.kmPace.begin(), w.kmPace.end());
      w.avgSpeed = avg(w.kmSpeed);
      w.fastSpeed = *std::max_element(w.kmSpeed.begin(), w.kmSpeed.end());
      // The step series stay at or below 180 and 125, so these casts to a byte lose nothing.
      w.avgStepFrequency = static_cast<std::uint8_t>(avg(w.stepFrequency));
      w.maxStepFrequency = static_cast<std::uint8_t>(*std::max_element(w.stepFrequency.begin(), w.stepFrequency.end()));
      w.avgStepStride = static_cast<std::uint8_t>(avg(w.stepStride));
      w.maxStepStride = static_cast<std::uint8_t>(*std::max_element(w.stepStride.begin(), w.stepStride.end()));
      w.trainingEffect = static_cast<std::uint8_t>(r.range(20, 45));
      w.vo2Max = static_cast<std::uint16_t>(r.range(38, 52));
      w.grade = static_cast<std::uint8_t>(r.range(1, 5));
      w.recoveryTime = static_cast<std::uint16_t>(r.range(6, 36));
      out.workouts.push_back(std::move(w));
    }
  }
  return out;
}

}  // namespace pelko::sim
