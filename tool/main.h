// The main() of both havakko-log and its plotter but the choice of the
// plotter: parses the command line, opens the log and runs the command.
// Returns the exit status.
#pragma once

#include "tool/plotter.h"

namespace light::tool {

int runTool(int argc, char** argv, Plotter plot);

} // namespace light::tool
