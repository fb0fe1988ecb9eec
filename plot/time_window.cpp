/*
 * Turns a search window's start and end times into offsets within a day, then finds where the
 * period around a moment ends.
 */
#include "plot/time_window.h"

#include <cassert>
#include <limits>
#include <tuple>

namespace light::plot {

TimeWindow::TimeWindow(const SearchWindow& w) {
    assert(w.startHour >= 0 && w.startHour < 24 && w.startMin >= 0 && w.startMin < 60 &&
           w.startSec >= 0 && w.startSec < 60 && w.endHour >= 0 && w.endHour < 24 &&
           w.endMin >= 0 && w.endMin < 60 && w.endSec >= 0 && w.endSec < 60);
    first_ = ((Moment{w.startHour} * 60 + w.startMin) * 60 + w.startSec) * kSecond;
    last_ = ((Moment{w.endHour} * 60 + w.endMin) * 60 + w.endSec) * kSecond + kSecond - 1;
    // An end equal to the start does not wrap: it leaves a period of one second.
    wraps_ =
        std::tuple(w.startHour, w.startMin, w.startSec) > std::tuple(w.endHour, w.endMin, w.endSec);
    // A wrapping window can cover the day too: 22:00:00 to 21:59:59 leaves no gap.
    whole_ = wraps_ ? first_ == last_ + 1 : first_ == 0 && last_ == kDay - 1;
}

Moment TimeWindow::partEnd(Moment m) const {
    const std::int64_t day = floorDiv(m, kDay);
    // With 22:00:00 to 6:00:00, 23:00 ends the next day, 5:00 the same day.
    const bool endsNextDay = wraps_ && m - day * kDay >= first_;
    return (day + (endsNextDay ? 1 : 0)) * kDay + last_;
}

} // namespace light::plot
