// The standard exception report: an error that escapes a handler is shown in
// a message box and the program goes on.
#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>
#include <stdexcept>

namespace light {

// The exception the windows raise for failures of the window layer, such as
// a picture file that cannot be loaded.
class FormError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Shows an error message to the user without blocking the message loop (no
// nested event loop, so no timer tick runs inside another).
void showException(const QString& message);

// Shows a message that is no error (something done only in part), the same
// way.
void showNotice(const QString& message);

// What the user is told of an exception: the text of the program's own, and
// a sentence in place of the library's names (a user must never be shown
// "std::bad_alloc").
QString messageOf(const std::exception& error);

// Replaces how showException and showNotice report (tests count reports); an
// empty function restores the message boxes. Returns the previous one.
using ExceptionReporter = std::function<void(const QString&)>;
ExceptionReporter setExceptionReporter(ExceptionReporter reporter);

// The application object: an exception that escapes an event handler is
// reported through showException and the loop goes on.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace light
