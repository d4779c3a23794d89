/*
 * Checks the conversion between epoch time and local date and time, the clock built on the virtual
 * loop clock, and the text forms of dates. Conversions are tried in both directions with offsets
 * in minutes, and the texts are compared with what snprintf gives for ordinary and extreme field
 * values.
 */
#include "platform/wall_clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using pelko::toLocal;

TEST(WallClock, LocalDateTimeAndWeekdayAcrossZones) {
  struct Case {
    std::int64_t epochSeconds;
    int offset;
    const char* text;
    int weekday;
  };
  // Weekdays run from 1 for Monday to 7 for Sunday. 1797816600 is 01:30 UTC on a Monday, so +480
  // minutes gives 09:30 that day, while -300 minutes falls back to 20:30 on Sunday.
  const Case cases[] = {
      {0, 0, "1970-01-01 00:00:00", 4},                  // a Thursday
      {1797816600, 480, "2026-12-21 09:30:00", 1},       // Monday in UTC+8
      {1797816600, -300, "2026-12-20 20:30:00", 7},      // Sunday in UTC-5
      {1797816600, -210, "2026-12-20 22:00:00", 7},      // UTC-3:30
      {951782400, 0, "2000-02-29 00:00:00", 2},          // leap day
      {-1, 0, "1969-12-31 23:59:59", 3},
  };
  for (const auto& c : cases) {
    auto t = toLocal(c.epochSeconds * 1000, c.offset);
    EXPECT_EQ(pelko::formatDateTime(t), c.text);
    EXPECT_EQ(t.weekday, c.weekday) << c.text;
    EXPECT_EQ(pelko::fromLocal(t, c.offset), c.epochSeconds);
  }
}

TEST(WallClock, VirtualWallClockFollowsTheLoopClock) {
  pelko::VirtualClock clock;
  pelko::VirtualWallClock wall(clock, 1797816600000, 480);
  // 09:30 plus 15 hours passes local midnight, so the date must move on as well.
  clock.advanceTo(clock.now() + std::chrono::hours(15));
  EXPECT_EQ(pelko::formatDateTime(wall.local()), "2026-12-22 00:30:00");
  EXPECT_EQ(wall.epochSeconds(), 1797816600 + 15 * 3600);
}

TEST(WallClock, DateTextsAreThePrintfForms) {
  // Every field across its usual range and past it, as "%04d-%02d-%02d ..."
  // gives them (a buffer of 40 and 24 characters, as always).
  const int years[] = {-10000, -1, 0, 1, 9, 10, 99, 100, 999, 1000, 1969, 2026, 9999, 10000, 2147483647};
  // The lowest int is written as a subtraction because 2147483648 alone does not fit an int.
  const int parts[] = {-2147483647 - 1, -10, -1, 0, 1, 9, 10, 59, 99, 100, 1000, 2147483647};
  auto printfForm = [](const pelko::LocalDateTime& t, bool time) {
    char buf[40];
    if (time) {
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                    t.minute, t.second);
    } else {
      // The 24-byte size cuts long dates to 23 characters: 2147483647--2147483648-31 has 25 and
      // loses its last two. formatDate must cut at the same place.
      std::snprintf(buf, 24, "%04d-%02d-%02d", t.year, t.month, t.day);
    }
    return std::string(buf);
  };
  for (int year : years) {
    for (int part : parts) {
      for (int field = 0; field < 5; ++field) {
        pelko::LocalDateTime t;
        t.year = year;
        t.month = 12;
        t.day = 31;
        t.hour = 23;
        t.minute = 59;
        t.second = 58;
        // One field at a time takes the odd value while the others keep 12-31 23:59:58, so a
        // mismatch points to a single field.
        int* fields[] = {&t.month, &t.day, &t.hour, &t.minute, &t.second};
        *fields[field] = part;
        ASSERT_EQ(pelko::formatDateTime(t), printfForm(t, true)) << year << " " << part << " " << field;
        ASSERT_EQ(pelko::formatDate(t), printfForm(t, false)) << year << " " << part << " " << field;
      }
    }
  }
}
