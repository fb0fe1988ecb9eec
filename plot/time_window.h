// The periods of time a search window admits on the chart's time axis.
//
// A window of 8:00:00 to 18:00:00 admits one period a day, from 8:00:00,00
// to 18:00:00,99; a window of 22:00:00 to 6:00:00 one a night, from 22:00 of
// one day to 6:00:00,99 of the next; a window of the whole day one period
// that never ends. A level held on the chart never crosses from one period
// into the next. Which samples are inside is the window's filter's to say
// (log/window.h).
#pragma once

#include "log/window.h"
#include "plot/moment.h"

#include <limits>

namespace light::plot {

class TimeWindow {
public:
    // For a window whose start and end are real times (0:0:0 to 23:59:59), as
    // havakko-log reads them.
    explicit TimeWindow(const SearchWindow& window);

    // The last moment of the period that holds the admitted moment m.
    Moment periodEnd(Moment m) const {
        return whole_ ? std::numeric_limits<Moment>::max() : partEnd(m);
    }

    // The whole day: one period that never ends.
    bool whole() const { return whole_; }

private:
    Moment partEnd(Moment m) const; // periodEnd() of a window less than the whole day

    bool whole_ = false; // every second of the day: one period for ever
    bool wraps_ = false; // a period runs past midnight into the next day
    Moment first_ = 0;   // the start of a day's period within the day
    Moment last_ = 0;    // its last moment within the day
};

} // namespace light::plot
