// The time-of-day window of a search, as the chart needs it: a test of a
// sample's time as cheap as one comparison, and the stretches of time the
// window admits on the time axis.
//
// A window of 8:00:00 to 18:00:00 admits one stretch a day, from 8:00:00,00
// to 18:00:00,99; a window of 22:00:00 to 6:00:00 one a night, from 22:00 of
// one day to 6:00:00,99 of the next; a window of the whole day one stretch
// that never ends. A level held on the chart never crosses from one stretch
// into the next.
#pragma once

#include "log/search.h"
#include "plot/moment.h"

#include <cstdint>

namespace light::plot {

class TimeWindow {
public:
    // For a window whose start and end are real times (0:0:0 to 23:59:59), as
    // havakko-log reads them.
    explicit TimeWindow(const SearchWindow& window);

    // Whether the window admits a time packed as hour << 16 | minute << 8 |
    // second, as the search's test does for every packed time, real or not:
    // packed order is the order of that test.
    bool inside(std::uint32_t packed) const { return (packed - offset_ <= span_) != leftOut_; }

    // For a packed time inside, a bound on the packed times with hundredths
    // (packed << 8 | hundredths) that follow it inside: every one from it up
    // to the bound is inside too.
    std::uint32_t insideUpTo(std::uint32_t packed) const {
        if (!leftOut_)
            return span_ == UINT32_MAX ? UINT32_MAX : (offset_ + span_ + 1) << 8;
        return packed < offset_ ? offset_ << 8 : UINT32_MAX;
    }

    // The last moment of the stretch that holds the admitted moment m.
    Moment stretchEnd(Moment m) const;

private:
    // Inside: offset_ <= packed <= offset_ + span_; when leftOut_, that range
    // is what the window leaves out.
    std::uint32_t offset_ = 0, span_ = 0;
    bool leftOut_ = false;
    bool whole_ = false; // every second of the day: one stretch for ever
    bool wraps_ = false; // a stretch runs past midnight into the next day
    Moment first_ = 0;   // the start of a day's stretch within the day
    Moment last_ = 0;    // its last moment within the day
};

} // namespace light::plot
