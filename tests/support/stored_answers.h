// Test and benchmark support: stored-data answer texts of every kind, as the
// logic library's bridge writes them ({"code":0,"data":[rows],"error":""},
// each row with the store's columns in table order and its JSON columns
// decoded in place), for a run of days.
//
// The values come from a small counter-based generator: the same arguments
// give the same text, byte for byte, on every platform. Shapes follow the
// simulated watch loosely: heart rate one sample a minute, stress every 5
// minutes, noise every 10, blood oxygen every 15; activity with 24 hourly
// items of which the night hours are left out; one sleep a night in stage
// runs; a workout on about two days in five with its series and a track.
// The first row is the newest day, as the store answers a range.
//
// Plain functions; no state.
#pragma once

#include <cstdint>
#include <string>

namespace pelko::testing {

std::string heartRateAnswer(int days);
std::string stressAnswer(int days);
std::string noiseAnswer(int days);
std::string oxygenAnswer(int days);
std::string activityAnswer(int days);
std::string sleepAnswer(int days);
// The workouts of `days` days (getSportRecord, getSportTimeData).
std::string workoutsAnswer(int days);
// One workout (getSportDetails): "data" is the row itself.
std::string workoutAnswer(std::uint32_t seed);
// A deletion's answer (delSportRecord): "data" is {}.
std::string deletionAnswer(int code);

}  // namespace pelko::testing
