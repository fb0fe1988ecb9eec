#include "plot/plot_command.h"

#include "plot/axis_labels.h"
#include "plot/chart.h"
#include "plot/layout.h"
#include "plot/log_scan.h"
#include "plot/replacing_file.h"

#include "tool/commands.h"
#include "tool/translation.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace havakko_log {

namespace {

constexpr int kFailed = 2;

// Says what failed, a message in the user's language; returns the status.
int fail(const std::string& message) {
    complain("%s", message.c_str());
    return kFailed;
}

// Qt's offscreen platform: the tool never needs, nor uses, a display. Qt's
// own notes (such as a missing XDG_RUNTIME_DIR) stay off standard error,
// which carries one line when something fails; every failure that matters
// shows in a return value.
std::unique_ptr<QGuiApplication> startQt() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static int argc = 1;
    static char name[] = "havakko-log";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

// The chart's picture, made in memory: the libraries that encode it never
// meet the file, so that a full disk is told by the one line of ours, with
// the system's reason, rather than by libpng's own message first.
QByteArray chartPicture(PictureFormat format, const light::plot::ChartLayout& layout,
                        const light::plot::Trace& trace, const std::string& title) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == PictureFormat::svg) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(QSize(layout.width, layout.height));
        svg.setViewBox(QRect(0, 0, layout.width, layout.height));
        svg.setResolution(96); // a pixel of the chart is a CSS pixel
        svg.setTitle(QString::fromStdString(title));
        svg.setDescription(QStringLiteral("havakko-log plot"));
        QPainter painter(&svg);
        light::plot::drawChart(painter, layout, trace, title);
        painter.end();
        return bytes;
    }
    QImage image(layout.width, layout.height, QImage::Format_RGB32);
    QPainter painter(&image);
    light::plot::drawChart(painter, layout, trace, title);
    painter.end();
    if (!image.save(&buffer, "PNG"))
        throw std::bad_alloc(); // encoding into memory fails only for the want of it
    return bytes;
}

// Writes all of bytes to fd; 0, or the errno of the write that failed.
int writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    for (auto left = static_cast<std::size_t>(bytes.size()); left > 0;) {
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

int runPlot(const Options& options, int fd, char* const[]) {
    using namespace light::plot;
    const std::string& output = options.output;
    // main() refused an output that is the log or its index. The picture's file first: a place it
    // cannot go is told before the walk.
    ReplacingFile picture(output);
    if (picture.error() != 0)
        return fail(message(_("cannot write %s: %s"), havakko_log::quoted(output).c_str(),
                            std::strerror(picture.error())));

    const ChartLayout layout = chartLayout(options.width, options.height);
    // Starting Qt and loading its fonts runs beside the scan.
    ChartLines lines;
    const std::optional<light::LogIndex> index = indexOf(options, fd);
    std::thread scan([&] {
        ChartSpan span = windowSpan(options.window, options.fromGiven, options.toGiven);
        const light::WalkResult carried = carryLevels(fd, span);
        lines = carried.readError ? ChartLines{carried, false, {}, 0, 0}
                                  : scanChart(fd, options.window, layout.plot.width,
                                              index ? &*index : nullptr, span);
    });
    const auto qt = startQt();
    warmFonts();
    scan.join();
    if (lines.walk.readError)
        return fail(message(_("cannot read %s: %s"), havakko_log::quoted(options.file).c_str(),
                            std::strerror(lines.walk.error)));
    if (!lines.any)
        return fail(_("the window holds no samples of sensors 1 to 4: there is nothing to plot"));
    const Trace& trace = lines.trace;

    const QByteArray bytes = chartPicture(pictureFormat(output), layout, trace,
                                          windowTitle(options.window, lines.first, lines.last));
    if (const int error = writeAll(picture.fd(), bytes); error != 0)
        return fail(message(_("cannot write %s: %s"), havakko_log::quoted(output).c_str(),
                            std::strerror(error)));
    if (const int error = picture.commit(); error != 0)
        return fail(message(_("cannot write %s: %s"), havakko_log::quoted(output).c_str(),
                            std::strerror(error)));
    return 0;
}

} // namespace havakko_log
