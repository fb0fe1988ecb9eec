/*
 * Turns the program's arguments into a CommandLine, and decides from that and three environment
 * values whether windows would have a display. parseCommandLine walks the arguments once, left to
 * right, taking out the program's own options and passing the rest on in order for Qt. It ends
 * early at a help or version request or at the first bad option, so what follows is then unread.
 * displayMissing relies on the headless and platformChosen flags that this walk sets.
 */
#include "app/command_line.h"

#include "platform/messages.h"

#include <optional>

namespace light::app {

using light::message;

namespace {

// A variable that is set but empty counts as unset; null is tested first, so the first character
// is read only from a real string.
bool isSet(const char* value) {
    return value != nullptr && value[0] != '\0';
}

// The path must not be empty, since its first character is read at once; the parser rejects an
// empty value before calling.
std::string absolute(std::string_view path, std::string_view workingDir) {
    if (path.front() == '/')
        return std::string(path);
    std::string full(workingDir);
    // Adds a slash only where one is missing: "/home/u" and "js" give "/home/u/js", while "/" and
    // "js" give "/js".
    if (full.empty() || full.back() != '/')
        full += '/';
    return full + std::string(path);
}

} // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string_view>& args,
                                   std::string_view workingDir) {
    ParsedCommandLine parsed;
    CommandLine& line = parsed.line;
    const auto fail = [&parsed](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };
    // Qt expects a program name first, so an empty argument list gets a fixed one.
    line.qtArguments.emplace_back(args.empty() ? "havakko" : args[0]);
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            line.action = CommandLine::Action::help;
            return parsed;
        }
        if (arg == "--version") {
            line.action = CommandLine::Action::version;
            return parsed;
        }
        if (arg == "--headless") {
            line.headless = true;
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string_view> value;
        // Splits at the first equals sign, so a path may hold more of them. "--joystick1=" yields
        // a present but empty value, which is refused below rather than filled from the next
        // argument.
        if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (name == "--joystick1" || name == "--joystick2") {
            if (!value) {
                if (i + 1 == args.size())
                    return fail(
                        message(_("option %s needs a device path"), std::string(name).c_str()));
                // Advancing the loop's own index keeps the path from being read again as an
                // option.
                value = args[++i];
            }
            if (value->empty())
                return fail(message(_("option %s needs a device path"), std::string(name).c_str()));
            (name == "--joystick1" ? line.joystick1 : line.joystick2) =
                absolute(*value, workingDir);
            continue;
        }
        // Qt's own: "-platform NAME", also with two dashes, as Qt takes it.
        if ((arg == "-platform" || arg == "--platform") && i + 1 < args.size())
            line.platformChosen = true;
        line.qtArguments.emplace_back(arg);
    }
    return parsed;
}

bool displayMissing(const CommandLine& line, const char* qtQpaPlatform, const char* display,
                    const char* waylandDisplay) {
    return !line.headless && !line.platformChosen && !isSet(qtQpaPlatform) && !isSet(display) &&
           !isSet(waylandDisplay);
}

std::string usage() {
    // The default devices and exit statuses here repeat values in command_line.h; change them
    // together.
    return _("Usage: havakko [--headless] [--joystick1 PATH] [--joystick2 PATH] [QT-OPTIONS]\n"
             "       havakko --help | --version\n"
             "\n"
             "Reads four light sensors on the X and Y axes of two joysticks four times a\n"
             "second, shows them in its windows (in Finnish), and appends every significant\n"
             "change to the log \"light.dat\" in its working directory.\n"
             "\n"
             "  --headless        record without windows, with no display and no window\n"
             "                    system; the joysticks' states go to standard error;\n"
             "                    SIGTERM or Ctrl-C ends it\n"
             "  --joystick1 PATH  the first joystick, sensors 1 and 2 (default\n"
             "                    /dev/input/js0); a relative PATH is taken from the\n"
             "                    folder havakko was started in\n"
             "  --joystick2 PATH  the second joystick, sensors 3 and 4 (default\n"
             "                    /dev/input/js1)\n"
             "  --help            this text\n"
             "  --version         the name and the version\n"
             "\n"
             "Other options are Qt's, such as -platform offscreen.\n"
             "\n"
             "Exit status: 0 ended by its window, SIGTERM or SIGINT; 2 a bad command line;\n"
             "3 no display to show the windows on.\n");
}

} // namespace light::app
