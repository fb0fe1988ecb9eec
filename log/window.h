// The search window: which dated samples a search, a chart or an export takes.
//
// A sample is inside when it stands after a day header, the date of the
// nearest header before it lies in [from, to] (whole dates), and its time of
// day lies in [start, end] to the second (whole times, both ends included).
// When start is after end the time window wraps past midnight. Each sample is
// tested on its own; nothing carries over from one sample to the next.
// WindowFilter is that test, and the only one: the search, the plot, the CSV
// and the OpenMetrics export all ask it.
#pragma once

#include "log/stamps.h"

#include <cstdint>
#include <tuple>

namespace light {

// The window as typed: each field is whatever number the edit held, so it
// may lie outside the range of a real date or time. Fields compare as plain
// integers: a month 13 is after every real month, a negative day before all.
struct SearchWindow {
    std::int32_t fromYear = 0, fromMonth = 1, fromDay = 1;
    std::int32_t toYear = 0, toMonth = 0, toDay = 0;
    std::int32_t startHour = 0, startMin = 0, startSec = 0;
    std::int32_t endHour = 23, endMin = 59, endSec = 59;
};

// The window of all edits empty: every dated sample up to today.
SearchWindow defaultWindow(const DateStamp& today);

// The window that holds every date and every time a log can hold, impossible
// ones (a month 13, an hour 24) included.
SearchWindow everyDateAndTime();

// A time of the log packed as hour << 16 | minute << 8 | second, so that
// packed order is whole-time order.
constexpr std::uint32_t packedTime(const TimeStamp& t) {
    return std::uint32_t(t.hour) << 16 | std::uint32_t(t.minute) << 8 | t.second;
}

// Whether a dated sample is inside a window. The date test runs once a day
// header; the time test, which runs for every sample, is one range check on
// the packed time.
class WindowFilter {
public:
    explicit WindowFilter(const SearchWindow& window);

    bool dateInside(const DateStamp& date) const {
        const auto d = key(date);
        return from_ <= d && d <= to_;
    }
    // Whether date is after the window's last date.
    bool dateAfter(const DateStamp& date) const { return to_ < key(date); }
    // Whether a date from lowest to highest, both included, can be inside.
    bool someDateInside(const DateStamp& lowest, const DateStamp& highest) const {
        return !(key(highest) < from_ || to_ < key(lowest));
    }
    bool timeInside(std::uint32_t packed) const {
        // One comparison and no branch.
        return (packed - low_ <= span_) != outside_;
    }
    bool timeInside(const TimeStamp& time) const { return timeInside(packedTime(time)); }
    // Whether the times inside are those from 0:00:00 to 23:59:59, so that
    // every time a clock shows is.
    bool wholeDay() const { return low_ == 0 && span_ == 0x173B3B && !outside_; }
    bool inside(const DateStamp& date, const TimeStamp& time) const {
        return dateInside(date) && timeInside(time);
    }

    // What the hour alone says: every time of it is inside, none is, or the
    // minute and second decide.
    enum HourClass : std::uint8_t { kNoneInside = 0, kAllInside = 1, kSomeInside = 2 };
    HourClass hourClass(std::uint8_t hour) const;

    // For a packed time inside, a bound on the packed times with hundredths
    // (packed << 8 | hundredths) that follow it inside: every one from it up
    // to the bound, not included, is inside too.
    std::uint32_t insideUpTo(std::uint32_t packed) const;

private:
    using DateKey = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
    static DateKey key(const DateStamp& d) { return {d.year, d.month, d.day}; }

    DateKey from_, to_;
    // Inside is [low_, low_ + span_], or everything else when outside_ (a
    // window past midnight is all but the times between its end and start).
    std::uint32_t low_;
    std::uint32_t span_;
    bool outside_;
};

} // namespace light
