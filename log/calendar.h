// The Gregorian calendar, and which stored dates and times are real ones.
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

// Days since 1.1.1970 of a proleptic Gregorian date, for any year: counted
// in eras of 400 years from 1 March of year 0, so that the leap day ends
// each year.
constexpr std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month, day;
};

// The date of a day number; the inverse of daysFromCivil.
constexpr CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2), month, day};
}

} // namespace light
