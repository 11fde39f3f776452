// Date and time texts of the meeting dialogs.
#pragma once

#include <cstdint>

// Reads "year-month-day hour:minute" (as "%d-%d-%d %d:%d" reads it), or a date
// alone ("year-month-day", then nothing but blanks) as its 00:00, as local
// time, with the daylight-saving rule of the date, and returns seconds since
// 1970-01-01 UTC. -1 for a null text, a partial date or time (an hour without
// its minute) or a field out of its (month 1-12, a day of that month, hour 0-23, minute 0-59, year
// 1970-3000).
int64_t ParseDateTime(const char* text);
