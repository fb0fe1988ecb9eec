// havakko-log: lists, exports, checks and plots the light log from a
// terminal. It reads the log through the same library as the program's search
// window and never changes or creates it; plot runs the plotter.
#include "tool/main.h"
#include "tool/plotter.h"

int main(int argc, char** argv) {
    return light::tool::runTool(argc, argv, light::tool::runPlotter);
}
