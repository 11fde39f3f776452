/*
 * Checks that ParseDateTime turns a local date, with or without a time, into seconds since 1970,
 * or -1. The result depends on the process's time zone, so each test calls UseZone before parsing.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "shell/DateTime.h"

namespace {

void UseZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

TEST(ParseDateTime, LocalTimesOfSeveralZones) {
  // POSIX zone strings count hours west of UTC as positive, so CST-8 lies eight hours ahead: 9:30
  // there is 1:30 UTC, 28800 seconds earlier.
  struct Case {
    const char* zone;
    const char* text;
    int64_t expected;
  } cases[] = {
      {"UTC0", "2014-3-5 9:30", 1394011800},
      {"CST-8", "2014-3-5 9:30", 1394011800 - 8 * 3600},
      {"CST-8", "2014-03-05 09:30", 1394011800 - 8 * 3600},
      // Summer time in a zone with daylight saving: the date's own rule.
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2014-7-1 12:00", 1404208800},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2014-1-1 12:00", 1388574000},
      {"UTC0", "2016-2-29 0:0", 1456704000},
      {"UTC0", "1970-1-1 0:0", 0},
      // A date alone is its midnight.
      {"UTC0", "2014-3-5", 1393977600},
      {"CST-8", "2014-3-5", 1393977600 - 8 * 3600},
      {"UTC0", "2014-03-05 ", 1393977600},
  };
  for (const auto& c : cases) {
    UseZone(c.zone);
    EXPECT_EQ(ParseDateTime(c.text), c.expected) << c.zone << " " << c.text;
  }
}

TEST(ParseDateTime, IncompleteOrImpossibleTextsGiveMinusOne) {
  UseZone("UTC0");
  // 2014 is no leap year, so its 29 February must fail, not roll over into March. The last text
  // would be -60 in UTC.
  for (const char* text :
       {"", "2014", "2014-3", "2014-3-", "2014-3-5 9", "2014-3-5 9:", "2014-3-5x", "abc", "2014-2-29 10:00", "2014-13-1 0:0",
        "2014-0-10 0:0", "2014-3-0 9:30", "2014-4-31 9:30", "2014-3-5 24:00", "2014-3-5 9:60",
        "2014-3-5 -1:00", "1969-12-31 23:59"}) {
    EXPECT_EQ(ParseDateTime(text), -1) << text;
  }
  EXPECT_EQ(ParseDateTime(nullptr), -1);
}

}  // namespace
