// The seam between havakko-log and its drawing.
//
// Two programs share every command: havakko-log links no Qt and runs the
// plotter, havakko-log-plot, with its own command line (runPlotter); the
// plotter links Qt Gui and Qt SVG and draws (drawPlot, tool/plot_command.h).
// Loading Qt's libraries slowed every command's start: havakko-log --help
// took 7.0 ms with them (48 entries in ldd) and takes 1.8 ms without (6), and
// check and list of a large log are measured against cat of it. plot pays
// one exec more. Each program's main() chooses its Plotter; nothing else does.
#pragma once

#include "tool/options.h"

namespace light::tool {

// Carries out plot of the log open on fd as parsed into options from argv.
// Returns the exit status; what went wrong is one line on standard error.
using Plotter = int (*)(const Options& options, int fd, char* const argv[]);

// Runs the plotter of this build or installation with argv; returns only
// when it cannot (tool/run_plotter.cpp).
int runPlotter(const Options& options, int fd, char* const argv[]);

} // namespace light::tool
