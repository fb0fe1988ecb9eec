// havakko-log plot: the chart of a window of the log, as a PNG or SVG
// picture. Only the plotter, havakko-log-plot, links this (tool/plotter.h).
#pragma once

#include "tool/options.h"

namespace light::tool {

// Draws the samples of options.window from the log open on fd into
// options.output, at options.width x options.height; a Plotter, argv unused.
int drawPlot(const Options& options, int fd, char* const argv[]);

} // namespace light::tool
