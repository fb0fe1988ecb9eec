// Reading a log into the chart's lines, on as many threads as help.
//
// A large log is cut at day headers into parts of about the same size
// (log/log_parts.h), each scanned on a thread of its own from its header, and
// the parts' lines are joined in order just as one scan would have drawn
// them; where the parts do not join up, the log is scanned again in one
// piece. A 1 GiB log took 0.4 to 0.7 s in one piece and 0.09 s in fifteen
// parts, on 15 cores half busy with other work; the parts are as many as
// any job runs threads (log/threads.h).
#pragma once

#include "log/index_file.h"
#include "log/search.h"
#include "log/walker.h"
#include "plot/chart_span.h"
#include "plot/decimation.h"

#include <cstdint>
#include <vector>

namespace light::plot {

struct ChartLines {
    WalkResult walk;
    bool any = false;           // a sample was listed
    Trace trace;                // when any
    Moment first = 0, last = 0; // the moments drawn, when any
};

// The lines of the samples of window in the log open on fd, for a chart of
// columns pixel columns; by its ranges where index (one checked against this
// log, log/index_file.h) is given, with the same lines. The chart spans span
// where it gives its ends, and draws the levels it carries from its start
// (plot/chart_span.h); it still needs a listed sample.
ChartLines scanChart(int fd, const SearchWindow& window, int columns,
                     const LogIndex* index = nullptr, const ChartSpan& span = {});

// The same with the log cut where told: cuts[0] is 0, and the others are
// meant to be day headers. Tests give cuts of their own.
ChartLines scanChartInParts(int fd, const SearchWindow& window, int columns,
                            const std::vector<std::uint64_t>& cuts, const ChartSpan& span = {});

} // namespace light::plot
