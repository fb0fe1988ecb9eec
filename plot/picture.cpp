#include "plot/picture.h"

#include "plot/chart.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <new>

namespace light::plot {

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
        drawChart(painter, layout, trace, title);
        painter.end();
        if (!image.save(&buffer, "PNG"))
            throw std::bad_alloc();
    }
    return bytes.toStdString();
}

} // namespace light::plot
