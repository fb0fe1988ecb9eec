#include "log/unix_time.h"

#include "log/calendar.h"

#include <ctime>

namespace light {

namespace {

constexpr std::int64_t kDay = 86400;
// How far a sample may stand before the one written before it and still be
// read as the earlier of two readings, in hundredths.
constexpr UnixHundredths kTolerance = 10 * 60 * 100;

// The offset from UTC in effect at instant t, in seconds.
std::int64_t offsetAt(std::int64_t t) {
    const auto tt = static_cast<std::time_t>(t);
    std::tm local{};
    if (!localtime_r(&tt, &local))
        return 0;
    return local.tm_gmtoff;
}

// The instants whose local wall clock reads wall (seconds, read as if UTC):
// none, one, or two where the clock repeats. The offsets a day either side are
// those before and after any change near the time.
struct Readings {
    int count = 0;
    std::int64_t first = 0, second = 0; // first < second
};

Readings readingsOf(std::int64_t wall) {
    const std::int64_t before = offsetAt(wall - kDay), after = offsetAt(wall + kDay);
    Readings r;
    for (const std::int64_t offset : {before, after}) {
        const std::int64_t t = wall - offset;
        if (offsetAt(t) != offset || (r.count == 1 && r.first == t))
            continue;
        if (r.count == 0) {
            r.first = t;
        } else if (t < r.first) {
            r.second = r.first;
            r.first = t;
        } else {
            r.second = t;
        }
        ++r.count;
    }
    return r;
}

} // namespace

void UnixTimes::day(const DateStamp& date) {
    if (dateReal_ && date == date_)
        return; // a repeated header: the hours found stay valid
    date_ = date;
    dateReal_ = isRealDate(date);
    if (dateReal_)
        dayAsUtc_ = daysFromCivil(date.year, date.month, date.day) * kDay;
    hours_.fill(Hour{});
}

UnixTimes::Hour UnixTimes::examine(int hour) const {
    // Regular when its first and last second each have one reading, at the
    // same offset: no change of offset falls inside the hour.
    const std::int64_t start = dayAsUtc_ + hour * 3600;
    const Readings first = readingsOf(start), last = readingsOf(start + 3599);
    Hour h;
    h.known = true;
    h.regular = first.count == 1 && last.count == 1 && last.first - first.first == 3599;
    h.start = first.first;
    return h;
}

std::int64_t UnixTimes::resolve(const TimeStamp& time) const {
    const std::int64_t wall = dayAsUtc_ + time.hour * 3600 + time.minute * 60 + time.second;
    const Readings r = readingsOf(wall);
    if (r.count == 0) {
        // Skipped by the clock: as the C library maps it.
        std::tm tm{};
        tm.tm_year = date_.year - 1900;
        tm.tm_mon = date_.month - 1;
        tm.tm_mday = date_.day;
        tm.tm_hour = time.hour;
        tm.tm_min = time.minute;
        tm.tm_sec = time.second;
        tm.tm_isdst = -1;
        return static_cast<std::int64_t>(std::mktime(&tm));
    }
    if (r.count == 1 || !previous_)
        return r.first;
    // Twice on the clock: the earlier reading, unless the log has already
    // gone past it.
    const UnixHundredths earlier = r.first * 100 + time.hundredths;
    return earlier < *previous_ - kTolerance ? r.second : r.first;
}

} // namespace light
