#include "plot/plot_command.h"

#include "plot/axis_labels.h"
#include "plot/chart.h"
#include "plot/layout.h"
#include "plot/log_scan.h"
#include "plot/replacing_file.h"

#include "tool/commands.h"
#include "tool/translation.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <thread>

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

// Writes the chart into the open file; false when writing failed.
bool writeChart(QFile& file, PictureFormat format, const light::plot::ChartLayout& layout,
                const light::plot::Trace& trace, const std::string& title) {
    if (format == PictureFormat::svg) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(QSize(layout.width, layout.height));
        svg.setViewBox(QRect(0, 0, layout.width, layout.height));
        svg.setResolution(96); // a pixel of the chart is a CSS pixel
        svg.setTitle(QString::fromStdString(title));
        svg.setDescription(QStringLiteral("havakko-log plot"));
        QPainter painter(&svg);
        light::plot::drawChart(painter, layout, trace, title);
        painter.end();
        return file.flush() && file.error() == QFileDevice::NoError;
    }
    QImage image(layout.width, layout.height, QImage::Format_RGB32);
    QPainter painter(&image);
    light::plot::drawChart(painter, layout, trace, title);
    painter.end();
    return image.save(&file, "PNG") && file.flush();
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
        lines = scanChart(fd, options.window, layout.plot.width, index ? &*index : nullptr);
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

    QFile file;
    if (!file.open(picture.fd(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle) ||
        !writeChart(file, pictureFormat(output), layout, trace, windowTitle(options.window)))
        return fail(message(_("cannot write %s: %s"), havakko_log::quoted(output).c_str(),
                            file.errorString().toLocal8Bit().constData()));
    file.close();
    if (const int error = picture.commit(); error != 0)
        return fail(message(_("cannot write %s: %s"), havakko_log::quoted(output).c_str(),
                            std::strerror(error)));
    return 0;
}

} // namespace havakko_log
