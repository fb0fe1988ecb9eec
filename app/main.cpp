// The program entry. Reads the command line before Qt starts (--help and
// --version need no display), then either records headless, the recording
// core alone on Qt Core with no window system, or runs the windows: sets the
// title, makes the core (which opens the log), creates the four windows in
// their order (the main window, a view on the core, first) and runs the
// message loop until the main window closes. Either way SIGTERM and SIGINT
// end the run as a quit does. The core's tick (monitor/monitor.h) does the
// rest.

#include "app/command_line.h"
#include "forms/Joys.h"
#include "forms/Joys2.h"
#include "forms/Joys3.h"
#include "forms/Joys4.h"
#include "forms/accessibility.h"
#include "monitor/core_application.h"
#include "monitor/monitor.h"
#include "monitor/quit_signals.h"
#include "monitor/status_lines.h"
#include "platform/clock.h"
#include "platform/error_report.h"
#include "platform/linux_joystick.h"
#include "platform/messages.h"
#include "platform/paint_thread.h"
#include "platform/qt_translation.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using light::app::CommandLine;

// The windows are reached through these globals while they live, and never after.
struct WindowSet {
    ~WindowSet() {
        Form4 = nullptr;
        Form3 = nullptr;
        Form2 = nullptr;
        Form1 = nullptr;
    }
};

// Qt's arguments as the argc and argv its application object keeps.
struct QtArguments {
    explicit QtArguments(std::vector<std::string> args) : strings(std::move(args)) {
        for (std::string& s : strings)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
        argc = static_cast<int>(strings.size());
    }
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    int argc = 0;
    char** argv() { return pointers.data(); }
};

std::string workingDirectory() {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return ".";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

const char* noDisplayLine() {
    return _("no display to show the windows on: record without them with havakko "
             "--headless, or choose a Qt platform with -platform");
}

int runHeadless(const CommandLine& line, QtArguments& qt) {
    light::CoreApplication app(qt.argc, qt.argv());
    QCoreApplication::setApplicationName(QStringLiteral("HAVAKKO"));
    light::quitOnSignals();

    light::SystemClock clock;
    light::LinuxJoysticks joysticks(line.joystick1, line.joystick2);
    // The same file as the windows' "light.dat", named in full for the lines.
    light::Monitor monitor({&joysticks, &clock, workingDirectory() + "/" + light::kLogFileName});
    joysticks.claimFor(&monitor.recordingMark(), light::JoystickDevice::Claim::exclusive);
    light::StatusLines lines({line.joystick1, line.joystick2});
    lines.begin(monitor);
    monitor.setView(&lines);
    app.exec();
    monitor.setView(nullptr);
    return 0;
}

// Set while the windows' application object is made: a platform that cannot
// start there is a display that cannot be reached.
bool startingWindows = false;
QtMessageHandler qtHandler = nullptr;

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg && startingWindows) {
        light::complain(noDisplayLine());
        std::_Exit(light::app::kNoDisplay);
    }
    qtHandler(type, context, text);
}

void runWindows(light::Application& app, const CommandLine& line) {
    light::SystemClock clock;
    light::LinuxJoysticks joysticks(line.joystick1, line.joystick2);
    light::Monitor monitor({&joysticks, &clock});
    joysticks.claimFor(&monitor.recordingMark(), light::JoystickDevice::Claim::shared);

    WindowSet globals;
    TForm1 form1(monitor);
    Form1 = &form1;
    TForm2 form2;
    Form2 = &form2;
    TForm3 form3(&clock, QFile::decodeName(monitor.logPath().c_str()));
    Form3 = &form3;
    TForm4 form4;
    Form4 = &form4;

    form1.show();
    app.exec();
}

int runWindowed(const CommandLine& line, QtArguments& qt) {
    qtHandler = qInstallMessageHandler(onQtMessage);
    startingWindows = true;
    light::Application app(qt.argc, qt.argv());
    startingWindows = false;
    light::quitOnSignals();
    light::keepOnePaintThread();
    light::installQtFinnish();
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
        runWindows(app, line);
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("HAVAKKO"), light::messageOf(error));
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    // A log that reaches the file size limit must fail its writes (which the
    // recorder ignores), not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    light::catchQuitSignals();
    light::startMessages();

    const light::app::ParsedCommandLine parsed = light::app::parseCommandLine(
        std::vector<std::string_view>(argv, argv + argc), workingDirectory());
    if (!parsed.error.empty()) {
        light::complain(parsed.error + light::message(_("; see havakko --help")));
        return light::app::kBadCommandLine;
    }
    const CommandLine& line = parsed.line;
    switch (line.action) {
    case CommandLine::Action::help:
        std::fputs(light::app::usage().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : light::app::kBadCommandLine;
    case CommandLine::Action::version:
        std::fputs("havakko " HAVAKKO_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : light::app::kBadCommandLine;
    case CommandLine::Action::run:
        break;
    }

    QtArguments qt(line.qtArguments);
    if (line.headless)
        return runHeadless(line, qt);
    if (light::app::displayMissing(line, std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                                   std::getenv("WAYLAND_DISPLAY"))) {
        light::complain(noDisplayLine());
        return light::app::kNoDisplay;
    }
    return runWindowed(line, qt);
}
