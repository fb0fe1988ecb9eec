// The chart's texts in Finnish formats: the ticks of the time axis and of the
// percent axis, and the title that names the window.
#pragma once

#include "log/search.h"
#include "plot/moment.h"

#include <string>
#include <vector>

namespace light::plot {

struct TimeTick {
    Moment at;
    std::string label; // "14:00", "15.3." or "2026"
    std::string
        context; // a second line where it changes: the date under times, the year under dates
};

// Ticks at round moments within [start, end], no more than maxTicks, with
// labels that suit the span: times within a day ("14:00", "14:00:30"), days
// within weeks ("15.3.", Mondays for weeks), months within a year ("1.3."),
// years beyond. The first tick and each tick where the day (under times) or
// the year (under dates) changes carry it as context ("15.3.2026", "2026").
std::vector<TimeTick> timeTicks(Moment start, Moment end, int maxTicks);

// The percent axis: 0 to 100 % in steps of 20, or of 50 when rows are few.
std::vector<int> percentTicks(int plotHeight);
std::string percentLabel(int percent); // "40 %"

// "Käyrät 1.6.2024–3.6.2024, klo 22:00:00–6:00:00": the dates of the first
// and the last moment drawn, and the window's time of day.
std::string windowTitle(const SearchWindow& window, Moment first, Moment last);

} // namespace light::plot
