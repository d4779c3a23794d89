/*
 * Converts between epoch time and local calendar fields, formats those fields as text, and
 * supplies the real and the virtual clock. Calendar work goes through day counts: toLocal splits
 * shifted milliseconds into a day number and a time of day, and fromLocal rebuilds seconds from
 * daysFromCivil. The WallClock helpers derive everything from the two virtual readings, so both
 * clocks share the same arithmetic.
 */
#include "platform/wall_clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace pelko {

namespace {

// Rounds toward negative infinity, where C++ division truncates toward zero. Moments before 1970
// need this: floorDiv(-1, 1000) is -1, not 0, so the remainder left for the time of day stays
// non-negative.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

std::int64_t daysFromCivil(int year, int month, int day) {
  // Howard Hinnant's days_from_civil.
  std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = floorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  // Counts months from March (March 0, February 11), which puts the leap day at the end of the
  // counted year. January and February therefore belong to the previous year: 1970-01-01 uses year
  // 1969 and month 10, and the result is day 0.
  const std::int64_t mp = (month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

LocalDateTime toLocal(std::int64_t epochMillis, int offsetMinutes) {
  const std::int64_t localMillis = epochMillis + static_cast<std::int64_t>(offsetMinutes) * 60000;
  const std::int64_t days = floorDiv(localMillis, 86400000);
  const std::int64_t msOfDay = localMillis - days * 86400000;
  // civil_from_days
  const std::int64_t z = days + 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // The corrections take out leap days before dividing by 365. On the last day of a 400-year era,
  // doe 146096 becomes 146096 - 100 + 4 - 1 = 145999, giving year 399; without the last term it
  // would give 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  LocalDateTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
  t.hour = static_cast<int>(msOfDay / 3600000);
  t.minute = static_cast<int>(msOfDay / 60000 % 60);
  t.second = static_cast<int>(msOfDay / 1000 % 60);
  t.millisecond = static_cast<int>(msOfDay % 1000);
  // 1970-01-01 was a Thursday (4).
  const std::int64_t fromMonday = days + 3;  // days since Monday 1969-12-29
  // Day 0 gives 3 + 1 = 4, and day -4 gives 7 (Sunday), since floorDiv keeps the remainder within
  // 0 to 6.
  t.weekday = static_cast<int>(fromMonday - floorDiv(fromMonday, 7) * 7) + 1;
  return t;
}

// Milliseconds and weekday are ignored, so a round trip through toLocal keeps whole seconds only.
std::int64_t fromLocal(const LocalDateTime& t, int offsetMinutes) {
  return daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second -
         static_cast<std::int64_t>(offsetMinutes) * 60;
}

namespace {

bool twoDigits(int v) { return v >= 0 && v <= 99; }

void put2(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
}

// "YYYY-MM-DD" into p[0..9] for a year 0-9999 and two-digit parts.
void putDate(char* p, const LocalDateTime& t) {
  put2(p, t.year / 100);
  put2(p + 2, t.year % 100);
  p[4] = '-';
  put2(p + 5, t.month);
  p[7] = '-';
  put2(p + 8, t.day);
}

bool plainDate(const LocalDateTime& t) {
  return t.year >= 0 && t.year <= 9999 && twoDigits(t.month) && twoDigits(t.day);
}

}  // namespace

std::string formatDateTime(const LocalDateTime& t) {
  if (plainDate(t) && twoDigits(t.hour) && twoDigits(t.minute) && twoDigits(t.second)) {
    // The printf form below, without its cost (every day-log line has one).
    std::string out(19, ' ');
    // Index 10 is never written: the space between date and time comes from the fill.
    putDate(out.data(), t);
    put2(out.data() + 11, t.hour);
    out[13] = ':';
    put2(out.data() + 14, t.minute);
    out[16] = ':';
    put2(out.data() + 17, t.second);
    return out;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

std::string formatDate(const LocalDateTime& t) {
  if (plainDate(t)) {
    std::string out(10, ' ');
    putDate(out.data(), t);
    return out;
  }
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

std::int64_t WallClock::epochSeconds() const { return floorDiv(epochMillis(), 1000); }

LocalDateTime WallClock::local() const { return toLocal(epochMillis(), utcOffsetMinutes()); }

std::int64_t SystemWallClock::epochMillis() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int SystemWallClock::utcOffsetMinutes() const {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is in seconds east of UTC and includes daylight saving time in force now.
  return static_cast<int>(local.tm_gmtoff / 60);
}

VirtualWallClock::VirtualWallClock(const Clock& clock, std::int64_t startEpochMillis,
                                   int offsetMinutes)
    : clock_(clock), origin_(clock.now()), startMillis_(startEpochMillis),
      offsetMinutes_(offsetMinutes) {}

std::int64_t VirtualWallClock::epochMillis() const {
  return startMillis_ +
         std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - origin_).count();
}

void VirtualWallClock::setEpochMillis(std::int64_t millis) {
  // Both values move together; keeping the old origin would add the time already elapsed on top of
  // the new moment.
  origin_ = clock_.now();
  startMillis_ = millis;
}

}  // namespace pelko
