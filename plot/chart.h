// Drawing the chart with Qt Gui onto any paint device: a QImage for PNG, a
// QSvgGenerator for SVG.
//
// Dark grey axes and text on white; each sensor's line in the curve window's
// colour, drawn without antialiasing as whole pixels, so that every pixel of a
// line carries its sensor's exact colour. Where two lines cross, the higher
// sensor's is on top.
#pragma once

#include "plot/decimation.h"
#include "plot/layout.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <array>
#include <string>

namespace light::plot {

// The curve window's pens, by sensor.
inline const std::array<QColor, kSensors> kSensorColours = {
    QColor(255, 0, 0),   // red
    QColor(0, 255, 0),   // lime green
    QColor(0, 0, 255),   // blue
    QColor(255, 0, 240), // magenta
};

// Loads the fonts the chart draws with, which takes a while the first time.
void warmFonts();

// Draws onto a painter whose device is layout.width x layout.height; the
// sensors' lines too where lines.
void drawChart(QPainter& painter, const ChartLayout& layout, const Trace& trace,
               const std::string& title, bool lines = true);

// The sensors' lines written straight into a picture of RGB32 pixels that
// drawChart() drew the rest of, as its painter would fill them: a chart of a
// busy log has thousands of rectangles, which the painter took a few
// milliseconds to fill.
void fillLines(QImage& image, const ChartLayout& layout, const Trace& trace);

} // namespace light::plot
