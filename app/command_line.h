// The command line of havakko, read before Qt starts (plain C++).
//
// The program's own options: --headless, --joystick1 PATH, --joystick2 PATH
// (also as --joystick1=PATH), --help (-h) and --version. Every other argument
// is Qt's (such as -platform offscreen) and goes on to Qt as it was, in its
// order. A relative PATH is taken from the working directory the program was
// started in (the launcher makes it absolute before it moves into the data
// directory). Without options the program records windowed from
// /dev/input/js0 and js1, as it always has.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace light::app {

// The exit statuses of havakko besides 0.
inline constexpr int kBadCommandLine = 2;
inline constexpr int kNoDisplay = 3;

struct CommandLine {
    enum class Action { run, help, version };
    Action action = Action::run;
    bool headless = false;
    std::string joystick1 = "/dev/input/js0";
    std::string joystick2 = "/dev/input/js1";
    // Qt's arguments, argv[0] first.
    std::vector<std::string> qtArguments;
    // Whether Qt's arguments choose a platform (-platform NAME).
    bool platformChosen = false;
};

struct ParsedCommandLine {
    CommandLine line;
    std::string error; // one line; empty when the command line is good
};

// args is argv[0..]; workingDir the absolute directory relative paths are
// taken from.
ParsedCommandLine parseCommandLine(const std::vector<std::string_view>& args,
                                   std::string_view workingDir);

// Whether a windowed run would find no display: no platform chosen on the
// command line or in QT_QPA_PLATFORM, and neither DISPLAY (X11) nor
// WAYLAND_DISPLAY set. The arguments are the variables' values, null when
// unset.
bool displayMissing(const CommandLine& line, const char* qtQpaPlatform, const char* display,
                    const char* waylandDisplay);

// What --help prints, in the user's language.
std::string usage();

} // namespace light::app
