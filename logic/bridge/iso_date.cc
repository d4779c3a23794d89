/*
 * Reads a date text in one pass from left to right and gives up at the first part that does not
 * fit. Reader holds the position, and parseIsoDateTime decides between basic and extended form by
 * the first separator it meets. When a zone follows, the time is shifted in minutes and the date
 * goes through a day count, which carries the shift over month and year ends.
 */
#include "logic/bridge/iso_date.h"

#include <cstdint>

namespace pelko {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool atEnd() const { return pos_ == text_.size(); }
  // The '\0' at the end lets take() and digitNext() fail there without a check of their own. Never
  // pass '\0' to take(): it would match and move past the end.
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  // Exactly `count` decimal digits.
  std::optional<int> digits(int count) {
    // The position moves only when all the digits were read, so a failed call consumes nothing.
    if (text_.size() - pos_ < static_cast<std::size_t>(count)) return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    return value;
  }
  bool digitNext() const { return peek() >= '0' && peek() <= '9'; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

// The civil date of a day count since 1970-01-01 (proleptic Gregorian).
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
  // Moves the start to 1 March of year 0, so that a leap day falls at the end of a counted year.
  // Day 0 becomes 719468: era 4, year 369 of the era, day 306, which is 1970-01-01.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

}  // namespace

std::optional<LocalDateTime> parseIsoDateTime(std::string_view text) {
  Reader r(text);
  LocalDateTime out;
  // Extended ("2024-05-03") or basic ("20240503") form, not mixed.
  auto year = r.digits(4);
  if (!year) return std::nullopt;
  const bool extendedDate = r.take('-');
  auto month = r.digits(2);
  if (!month || (extendedDate && !r.take('-'))) return std::nullopt;
  auto day = r.digits(2);
  if (!day) return std::nullopt;
  // The month is tested first because daysInMonth uses it as an array index.
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month)) return std::nullopt;
  out.year = *year;
  out.month = *month;
  out.day = *day;
  if (r.atEnd()) return out;

  if (!r.take(' ') && !r.take('T')) return std::nullopt;
  auto hour = r.digits(2);
  if (!hour || *hour > 23) return std::nullopt;
  out.hour = *hour;
  // Extended ("23:30:15") or basic ("233015") form, not mixed.
  const bool extendedTime = r.take(':');
  if (extendedTime || r.digitNext()) {
    auto minute = r.digits(2);
    if (!minute || *minute > 59) return std::nullopt;
    out.minute = *minute;
    // The minute's form decides the second's: "23:30" needs another colon, "2330" needs another
    // digit.
    if (extendedTime ? r.take(':') : r.digitNext()) {
      auto second = r.digits(2);
      if (!second || *second > 59) return std::nullopt;
      out.second = *second;
      if (r.take('.') || r.take(',')) {
        if (!r.digitNext()) return std::nullopt;
        int taken = 0;
        int millis = 0;
        while (r.digitNext()) {
          const int digit = *r.digits(1);
          // Digits past the third are read but dropped: ".2509" gives 250. The loop below pads
          // short fractions, so ".5" gives 500.
          if (taken < 3) millis = millis * 10 + digit;
          ++taken;
        }
        for (int i = taken; i < 3; ++i) millis *= 10;
        out.millisecond = millis;
      }
    }
  }
  if (r.atEnd()) return out;

  int offsetMinutes = 0;
  if (r.take('Z') || r.take('z')) {
    offsetMinutes = 0;
  } else {
    int sign = 0;
    if (r.take('+')) sign = 1;
    else if (r.take('-')) sign = -1;
    else return std::nullopt;
    auto hours = r.digits(2);
    if (!hours || *hours > 23) return std::nullopt;
    int minutes = 0;
    if (!r.atEnd()) {
      // The colon is optional whatever form the time had, but "+02:" fails because digits must
      // follow.
      r.take(':');
      auto m = r.digits(2);
      if (!m || *m > 59) return std::nullopt;
      minutes = *m;
    }
    offsetMinutes = sign * (*hours * 60 + minutes);
  }
  if (!r.atEnd()) return std::nullopt;

  // To UTC: the moment less its offset.
  std::int64_t minutesOfDay = out.hour * 60 + out.minute - offsetMinutes;
  std::int64_t days = pelko::daysFromCivil(out.year, out.month, out.day);
  // An offset stays below 24 hours, so at most one of these loops runs, and only once. "2024-03-01
  // 00:30+02:00" gives -90, then 1350 on the day before: 2024-02-29 22:30.
  while (minutesOfDay < 0) {
    minutesOfDay += 24 * 60;
    --days;
  }
  while (minutesOfDay >= 24 * 60) {
    minutesOfDay -= 24 * 60;
    ++days;
  }
  civilFromDays(days, out.year, out.month, out.day);
  out.hour = static_cast<int>(minutesOfDay / 60);
  out.minute = static_cast<int>(minutesOfDay % 60);
  return out;
}

}  // namespace pelko
