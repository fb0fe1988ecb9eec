// Whether a dated sample is inside a search window, as the README says it in
// words: the date in [from, to] and the time to the second in [start, end],
// or outside (end, start) when the window wraps past midnight, every field
// compared as a plain integer. The tests' models ask this, never the
// program's own filter.
#pragma once

#include "log/stamps.h"
#include "log/window.h"

#include <cstdint>
#include <tuple>

namespace logtest {

inline bool plainDateInside(const light::SearchWindow& w, const light::DateStamp& date) {
    const auto d = std::tuple(date.year, std::int32_t(date.month), std::int32_t(date.day));
    return std::tuple(w.fromYear, w.fromMonth, w.fromDay) <= d &&
           d <= std::tuple(w.toYear, w.toMonth, w.toDay);
}

inline bool plainDateAfter(const light::SearchWindow& w, const light::DateStamp& date) {
    const auto d = std::tuple(date.year, std::int32_t(date.month), std::int32_t(date.day));
    return d > std::tuple(w.toYear, w.toMonth, w.toDay);
}

inline bool plainTimeInside(const light::SearchWindow& w, const light::TimeStamp& time) {
    const auto t =
        std::tuple(std::int32_t(time.hour), std::int32_t(time.minute), std::int32_t(time.second));
    const auto start = std::tuple(w.startHour, w.startMin, w.startSec);
    const auto end = std::tuple(w.endHour, w.endMin, w.endSec);
    if (start <= end)
        return start <= t && t <= end;
    return start <= t || t <= end; // past midnight
}

inline bool plainInside(const light::SearchWindow& w, const light::DateStamp& date,
                        const light::TimeStamp& time) {
    return plainDateInside(w, date) && plainTimeInside(w, time);
}

} // namespace logtest
