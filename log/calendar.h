// Which stored dates and times are real ones.
//
// The log keeps whatever the clock said, so a strange or damaged file can hold
// a month 13, a day 0 or a minute 60. Exports that hand dates and times to
// other programs ask these first.
#pragma once

#include "stamps.h"

#include <cstdint>

namespace light {

constexpr bool isLeapYear(std::int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days in month 1..12 of year, in the Gregorian calendar.
constexpr int daysInMonth(int month, std::int32_t year) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// A date of the Gregorian calendar in the years 1 to 9999, the range that
// ISO 8601 dates of four digits and SQL's date type share.
constexpr bool isRealDate(const DateStamp& d) {
    return d.year >= 1 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
           d.day <= daysInMonth(d.month, d.year);
}

// A time of day 00:00:00,00 to 23:59:59,99.
constexpr bool isRealTime(const TimeStamp& t) {
    return t.hour < 24 && t.minute < 60 && t.second < 60 && t.hundredths < 100;
}

} // namespace light
