// The application object of a headless run: Qt Core alone, no window system.
// An exception that escapes an event handler (the tick) is told as one line
// on standard error and the loop goes on, as the windowed program shows it in
// a message box and goes on.
#pragma once

#include <QCoreApplication>

namespace light {

class CoreApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace light
