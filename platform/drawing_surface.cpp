#include "platform/drawing_surface.h"

#include <algorithm>

#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <QResizeEvent>
#include <utility>

namespace light {

DrawingSurface::DrawingSurface(QWidget* parent) : QWidget(parent), pen_(Qt::black) {
    // paintEvent covers every pixel it is asked for from the image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    image_ = QImage(size(), QImage::Format_RGB32);
    image_.fill(background());
}

void DrawingSurface::setPenColor(const QColor& color) {
    pen_ = color;
}

void DrawingSurface::moveTo(int x, int y) {
    position_ = QPoint(x, y);
}

void DrawingSurface::lineTo(int x, int y) {
    const QPoint from = position_;
    position_ = QPoint(x, y);
    // A hidden or minimised window shows nothing of what is drawn meanwhile.
    if (!onScreen()) {
        return;
    }
    {
        QPainter painter(&image_);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Flat caps leave the end point out, so lines drawn end to end meet
        // without painting their common pixel twice.
        painter.setPen(QPen(pen_, 1, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(from, position_);
    }
    update(QRect(from, position_).normalized().adjusted(-1, -1, 1, 1));
}

void DrawingSurface::clear() {
    image_.fill(background());
    repaint();
}

void DrawingSurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Qt's raster engine hands a copy taller than a few dozen lines to its
    // thread pool. A tick dirties a few narrow, tall columns of the curves;
    // copied in short bands they stay on this thread, which costs far less
    // than waking others four times a second.
    constexpr int kBand = 16;
    for (const QRect& area : event->region()) {
        for (int top = area.top(); top <= area.bottom(); top += kBand) {
            const QRect band(area.left(), top, area.width(),
                             std::min(kBand, area.bottom() - top + 1));
            painter.drawImage(band.topLeft(), image_, band);
        }
    }
}

void DrawingSurface::resizeEvent(QResizeEvent* event) {
    // What was drawn stays at its place; a newly uncovered part starts empty
    // and a cut-off part is gone.
    QImage resized(event->size(), QImage::Format_RGB32);
    resized.fill(background());
    {
        QPainter painter(&resized);
        painter.drawImage(0, 0, image_);
    }
    image_ = std::move(resized);
    QWidget::resizeEvent(event);
}

// Also sent when the window is minimised.
void DrawingSurface::hideEvent(QHideEvent* event) {
    image_.fill(background());
    QWidget::hideEvent(event);
}

bool DrawingSurface::onScreen() const {
    return isVisible() && !window()->isMinimized();
}

QColor DrawingSurface::background() const {
    return palette().color(backgroundRole());
}

} // namespace light
