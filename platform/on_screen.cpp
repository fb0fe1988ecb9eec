#include "platform/on_screen.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace light {

namespace {

int startInside(int start, int length, int areaStart, int areaLength) {
    const int last = areaStart + areaLength - length; // the last start that fits
    return last < areaStart ? areaStart : std::clamp(start, areaStart, last);
}

// Moves its window inside the screen when the window is shown. A top-level
// window gets its Show event before it is mapped, so it does not appear at
// the old place; but the frame's margins are known only once the window is
// on the screen, so it is fitted again, frame and all, after its first paint.
class ScreenKeeper : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show) {
            fit(window);
            refitAfterPaint_ = true;
        } else if (event->type() == QEvent::Paint && refitAfterPaint_) {
            refitAfterPaint_ = false;
            QMetaObject::invokeMethod(
                window, [window] { fit(window); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    static void fit(QWidget* window) {
        const QRect frame = window->frameGeometry();
        QScreen* screen = QGuiApplication::screenAt(frame.center());
        if (screen == nullptr)
            screen = window->screen();
        if (screen == nullptr)
            return;
        const QPoint inside = positionInside(frame, screen->availableGeometry());
        if (inside != frame.topLeft())
            window->move(inside);
    }

    bool refitAfterPaint_ = false;
};

} // namespace

QPoint positionInside(const QRect& frame, const QRect& available) {
    return {startInside(frame.left(), frame.width(), available.left(), available.width()),
            startInside(frame.top(), frame.height(), available.top(), available.height())};
}

void keepOnScreen(QWidget* window) {
    window->installEventFilter(new ScreenKeeper(window));
}

} // namespace light
