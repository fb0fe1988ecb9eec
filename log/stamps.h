// Dates and times as the light log stores them.
#pragma once

#include <cstdint>
#include <tuple>

namespace light {

// A calendar date. The field order is the order of the bytes in the log:
// year, then day of the month, then month.
struct DateStamp {
    std::int32_t year = 0;
    std::uint8_t day = 0;
    std::uint8_t month = 0;

    friend bool operator==(const DateStamp&, const DateStamp&) = default;
};

// A time of day. The field order is the order of the bytes in the log:
// minute, hour, hundredths, second.
struct TimeStamp {
    std::uint8_t minute = 0;
    std::uint8_t hour = 0;
    std::uint8_t hundredths = 0;
    std::uint8_t second = 0;

    friend bool operator==(const TimeStamp&, const TimeStamp&) = default;
};

// Whole-date order: year, then month, then day.
inline auto dateKey(const DateStamp& d) {
    return std::tuple(d.year, d.month, d.day);
}

// Whole-time order to the second: hour, then minute, then second. Hundredths
// are not part of it.
inline auto secondKey(const TimeStamp& t) {
    return std::tuple(t.hour, t.minute, t.second);
}

} // namespace light
