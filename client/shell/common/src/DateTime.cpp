/*
 * Turns a local date, with or without a time of day, into seconds since the epoch, and returns -1
 * for null, malformed or out-of-range text. The text is scanned, then range-checked, and only then
 * given to mktime, which would otherwise roll a date such as 30 February into March.
 */
#include "shell/DateTime.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// True when nothing but blanks follows.
bool IsBlank(const char* rest) {
  for (; *rest != '\0'; ++rest) {
    if (!std::isspace(static_cast<unsigned char>(*rest))) return false;
  }
  return true;
}

}  // namespace

int64_t ParseDateTime(const char* text) {
  if (text == nullptr) return -1;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  int dateLength = 0;
  // %n is not counted in the result, so 3 means all three date fields were read; for "2024-02-29"
  // it stores 10, where IsBlank starts.
  if (std::sscanf(text, "%d-%d-%d%n", &year, &month, &day, &dateLength) != 3) return -1;
  // A date alone means its midnight; once a time starts, it needs both fields.
  if (!IsBlank(text + dateLength) &&
      std::sscanf(text, "%d-%d-%d %d:%d", &year, &month, &day, &hour, &minute) != 5) {
    return -1;
  }
  // The month test must come before DaysInMonth, which uses month - 1 as an index.
  if (year < 1970 || year > 3000 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59) {
    return -1;
  }
  std::tm calendar{};
  calendar.tm_sec = 0;
  calendar.tm_min = minute;
  calendar.tm_hour = hour;
  calendar.tm_mday = day;
  calendar.tm_mon = month - 1;
  calendar.tm_year = year - 1900;
  calendar.tm_isdst = -1;  // the zone's own rule for that date
  std::time_t value = std::mktime(&calendar);
  return value == static_cast<std::time_t>(-1) ? -1 : static_cast<int64_t>(value);
}
