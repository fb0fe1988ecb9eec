#include "platform/form_window.h"

#include "platform/form_font.h"
#include "platform/on_screen.h"

#include <QWidget>

namespace light {

void openAsLaidOut(QWidget* window, QPoint frameCorner) {
    window->move(frameCorner);
    keepOnScreen(window);
    // A form description stores fonts in points only; the windows were laid
    // out in pixel heights.
    window->setFont(formFont(11));
}

} // namespace light
