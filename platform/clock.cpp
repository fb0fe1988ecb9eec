/*
 * Takes one reading of the system's real-time clock per call, splits it into local calendar
 * fields, and fills a time or a date stamp from them.
 */
#include "platform/clock.h"

#include <ctime>

namespace light {

namespace {

struct LocalNow {
    std::tm fields{};
    long nanoseconds = 0;
};

LocalNow localNow() {
    LocalNow now;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    localtime_r(&ts.tv_sec, &now.fields);
    now.nanoseconds = ts.tv_nsec;
    return now;
}

} // namespace

TimeStamp SystemClock::timeOfDay() {
    const LocalNow now = localNow();
    TimeStamp t;
    t.hour = static_cast<std::uint8_t>(now.fields.tm_hour);
    t.minute = static_cast<std::uint8_t>(now.fields.tm_min);
    // A leap second shows as 59: a record's second stays within 0..59.
    t.second = static_cast<std::uint8_t>(now.fields.tm_sec > 59 ? 59 : now.fields.tm_sec);
    // Cut off, not rounded: 999,999,999 ns gives 99, so the value stays within 0..99.
    t.hundredths = static_cast<std::uint8_t>(now.nanoseconds / 10'000'000);
    return t;
}

DateStamp SystemClock::today() {
    const LocalNow now = localNow();
    DateStamp d;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
    d.year = now.fields.tm_year + 1900;
    d.month = static_cast<std::uint8_t>(now.fields.tm_mon + 1);
    d.day = static_cast<std::uint8_t>(now.fields.tm_mday);
    return d;
}

} // namespace light
