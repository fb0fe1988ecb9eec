// Where the running executable lies, for what havakko-log finds beside
// itself: its message catalogues and its plotter.
#pragma once

#include <string>

namespace light::tool {

// The folder of the running executable with a trailing '/', or "" when the
// kernel does not tell.
std::string executableFolder();

} // namespace light::tool
