// havakko-log's plot: the plotter draws, with the same command line.
#include "tool/executable_folder.h"
#include "tool/exit_status.h"
#include "tool/options.h"
#include "tool/plotter.h"
#include "tool/translation.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace light::tool {

int runPlotter(const Options&, int, char* const argv[]) {
    // Never through PATH: only the plotter of this build or installation
    // draws what this havakko-log parsed.
    const std::string folder = executableFolder();
    if (folder.empty()) {
        complain("%s", _("cannot run the plotter: the folder of havakko-log is unknown"));
        return kRefused;
    }
    // Beside the tool in the build, in the program's folder when installed.
    // Told is the first failure other than a missing file; when both places
    // lack it, the installed one is named.
    std::string tried;
    int error = 0;
    for (const std::string& path :
         {folder + "havakko-log-plot", folder + HAVAKKO_PLOTTER_FROM_BINDIR}) {
        ::execv(path.c_str(), argv);
        if (error == 0 || error == ENOENT) {
            tried = path;
            error = errno;
        }
    }
    complain(_("cannot run the plotter %s: %s"), quoted(tried).c_str(), std::strerror(error));
    return kRefused;
}

} // namespace light::tool
