// The program entry: sets the title, creates the four windows in their order
// (the main window first, which opens the log) and runs the message loop until
// the main window closes. The sampling tick in forms/Joys.h does the rest.

#include "forms/Joys.h"
#include "forms/Joys2.h"
#include "forms/Joys3.h"
#include "forms/Joys4.h"
#include "forms/accessibility.h"
#include "platform/clock.h"
#include "platform/error_report.h"
#include "platform/linux_joystick.h"
#include "platform/paint_thread.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <csignal>
#include <exception>

namespace {

// The windows are reached through these globals while they live, and never after.
struct WindowSet {
    ~WindowSet() {
        Form4 = nullptr;
        Form3 = nullptr;
        Form2 = nullptr;
        Form1 = nullptr;
    }
};

void run(light::Application& app) {
    light::SystemClock clock;
    light::LinuxJoysticks joysticks;
    MonitorServices services;
    services.joysticks = &joysticks;
    services.clock = &clock;

    WindowSet globals;
    TForm1 form1(services);
    Form1 = &form1;
    TForm2 form2;
    Form2 = &form2;
    TForm3 form3(&clock, services.logPath);
    Form3 = &form3;
    TForm4 form4;
    Form4 = &form4;

    form1.show();
    app.exec();
}

} // namespace

int main(int argc, char* argv[]) {
    // A log that reaches the file size limit must fail its writes (which the
    // recorder ignores), not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    light::Application app(argc, argv);
    light::keepOnePaintThread();
    installAccessibility();
    // The program's title. Not the display name: Qt would append that to
    // every window title.
    QCoreApplication::setApplicationName(QStringLiteral("HAVAKKO"));
    // Ties the windows to the installed desktop entry and its icon; from a
    // build tree the icon compiled in stands in for the installed one.
    QGuiApplication::setDesktopFileName(QStringLiteral(HAVAKKO_APP_ID));
    QGuiApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral(HAVAKKO_APP_ID), QIcon(QStringLiteral(":/havakko.png"))));
    try {
        run(app);
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("HAVAKKO"), light::messageOf(error));
    }
    return 0;
}
