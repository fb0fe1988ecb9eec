/*
 * Sends errors and notices to one replaceable reporter, or to a message box while none is set.
 * Exceptions that escape an event handler reach the same path through Application::notify, which
 * has messageOf turn them into text first.
 */
#include "platform/error_report.h"

#include <QMessageBox>
#include <new>
#include <utility>

namespace light {

namespace {

ExceptionReporter& reporter() {
    // Built empty on first use, so message boxes are the default.
    static ExceptionReporter current;
    return current;
}

void report(QMessageBox::Icon icon, const QString& message) {
    if (reporter()) {
        reporter()(message);
        return;
    }
    // Non-modal and self-deleting: the message loop, and with it the timer,
    // goes on while the box is open.
    auto* box = new QMessageBox(icon, QStringLiteral("HAVAKKO"), message, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

} // namespace

void showException(const QString& message) {
    report(QMessageBox::Critical, message);
}

void showNotice(const QString& message) {
    report(QMessageBox::Information, message);
}

QString messageOf(const std::exception& error) {
    // Matched by type, so classes derived from bad_alloc get this sentence too.
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QStringLiteral("Muisti ei riitä.");
    return QString::fromUtf8(error.what());
}

ExceptionReporter setExceptionReporter(ExceptionReporter next) {
    // Handing back the old reporter lets a caller restore it afterwards.
    return std::exchange(reporter(), std::move(next));
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        showException(messageOf(error));
        return false;
    }
}

} // namespace light
