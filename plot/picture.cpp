#include "plot/picture.h"

#include "plot/chart.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

namespace light::plot {

namespace {

// Writes the chart into the open file; false when writing failed.
bool writeChart(QFile& file, PictureType type, const ChartLayout& layout, const Trace& trace,
                const std::string& title) {
    if (type == PictureType::svg) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(QSize(layout.width, layout.height));
        svg.setViewBox(QRect(0, 0, layout.width, layout.height));
        svg.setResolution(96); // a pixel of the chart is a CSS pixel
        svg.setTitle(QString::fromStdString(title));
        svg.setDescription(QStringLiteral("havakko-log plot"));
        QPainter painter(&svg);
        drawChart(painter, layout, trace, title);
        painter.end();
        return file.flush() && file.error() == QFileDevice::NoError;
    }
    QImage image(layout.width, layout.height, QImage::Format_RGB32);
    QPainter painter(&image);
    drawChart(painter, layout, trace, title);
    painter.end();
    return image.save(&file, "PNG") && file.flush();
}

} // namespace

struct PictureDrawing::Qt {
    int argc = 1;
    char name[12] = "havakko-log";
    char* argv[2] = {name, nullptr};
    QGuiApplication application{argc, argv};
};

PictureDrawing::PictureDrawing() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    qt_ = std::make_unique<Qt>();
    warmFonts();
}

PictureDrawing::~PictureDrawing() = default;

std::string PictureDrawing::write(int fd, PictureType type, const ChartLayout& layout,
                                  const Trace& trace, const std::string& title) {
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle) ||
        !writeChart(file, type, layout, trace, title))
        return file.errorString().toLocal8Bit().toStdString();
    file.close();
    return {};
}

} // namespace light::plot
