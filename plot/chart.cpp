#include "plot/chart.h"

#include "plot/axis_labels.h"

#include <QFont>
#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainterPath>
#include <QString>
#include <algorithm>
#include <climits>
#include <vector>

namespace light::plot {

namespace {

const QColor kInk(64, 64, 64);       // axes and text
const QColor kGrid(226, 226, 226);   // the lines behind the curves
constexpr int kMinLabelSpacing = 84; // pixels from one time label to the next

// DejaVu Sans, the family the windows' font falls back to: the tool links
// no widgets, so it names the family here.
QFont chartFont(int pixels, bool bold = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

void drawPercentAxis(QPainter& p, const ChartLayout& layout) {
    const PixelRect& area = layout.plot;
    const QFontMetrics metrics(p.font());
    for (const int percent : percentTicks(area.height)) {
        const int y = layout.rowOf(percent);
        p.fillRect(area.x, y, area.width, 1, kGrid);
        p.fillRect(area.x - 5, y, 4, 1, kInk);
        const QString label = text(percentLabel(percent));
        p.drawText(area.x - 8 - metrics.horizontalAdvance(label), y + metrics.capHeight() / 2,
                   label);
    }
}

void drawTimeAxis(QPainter& p, const ChartLayout& layout, const Trace& trace) {
    const PixelRect& area = layout.plot;
    const QFontMetrics metrics(p.font());
    const int firstLine = area.y + area.height + 6 + metrics.ascent();
    const int secondLine = firstLine + metrics.height();
    int lastRight = INT_MIN, lastContextRight = INT_MIN;
    for (const TimeTick& tick : timeTicks(trace.axisStart, trace.axisEnd - 1,
                                          std::max(1, area.width / kMinLabelSpacing))) {
        const int x = area.x + trace.columnOf(tick.at);
        p.fillRect(x, area.y, 1, area.height, kGrid);
        p.fillRect(x, area.y + area.height + 1, 1, 4, kInk);
        const QString label = text(tick.label);
        const int width = metrics.horizontalAdvance(label);
        const int left = std::max(x - width / 2, 2);
        if (left + width > layout.width - 2 || left < lastRight + 6)
            continue;
        p.drawText(left, firstLine, label);
        lastRight = left + width;
        if (!tick.context.empty()) {
            const QString context = text(tick.context);
            const int contextWidth = metrics.horizontalAdvance(context);
            const int contextLeft =
                std::min(std::max(x - contextWidth / 2, 2), layout.width - 2 - contextWidth);
            if (contextLeft >= lastContextRight + 6) {
                p.drawText(contextLeft, secondLine, context);
                lastContextRight = contextLeft + contextWidth;
            }
        }
    }
}

// Each part of a line is a pixel column from its highest level to its lowest;
// neighbouring columns with the same part become one rectangle, given to
// add(x, y, width, height) as it ends.
template <class Add>
void forEachLineRect(const ChartLayout& layout, const Trace& trace, int s, Add add) {
    struct Open {
        int x, top, bottom;
        bool continued;
    };
    std::vector<Open> open, started;
    for (int c = 0; c <= trace.columns; ++c) {
        const int x = layout.plot.x + c;
        for (Open& o : open)
            o.continued = false;
        started.clear();
        if (c < trace.columns) {
            trace.at(c, s).forEachPart([&](int lo, int hi) {
                const int top = layout.rowOf(hi), bottom = layout.rowOf(lo);
                for (Open& o : open) {
                    if (!o.continued && o.top == top && o.bottom == bottom) {
                        o.continued = true;
                        return;
                    }
                }
                started.push_back({x, top, bottom, true});
            });
        }
        std::size_t kept = 0;
        for (const Open& o : open) {
            if (o.continued)
                open[kept++] = o;
            else
                add(o.x, o.top, x - o.x, o.bottom - o.top + 1);
        }
        open.resize(kept);
        open.insert(open.end(), started.begin(), started.end());
    }
}

// In an SVG a sensor's rectangles are one path, which keeps the file small;
// a picture of pixels fills them one by one, as a path of thousands of
// rectangles takes seconds to fill.
void drawLines(QPainter& p, const ChartLayout& layout, const Trace& trace) {
    const bool asPath = p.paintEngine()->type() == QPaintEngine::SVG;
    for (int s = 0; s < kSensors; ++s) {
        const QColor& colour = kSensorColours[static_cast<std::size_t>(s)];
        QPainterPath path;
        path.setFillRule(Qt::WindingFill); // parts may share a row in a low chart
        forEachLineRect(layout, trace, s, [&](int x, int y, int width, int height) {
            if (asPath)
                path.addRect(x, y, width, height);
            else
                p.fillRect(x, y, width, height, colour);
        });
        if (asPath)
            p.fillPath(path, colour);
    }
}

// One row above the plot; where it would not fit, as in a narrow picture,
// closer together from the picture's left edge.
void drawLegend(QPainter& p, const ChartLayout& layout, const Trace& trace) {
    const QFontMetrics metrics(p.font());
    struct Entry {
        int sensor;
        QString label;
    };
    std::vector<Entry> entries;
    for (int s = 0; s < kSensors; ++s) {
        if (trace.hasSamples[static_cast<std::size_t>(s)])
            entries.push_back({s, QStringLiteral("Anturi %1").arg(s + 1)});
    }
    const auto widthWith = [&](int swatch, int gap) {
        int width = 0;
        for (const Entry& e : entries)
            width += swatch + 6 + metrics.horizontalAdvance(e.label) + gap;
        return width;
    };
    int x = layout.plot.x, swatch = 18, gap = 22;
    if (x + widthWith(swatch, gap) > layout.width)
        x = 6, swatch = 12, gap = 10;
    const int middle = kLegendBaseline - metrics.capHeight() / 2;
    for (const Entry& e : entries) {
        p.fillRect(x, middle - 1, swatch, 3, kSensorColours[static_cast<std::size_t>(e.sensor)]);
        p.drawText(x + swatch + 6, kLegendBaseline, e.label);
        x += swatch + 6 + metrics.horizontalAdvance(e.label) + gap;
    }
}

} // namespace

void warmFonts() {
    for (const QFont& font : {chartFont(15, true), chartFont(12)})
        (void)QFontMetrics(font).horizontalAdvance(QStringLiteral("Anturi 0 %"));
}

void drawChart(QPainter& p, const ChartLayout& layout, const Trace& trace, const std::string& title,
               bool lines) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(0, 0, layout.width, layout.height, Qt::white);
    p.setPen(kInk);

