// A drawing surface for a window whose pictures are drawn incrementally
// rather than in paint events.
//
// It keeps what was drawn in an image the size of the drawing area and paints
// it as it is. Like drawing straight on a window's surface, nothing else keeps
// the drawing: hiding or minimising the window loses it, and so does clear().
// Lines drawn while the window is hidden or minimised are not kept either, so
// a reopened window stays empty until new lines come. After a resize old lines
// stay where they were. Lines are solid, one pixel wide, not antialiased.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QWidget>

namespace light {

class DrawingSurface : public QWidget {
    Q_OBJECT
public:
    explicit DrawingSurface(QWidget* parent = nullptr);

    void setPenColor(const QColor& color);
    void moveTo(int x, int y);
    // Draws a line from the pen position to (x, y) and leaves the pen there.
    // Lines drawn end to end join up without doubling their common pixel.
    void lineTo(int x, int y);
    // Clears the whole drawing area to the background colour, at once.
    void clear();

    int drawingWidth() const { return width(); }
    int drawingHeight() const { return height(); }
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool onScreen() const;
    QColor background() const;

    QImage image_;
    QColor pen_;
    QPoint position_;
};

} // namespace light
