#include "tool/plot_command.h"

#include "log/threads.h"
#include "plot/axis_labels.h"
#include "plot/chart_span.h"
#include "plot/layout.h"
#include "plot/log_scan.h"
#include "plot/picture.h"
#include "tool/commands.h"
#include "tool/exit_status.h"
#include "tool/replacing_file.h"
#include "tool/translation.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

namespace light::tool {

namespace {

// Says what failed, a message in the user's language; returns the status.
int fail(const std::string& message) {
    complain("%s", message.c_str());
    return kRefused;
}

light::plot::PictureType pictureType(const std::string& output) {
    return pictureFormat(output) == PictureFormat::svg ? light::plot::PictureType::svg
                                                       : light::plot::PictureType::png;
}

// Whether the process's memory is limited (ulimit -v or -d, prlimit).
bool memoryLimited() {
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            return true;
    }
    return false;
}

// Writes all of bytes to fd; 0, or the errno of the write that failed.
int writeAll(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    for (std::size_t left = bytes.size(); left > 0;) {
        const ssize_t wrote = ::write(fd, p, left);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return errno;
        p += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
    return 0;
}

} // namespace

int drawPlot(const Options& options, int fd, char* const[]) {
    using namespace light::plot;
    const std::string& output = options.output;
    // runTool() refused an output that is the log or its index. The picture's
    // file first: a place it cannot go is told before the walk.
    ReplacingFile picture(output);
    if (picture.error() != 0)
        return fail(message(_("cannot write %s: %s"), light::tool::quoted(output).c_str(),
                            std::strerror(picture.error())));

    const ChartLayout layout = chartLayout(options.width, options.height);
    // Starting Qt and loading its fonts runs beside the scan. Whatever either
    // throws (not enough memory, say) unwinds to the tool's one line; the
    // thread is joined on the way out. Under a limit on memory Qt comes in
    // first: the scan's allocations fail with that line, but fontconfig,
    // which says so in lines of its own and may then crash Qt, must not be
    // the one to meet the limit because the scan's threads came in first.
    std::optional<PictureDrawing> drawing;
    if (memoryLimited())
        drawing.emplace();
    ChartLines lines;
    const std::optional<light::LogIndex> index = indexOf(options, fd);
    const auto scanLog = [&] {
        ChartSpan span = windowSpan(options.window, options.fromGiven, options.toGiven);
        const light::WalkResult carried = carryLevels(fd, span, index ? &index->data() : nullptr);
        lines = carried.failed() ? ChartLines{carried, false, {}, 0, 0}
                                 : scanChart(fd, options.window, layout.plot.width,
                                             index ? &*index : nullptr, span);
    };
    std::optional<light::JoinedThread> scan;
    try {
        scan.emplace(scanLog);
    } catch (const std::system_error&) {
        scanLog(); // no thread to be had: one after the other
    }
    if (!drawing)
        drawing.emplace();
    if (scan)
        scan->join();
    if (lines.walk.failed())
        return fail(message(_("cannot read %s: %s"), light::tool::quoted(options.file).c_str(),
                            std::strerror(lines.walk.error)));
    if (!lines.any)
        return fail(_("the window holds no samples of sensors 1 to 4: there is nothing to plot"));

    const std::string bytes = drawing->encode(pictureType(output), layout, lines.trace,
                                              windowTitle(options.window, lines.first, lines.last));
    if (const int error = writeAll(picture.fd(), bytes); error != 0)
        return fail(message(_("cannot write %s: %s"), light::tool::quoted(output).c_str(),
                            std::strerror(error)));
    if (const int error = picture.commit(); error != 0)
        return fail(message(_("cannot write %s: %s"), light::tool::quoted(output).c_str(),
                            std::strerror(error)));
    return kDone;
}

} // namespace light::tool
