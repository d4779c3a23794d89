// The simulated watch's recorded health data and the seeded generator that
// makes it.
//
// HealthDataSet holds what a watch has recorded and not yet handed over, per
// kind, in the watch's own terms: per-day series (heart rate with its zones
// and low-rate events, HRV, noise, SpO2, stress), daily activity with hourly
// items, one sleep period per night with its stages, and workouts with their
// series. The record encoder (health_record_encoder.h) turns each kind into
// the record stream the watch sends.
//
// generateHealthData(options) builds `days` consecutive days ending on
// `lastDay`, every value drawn from a small counter-based generator seeded by
// `seed`: the same options give the same data on every platform. Shapes are
// plausible rather than physiological: heart rate one sample a minute, low at
// night, higher by day and during workouts; HRV every 30 minutes, highest
// asleep; noise every 10 minutes, quiet at night; SpO2 every 15 minutes;
// stress every 5 minutes; activity per hour with the night hours not worn
// (exercise minutes 255); a night's sleep from about 23:00 to 07:00 in stage
// runs; a workout on about two days in five. Every day's series starts at
// minute 0 with start time 0 (a whole day).
//
// Plain values; no state, no threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelko::sim {

struct HealthDate {
  int year = 2026;
  int month = 1;
  int day = 1;
};

struct HealthMoment {
  int year = 2026;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// One sample of a per-day series: minutes since the previous sample (the
// first: since the day's start time) and the value.
struct SeriesSample {
  std::uint8_t offset = 1;
  std::uint8_t value = 0;
};

struct HeartRateZone {
  std::uint8_t threshold = 0;
  std::uint16_t minute = 0;
};

struct LowHeartRateEvent {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t type = 1;
  std::uint8_t heartRate = 0;
};

struct HeartRateDay {
  HealthDate date;
  std::uint32_t startTime = 0;
  std::uint8_t silentHr = 0;
  std::array<HeartRateZone, 5> zones{};
  std::uint8_t average = 0;
  std::uint8_t raisedHr = 0;
  std::vector<SeriesSample> samples;
  std::vector<LowHeartRateEvent> lowEvents;
};

struct HrvDay {
  HealthDate date;
  std::uint32_t startTime = 0;
  std::uint8_t average = 0;
  std::uint8_t sleepMax = 0;
  std::uint8_t sleepMin = 0;
  std::vector<SeriesSample> samples;
};

// Noise, SpO2 and stress share this shape.
struct LevelDay {
  HealthDate date;
  std::uint32_t startTime = 0;
  std::uint8_t average = 0;
  std::vector<SeriesSample> samples;
};

struct ActivityHour {
  std::uint16_t stepCount = 0;
  std::uint8_t exerciseMin = 0;  // 255: not worn
  std::uint8_t activityCalories = 0;
  std::uint8_t restCalories = 0;
  std::uint16_t distance = 0;
  std::uint8_t standTime = 0;
  std::uint8_t wearTime = 0;
};

struct ActivityDay {
  HealthDate date;
  std::uint16_t startTime = 0;
  std::uint32_t totalStep = 0;
  std::uint32_t totalExerciseMin = 0;
  std::uint32_t totalActivityCalories = 0;
  std::uint32_t totalRestCalories = 0;
  std::uint32_t totalDistances = 0;
  std::array<std::uint8_t, 24> standHours{};  // 1: stood in that hour
  std::vector<ActivityHour> items;
};

struct SleepStage {
  std::uint8_t stage = 1;  // 0 awake, 1 light, 2 deep, 3 REM
  std::uint8_t duration = 0;  // minutes
};

struct SleepPeriod {
  HealthMoment fallAsleep;
  HealthMoment getUp;
  std::uint16_t totalMin = 0;
  std::uint16_t wakeMin = 0;
  std::uint16_t lightMin = 0;
  std::uint16_t deepMin = 0;
  std::uint16_t remMin = 0;
  std::uint8_t wakeCount = 0;
  std::uint8_t lightCount = 0;
  std::uint8_t deepCount = 0;
  std::uint8_t remCount = 0;
  std::uint8_t score = 0;
  std::vector<SleepStage> stages;
};

struct TrackPoint {
  std::int32_t latitude = 0;   // 1e-6 degrees
  std::int32_t longitude = 0;  // 1e-6 degrees
};

struct Workout {
  std::uint8_t type = 1;
  bool connectedApp = false;
  std::uint8_t startType = 0;
  HealthMoment start;
  std::uint32_t durations = 0;  // seconds
  std::uint8_t goalType = 0;
  std::uint32_t goalData = 0;
  std::uint8_t avgHr = 0;
  std::uint8_t maxHr = 0;
  std::uint8_t minHr = 0;
  std::array<std::uint32_t, 5> zoneSeconds{};  // warm-up .. extreme
  std::uint32_t totalStep = 0;
  std::uint32_t totalCalories = 0;
  std::uint32_t totalDistance = 0;  // metres
  std::uint16_t avgKmPace = 0;
  std::uint16_t fastKmPace = 0;
  std::uint16_t avgSpeed = 0;
  std::uint16_t fastSpeed = 0;
  std::uint8_t avgStepFrequency = 0;
  std::uint8_t maxStepFrequency = 0;
  std::uint8_t avgStepStride = 0;
  std::uint8_t maxStepStride = 0;
  std::uint8_t trainingEffect = 0;
  std::uint16_t vo2Max = 0;
  std::uint8_t grade = 0;
  std::uint16_t recoveryTime = 0;
  std::vector<std::uint8_t> hr;  // one a minute
  std::vector<std::uint16_t> kmSpeed;
  std::vector<std::uint16_t> stepFrequency;
  std::vector<std::uint16_t> kmPace;
  std::vector<std::uint16_t> stepStride;
  std::vector<TrackPoint> track;
  std::vector<std::uint16_t> imSpeed;
  std::vector<std::uint16_t> imPace;
};

struct HealthDataSet {
  std::vector<HeartRateDay> heartRate;
  std::vector<LevelDay> stress;
  std::vector<LevelDay> spo2;
  std::vector<SleepPeriod> sleep;
  std::vector<Workout> workouts;
  std::vector<ActivityDay> activity;
  std::vector<HrvDay> hrv;
  std::vector<LevelDay> noise;

  bool empty() const;
  // Rows a store keeps for this data: one per day and series kind, one per
  // activity day, sleep period and workout.
  std::size_t rowCount() const;
};

struct GeneratorOptions {
  std::uint64_t seed = 1;
  int days = 7;
  HealthDate lastDay{2026, 12, 20};
};

HealthDataSet generateHealthData(const GeneratorOptions& options);

// Civil-date helpers (proleptic Gregorian).
HealthDate addDays(HealthDate date, int days);
int weekday(HealthDate date);  // 1 Monday .. 7 Sunday
// `moment` moved by `seconds` (may cross days).
HealthMoment addSeconds(HealthMoment moment, std::int64_t seconds);

}  // namespace pelko::sim
