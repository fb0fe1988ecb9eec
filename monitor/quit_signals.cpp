/*
 * Turns a signal into an ordinary event: the handler writes to a pipe, and a notifier in the event
 * loop reads it and quits.
 */
#include "monitor/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace light {

namespace {

int quitPipe[2] = {-1, -1};

void onQuitSignal(int) {
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a quit.
    (void)!::write(quitPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool catchQuitSignals() {
    // Non-blocking at both ends: neither the handler's write nor the emptying read below can hang.
    if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return true;
}

void quitOnSignals() {
    if (quitPipe[0] < 0)
        return;
    auto* notifier =
        new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char bytes[64];
        // Emptied fully, or the notifier would fire again for leftover bytes.
        while (::read(quitPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
}

} // namespace light
