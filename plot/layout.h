// Where the parts of a chart lie, in pixels, for a picture of a given size.
// The margins are fixed, as the fonts' pixel sizes are: the title and the
// legend above the plot, the percent labels left of it, the time labels in
// two lines below it.
#pragma once

namespace light::plot {

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct ChartLayout {
    int width = 0, height = 0; // the whole picture
    PixelRect plot;            // the area the lines are drawn in

    // The pixel row of a level: 100 % on the top row, 0 % on the bottom one.
    int rowOf(int percent) const { return plot.y + (100 - percent) * (plot.height - 1) / 100; }
};

inline constexpr int kTitleBaseline = 22, kLegendBaseline = 46;

inline ChartLayout chartLayout(int width, int height) {
    constexpr int left = 56, right = 24, top = 62, bottom = 46;
    return ChartLayout{width, height,
                       PixelRect{left, top, width - left - right, height - top - bottom}};
}

} // namespace light::plot
