// How each of the four windows opens.
//
// A window's Designer form holds its client area as it was laid out under a
// classic frame (536 x 348 inside a 544 x 375 frame for the main, curve and
// search windows; the threshold dialog's frame is 177 x 173), and its
// position is that of the frame's corner. Each window goes to that corner,
// is kept on the screen whenever it is shown (platform/on_screen.h), and gets
// the forms' window font of 11 pixels (platform/form_font.h); the fonts of
// its own controls it sets after.
#pragma once

#include <QPoint>

class QWidget;

namespace light {

// Call right after setupUi.
void openAsLaidOut(QWidget* window, QPoint frameCorner);

} // namespace light
