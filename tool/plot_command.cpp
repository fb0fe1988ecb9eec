#include "tool/plot_command.h"

#include "log/threads.h"
#include "plot/axis_labels.h"
#include "plot/layout.h"
#include "plot/log_scan.h"
#include "plot/picture.h"
#include "tool/commands.h"
#include "tool/exit_status.h"
#include "tool/replacing_file.h"
#include "tool/translation.h"

#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <system_error>

namespace light::tool {

namespace {

// Says what failed, a message in the user's language; returns the status.
int fail(const std::string& message) {
    complain("%s", message.c_str());
    return kFailed;
}

light::plot::PictureType pictureType(const std::string& output) {
    return pictureFormat(output) == PictureFormat::svg ? light::plot::PictureType::svg
                                                       : light::plot::PictureType::png;
}

} // namespace

int drawPlot(const Options& options, int fd, char* const[]) {
    using namespace light::plot;
    const std::string& output = options.output;
    struct stat log {};
    struct stat existing {};
    if (::fstat(fd, &log) == 0 && ::stat(output.c_str(), &existing) == 0 &&
        log.st_dev == existing.st_dev && log.st_ino == existing.st_ino)
        return fail(message(_("%s is the log itself: the picture would replace it"),
                            light::tool::quoted(output).c_str()));
    // The picture's file first: a place it cannot go is told before the walk.
    ReplacingFile picture(output);
    if (picture.error() != 0)
        return fail(message(_("cannot write %s: %s"), light::tool::quoted(output).c_str(),
                            std::strerror(picture.error())));

    const ChartLayout layout = chartLayout(options.width, options.height);
    // Starting Qt and loading its fonts runs beside the scan. Whatever either
    // throws (not enough memory, say) unwinds to the tool's one line; the
    // thread is joined on the way out.
    ChartLines lines;
    const std::optional<light::LogIndex> index = indexOf(options, fd);
    const auto scanLog = [&] {
        lines = scanChart(fd, options.window, layout.plot.width, index ? &*index : nullptr);
    };
    std::optional<light::JoinedThread> scan;
    try {
        scan.emplace(scanLog);
    } catch (const std::system_error&) {
        scanLog(); // no thread to be had: one after the other
    }
    PictureDrawing drawing;
    if (scan)
        scan->join();
    if (lines.walk.failed())
        return fail(message(_("cannot read %s: %s"), light::tool::quoted(options.file).c_str(),
                            std::strerror(lines.walk.error)));
    if (!lines.any)
        return fail(_("the window holds no samples of sensors 1 to 4: there is nothing to plot"));

    if (const std::string error = drawing.write(picture.fd(), pictureType(output), layout,
                                                lines.trace, windowTitle(options.window));
        !error.empty())
        return fail(
            message(_("cannot write %s: %s"), light::tool::quoted(output).c_str(), error.c_str()));
    if (const int error = picture.commit(); error != 0)
        return fail(message(_("cannot write %s: %s"), light::tool::quoted(output).c_str(),
                            std::strerror(error)));
    return kDone;
}

} // namespace light::tool
