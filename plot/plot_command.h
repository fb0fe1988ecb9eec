// havakko-log plot: the chart of a window of the log, as a PNG or SVG picture.
//
// Only the plotter, havakko-log-plot, draws: it is havakko-log's main() with
// this file's runPlot and links Qt Gui and Qt SVG. havakko-log links no Qt;
// its runPlot (tool/run_plotter.cpp) runs the plotter. Loading Qt's
// libraries slowed every command's start: havakko-log --help took 7.0 ms with
// them (48 entries in ldd) and takes 1.8 ms without (6), and check and list
// of a large log are measured against cat of it. plot pays one exec more.
#pragma once

#include "tool/options.h"

namespace havakko_log {

// Draws the samples of options.window from the log open on fd into
// options.output, at options.width x options.height; havakko-log runs the
// plotter with its own command line, argv, instead. Returns the exit status;
// what went wrong is one line on standard error.
int runPlot(const Options& options, int fd, char* const argv[]);

} // namespace havakko_log
