// The time a chart spans, and the levels it carries into it from before.
//
// A chart of a window spans the window: from its first day's start to its
// last day's end where --from and --to give them, else from or to the first
// or last sample listed. The log holds changes only, so a sensor whose last
// sample before the window's first moment had a level still holds it there:
// the chart draws it from that moment, as a step, until the sensor's next
// sample, where the time of day leaves the window, or at a start of the
// program, as any level. A start before the window's first moment ends the
// levels held before it, so that none is carried past it.
#pragma once

#include "log/log_index.h"
#include "log/search.h"
#include "log/walker.h"
#include "plot/moment.h"
#include "plot/steps.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace light::plot {

// An end the window leaves open: the samples' own.
inline constexpr Moment kOpenEnd = std::numeric_limits<Moment>::min();

struct ChartSpan {
    Moment start = kOpenEnd, end = kOpenEnd;           // the first and last moment drawn
    std::array<int, kSensors> carried{-1, -1, -1, -1}; // the reading held at start, or -1
};

// The span of the window: its start where fromGiven, its end where toGiven.
ChartSpan windowSpan(const SearchWindow& window, bool fromGiven, bool toGiven);

// Reads the log open on fd from its start up to its first dated sample at or
// after span.start, and sets span.carried to the level each sensor holds
// there. Nothing is carried into a window whose start is open.
WalkResult carryLevels(int fd, ChartSpan& span);

// The same, by the log's index (one checked against this log): the walk
// begins at the day header of the first stretch of the log that can reach
// span.start, and begins further back only while some sensor had neither a
// sample nor a start in the bytes walked, so that a window late in a long
// log reads about a day before it, not the log up to it.
WalkResult carryLevels(int fd, ChartSpan& span, const IndexData* index);

// The same with the log cut where told: cuts[0] is 0, and the others are
// meant to be day headers; where the parts do not join, they are joined as
// log/log_parts.h says, and where a read fails, the log is read in one
// piece. Tests give cuts of their own.
WalkResult carryLevelsInParts(int fd, ChartSpan& span, const std::vector<std::uint64_t>& cuts);

} // namespace light::plot
