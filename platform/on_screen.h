// Keeping windows on the screen.
//
// The windows open at fixed positions laid out for a large screen. Where the
// screen has room they stay there; where it has not (a small screen, a large
// scale factor) a window is moved in, never resized.
#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace light {

// Where a window whose frame is `frame` goes so that it lies inside
// `available`: the nearest position inside it. A window larger than the area
// in a direction goes to the area's left or top edge there, so that its
// title bar and its left part stay reachable.
QPoint positionInside(const QRect& frame, const QRect& available);

// Moves the top-level window inside the available geometry of its screen
// each time it is shown, before it appears.
void keepOnScreen(QWidget* window);

} // namespace light
