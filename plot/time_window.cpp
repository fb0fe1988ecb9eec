/*
 * Turns a search window into an unsigned offset and span over packed times, for the one-comparison
 * test, and into moments within a day, from which stretchEnd() finds where a stretch closes.
 */
#include "plot/time_window.h"

#include <cassert>
#include <limits>

namespace light::plot {

TimeWindow::TimeWindow(const SearchWindow& w) {
    assert(w.startHour >= 0 && w.startHour < 24 && w.startMin >= 0 && w.startMin < 60 &&
           w.startSec >= 0 && w.startSec < 60 && w.endHour >= 0 && w.endHour < 24 &&
           w.endMin >= 0 && w.endMin < 60 && w.endSec >= 0 && w.endSec < 60);
    const auto packed = [](std::int32_t h, std::int32_t m, std::int32_t s) {
        return static_cast<std::uint32_t>(h << 16 | m << 8 | s);
    };
    const std::uint32_t low = packed(w.startHour, w.startMin, w.startSec);
    const std::uint32_t high = packed(w.endHour, w.endMin, w.endSec);
    first_ = ((Moment{w.startHour} * 60 + w.startMin) * 60 + w.startSec) * kSecond;
    last_ = ((Moment{w.endHour} * 60 + w.endMin) * 60 + w.endSec) * kSecond + kSecond - 1;
    wraps_ = low > high;
    // 12:00:00 to 11:59:59 wraps yet covers the whole day: its last moment is one short of its
    // first.
    whole_ = wraps_ ? first_ == last_ + 1 : first_ == 0 && last_ == kDay - 1;
    if (!wraps_) {
        offset_ = low, span_ = high - low, leftOut_ = false;
    } else if (low == high + 1) {
        offset_ = 0, span_ = std::numeric_limits<std::uint32_t>::max(), leftOut_ = false;
    } else {
        // With low == high + 1 this span would wrap to the maximum and leave out every time, hence
        // the branch above.
        offset_ = high + 1, span_ = low - high - 2, leftOut_ = true; // high < t < low
    }
}

Moment TimeWindow::stretchEnd(Moment m) const {
    if (whole_)
        return std::numeric_limits<Moment>::max();
    const std::int64_t day = floorDiv(m, kDay);
    // For 22:00:00 to 6:00:00, a moment at 23:00 ends tomorrow, one at 3:00 today.
    const bool endsNextDay = wraps_ && m - day * kDay >= first_;
    return (day + (endsNextDay ? 1 : 0)) * kDay + last_;
}

} // namespace light::plot
