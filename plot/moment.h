// Moments on the chart's time axis: hundredths of a second since 1.1.1970
// 0:00:00,00 on the calendar of the log's dates, local time as it was logged.
//
// The log stores any byte in a date or time field. A moment is still defined
// for every listed sample: a month past 12 runs on into the next year, day 0
// is the last day of the month before, and a minute, second or hundredth out
// of range counts as the last moment before the next valid one (5:75:00 as
// 5:59:59,99), which keeps a time's moment in the order of its fields; an
// hour past 23 runs on into the next day. A year as large as the log can
// hold still fits: 2^31 years are 6.8e18.
#pragma once

#include "log/calendar.h"
#include "log/stamps.h"

#include <cstdint>

namespace light::plot {

using Moment = std::int64_t;

inline constexpr Moment kSecond = 100;
inline constexpr Moment kMinute = 60 * kSecond;
inline constexpr Moment kHour = 60 * kMinute;
inline constexpr Moment kDay = 24 * kHour;

// The day number of a date as the log stores it.
constexpr std::int64_t dayNumber(const DateStamp& date) {
    const std::int64_t months = std::int64_t{date.year} * 12 + date.month - 1;
    const std::int64_t year = months >= 0 ? months / 12 : (months - 11) / 12;
    const auto month = static_cast<unsigned>(months - year * 12) + 1;
    return daysFromCivil(year, month, 1) + date.day - 1;
}

// The moment of a time from the start of its day.
constexpr Moment timeOfDay(const TimeStamp& t) {
    unsigned minute = t.minute, second = t.second, hundredths = t.hundredths;
    if (minute > 59 || second > 59 || hundredths > 99) [[unlikely]] {
        if (minute > 59)
            minute = 59, second = 59, hundredths = 99;
        else if (second > 59)
            second = 59, hundredths = 99;
        else
            hundredths = 99;
    }
    return ((Moment{t.hour} * 60 + minute) * 60 + second) * 100 + hundredths;
}

// floor(m / d) for a positive d.
constexpr std::int64_t floorDiv(Moment m, Moment d) {
    return m >= 0 ? m / d : -((-m + d - 1) / d);
}

} // namespace light::plot
