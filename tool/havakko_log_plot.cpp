// havakko-log-plot: havakko-log that draws plot itself (tool/plotter.h).
#include "tool/main.h"
#include "tool/plot_command.h"

int main(int argc, char** argv) {
    return light::tool::runTool(argc, argv, light::tool::drawPlot);
}
