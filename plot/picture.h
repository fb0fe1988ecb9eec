// The chart as a picture file, PNG or SVG, drawn with Qt Gui off screen.
//
// The header holds no Qt, so that the plot command above it stays plain C++;
// only the plotter links this (and Qt).
#pragma once

#include "plot/decimation.h"
#include "plot/layout.h"

#include <memory>
#include <string>

namespace light::plot {

enum class PictureType { png, svg };

// Qt's offscreen platform for the whole process, and the chart's fonts
// loaded: the chart never needs, nor uses, a display. Qt's own notes (such as
// a missing XDG_RUNTIME_DIR) stay off standard error, which carries one line
// when something fails; every failure that matters shows in a return value.
// One at a time in a process, on the thread that then draws.
class PictureDrawing {
public:
    PictureDrawing();
    ~PictureDrawing();
    PictureDrawing(const PictureDrawing&) = delete;
    PictureDrawing& operator=(const PictureDrawing&) = delete;

    // The chart's picture file, made in memory: the libraries that encode it
    // never meet the file, so that a full disk is told by the one line of
    // the tool, with the system's reason, rather than by libpng's own message
    // first. Throws std::bad_alloc when encoding fails, which in memory only
    // the want of it makes.
    std::string encode(PictureType type, const ChartLayout& layout, const Trace& trace,
                       const std::string& title);

private:
    struct Qt;
    std::unique_ptr<Qt> qt_;
};

} // namespace light::plot
