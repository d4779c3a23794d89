// Wall clock and time zone.
//
// The logic reads the calendar (log lines, day keys, the device's time) only
// through WallClock, so tests can fix the moment and the zone. A
// VirtualWallClock follows the event loop's virtual clock: it starts at a fixed
// epoch second and moves as the loop's time moves.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace pelko {

// A local calendar moment. weekday: Monday = 1 ... Sunday = 7.
struct LocalDateTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int weekday = 4;
};

class WallClock {
 public:
  virtual ~WallClock() = default;
  // Milliseconds since 1970-01-01T00:00:00Z.
  virtual std::int64_t epochMillis() const = 0;
  // Offset of local time from UTC at that moment, in minutes (UTC+8 is 480).
  virtual int utcOffsetMinutes() const = 0;

  std::int64_t epochSeconds() const;
  LocalDateTime local() const;
};

// Calendar arithmetic shared by every user of local dates.
LocalDateTime toLocal(std::int64_t epochMillis, int offsetMinutes);
// Seconds since the epoch of a local moment in a zone.
std::int64_t fromLocal(const LocalDateTime& t, int offsetMinutes);
// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(int year, int month, int day);
// "YYYY-MM-DD HH:MM:SS".
std::string formatDateTime(const LocalDateTime& t);
// "YYYY-MM-DD".
std::string formatDate(const LocalDateTime& t);

// The system clock and the process's time zone.
class SystemWallClock final : public WallClock {
 public:
  std::int64_t epochMillis() const override;
  int utcOffsetMinutes() const override;
};

// A wall clock that starts at `startEpochMillis` when `clock` reads its current
// time and then moves with it; the zone is fixed but settable.
class VirtualWallClock final : public WallClock {
 public:
  VirtualWallClock(const Clock& clock, std::int64_t startEpochMillis, int offsetMinutes);
  std::int64_t epochMillis() const override;
  int utcOffsetMinutes() const override { return offsetMinutes_; }
  void setOffsetMinutes(int minutes) { offsetMinutes_ = minutes; }
  // Jumps the wall time (as a user changing the phone's clock would).
  void setEpochMillis(std::int64_t millis);

 private:
  const Clock& clock_;
  TimePoint origin_;
  std::int64_t startMillis_;
  int offsetMinutes_;
};

}  // namespace pelko
