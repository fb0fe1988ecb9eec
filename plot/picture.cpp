#include "plot/picture.h"

#include "plot/chart.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace light::plot {

struct PictureDrawing::Qt {
    int argc = 1;
    char name[12] = "havakko-log";
    char* argv[2] = {name, nullptr};
    QGuiApplication application{argc, argv};
};

namespace {

// Standard error goes nowhere while alive. fontconfig writes its own lines
// there, not through Qt's handler (a cache of the fonts it cannot write,
// under a limit on file sizes); the tool's one line must stay the only one.
class StandardErrorMuted {
public:
    StandardErrorMuted() : saved_(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0)
            ::dup2(null, STDERR_FILENO);
        if (null >= 0)
            ::close(null);
    }
    ~StandardErrorMuted() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    StandardErrorMuted(const StandardErrorMuted&) = delete;
    StandardErrorMuted& operator=(const StandardErrorMuted&) = delete;

private:
    int saved_;
};

} // namespace

PictureDrawing::PictureDrawing() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Qt starts and fontconfig reads its fonts and cache here: what they say
    // goes nowhere, what fails shows when the picture is made.
    const StandardErrorMuted muted;
    qt_ = std::make_unique<Qt>();
    warmFonts();
}

PictureDrawing::~PictureDrawing() = default;

std::string PictureDrawing::encode(PictureType type, const ChartLayout& layout, const Trace& trace,
                                   const std::string& title) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (type == PictureType::svg) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(QSize(layout.width, layout.height));
        svg.setViewBox(QRect(0, 0, layout.width, layout.height));
        svg.setResolution(96); // a pixel of the chart is a CSS pixel
        svg.setTitle(QString::fromStdString(title));
        svg.setDescription(QStringLiteral("havakko-log plot"));
        QPainter painter(&svg);
        drawChart(painter, layout, trace, title);
        painter.end();
    } else {
        QImage image(layout.width, layout.height, QImage::Format_RGB32);
        QPainter painter(&image);
        drawChart(painter, layout, trace, title, false);
        painter.end();
        fillLines(image, layout, trace);
        // The chart's few colours (the lines', the grid's, the shades of the
        // text) fit a palette: a third of the bytes to filter and pack, which
        // took most of the time a busy chart's picture took. A chart of more
        // colours keeps them all.
        const QImage indexed = image.convertToFormat(QImage::Format_Indexed8,
                                                     ::Qt::ThresholdDither | ::Qt::AvoidDither);
        const bool exact =
            !indexed.isNull() && indexed.convertToFormat(QImage::Format_RGB32) == image;
        if (!(exact ? indexed : image).save(&buffer, "PNG"))
            throw std::bad_alloc();
    }
    return bytes.toStdString();
}

} // namespace light::plot
