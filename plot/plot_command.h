// havakko-log plot: the chart of a window of the log, as a PNG or SVG picture.
// Declared without Qt, so that the tool's main() needs none.
#pragma once

#include "log/tool/options.h"

namespace havakko_log {

// Draws the samples of options.window from the log open on fd into
// options.output, at options.width x options.height. Returns the exit
// status; what went wrong is one line on standard error.
int runPlot(const Options& options, int fd);

} // namespace havakko_log