    p.setFont(chartFont(15, true));
    const QFontMetrics titleMetrics(p.font());
    p.drawText(
        layout.plot.x, kTitleBaseline,
        titleMetrics.elidedText(text(title), Qt::ElideRight, layout.width - layout.plot.x - 8));

    p.setFont(chartFont(12));
    drawLegend(p, layout, trace);
    drawPercentAxis(p, layout);
    drawTimeAxis(p, layout, trace);

    // The axes lie just outside the plot, so a line at 0 % stays visible.
    const PixelRect& area = layout.plot;
    p.fillRect(area.x - 1, area.y, 1, area.height + 1, kInk);
    p.fillRect(area.x - 1, area.y + area.height, area.width + 1, 1, kInk);

    if (lines)
        drawLines(p, layout, trace);
}

void fillLines(QImage& image, const ChartLayout& layout, const Trace& trace) {
    auto* const bits = reinterpret_cast<QRgb*>(image.bits());
    const auto stride = static_cast<std::size_t>(image.bytesPerLine()) / sizeof(QRgb);
    for (int s = 0; s < kSensors; ++s) {
        const QRgb colour = kSensorColours[static_cast<std::size_t>(s)].rgb();
        forEachLineRect(layout, trace, s, [&](int x, int y, int width, int height) {
            for (int row = y; row < y + height; ++row)
                std::fill_n(bits + static_cast<std::size_t>(row) * stride +
                                static_cast<std::size_t>(x),
                            width, colour);
        });
    }
}

} // namespace light::plot
