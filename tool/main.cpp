/*
 * Takes a command line from its arguments to an exit status. Help and version are answered without
 * touching a log; the other commands get a descriptor already opened read-only and found to be a
 * regular file. The output's place is compared with the log and its index before the command runs,
 * so a refusal comes before anything is written. Output failures and lack of memory arrive as
 * exceptions and become a status in one place.
 */
#include "tool/main.h"

#include "log/log_index.h"
#include "tool/commands.h"
#include "tool/exit_status.h"
#include "tool/log_places.h"
#include "tool/options.h"
#include "tool/output.h"
#include "tool/translation.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

light::DateStamp today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, and the stamp takes the day before the month: 5
    // March 2024 arrives as 124, 2, 5 and becomes {2024, 5, 3}.
    return light::DateStamp{local.tm_year + 1900, static_cast<std::uint8_t>(local.tm_mday),
                            static_cast<std::uint8_t>(local.tm_mon + 1)};
}

int fail(const std::string& message) {
    // The text goes in as the argument of "%s", so a percent sign in a file name is printed and
    // not read as a format.
    light::tool::complain("%s", message.c_str());
    return light::tool::kRefused;
}

// Whether the command writes to standard output.
bool writesStandardOutput(const light::tool::Options& options) {
    using light::tool::Command;
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a command is added.
    switch (options.command) {
    case Command::list:
    case Command::csv:
    case Command::check:
    case Command::openmetrics:
        return true;
    case Command::metrics:
        return options.output.empty();
    case Command::help:
    case Command::version:
    case Command::index:
    case Command::plot:
        break;
    }
    return false;
}

// Runs the command on the log open on fd.
int runCommand(light::tool::Options& options, int fd, light::tool::Output& out, char** argv,
               light::tool::Plotter plot) {
    using namespace light::tool;
    switch (options.command) {
    case Command::list:
        return runList(options, fd, out);
    case Command::csv:
        return runCsv(options, fd, out);
    case Command::check:
        return runCheck(options, fd, out);
    case Command::index:
        return runIndex(options, fd);
    case Command::plot:
        return plot(options, fd, argv);
    case Command::openmetrics:
        return runOpenMetrics(options, fd, out);
    case Command::metrics:
        return runMetrics(options, fd, out);
    // runTool answers these two before it opens a log; they stand here to complete the switch.
    case Command::help:
    case Command::version:
        break;
    }
    return kDone;
}

} // namespace

namespace light::tool {

int runTool(int argc, char** argv, Plotter plot) {
    startTranslation();
    // A closed pipe shows as EPIPE from write, which ends the output quietly.
    std::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string_view> args(argv + 1, argv + argc);
    Parsed parsed = parseArguments(args, today());
    if (!parsed.error.empty())
        return fail(parsed.error);
    Options& options = parsed.options;
    // Both live outside the try, so that the handlers can set the status and the close at the end
    // still sees the descriptor.
    int fd = -1;
    int status = kDone;
    try {
        Output out(STDOUT_FILENO);
        if (options.command == Command::help || options.command == Command::version) {
            // Through Output, which tells a full disk or a closed descriptor.
            out.put(options.command == Command::help ? usage()
                                                     : "havakko-log " HAVAKKO_VERSION "\n");
            out.flush();
            return kDone;
        }
        if (!options.fileGiven)
            options.file = defaultLogFile(
                [](const std::string& path) { return ::access(path.c_str(), F_OK) == 0; },
                std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
        // Read only, never created, and never waited for: a FIFO without a
        // writer opens at once, and then is refused as every file that is
        // not a regular one is (a device such as /dev/zero never ends).
        fd = ::open(options.file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return fail(message(_("cannot open %s: %s"), quoted(options.file).c_str(),
                                std::strerror(errno)));
        struct stat st {};
        // Asked of the descriptor, not the path, so the answer holds for the file opened even if
        // its name has since gone to another.
        if (::fstat(fd, &st) != 0) {
            status = fail(message(_("cannot read %s: %s"), quoted(options.file).c_str(),
                                  std::strerror(errno)));
        } else if (!S_ISREG(st.st_mode)) {
            status = fail(message(_("%s is not a log: a log is a regular file"),
                                  quoted(options.file).c_str()));
        } else {
            const LogPlaces places(fd, light::indexPathOf(options.file));
            // --output is judged by its path, since that file may not exist yet; standard output
            // by its descriptor, since a shell redirection hands over no path.
            if (!options.output.empty() && places.holds(options.output))
                status = fail(message(_("option --output: %s is the log or its index, which the "
                                        "output would replace"),
                                      quoted(options.output).c_str()));
            else if (writesStandardOutput(options) && places.holdsOpen(STDOUT_FILENO))
                status = fail(_("the standard output is the log or its index, which the output "
                                "would damage"));
            else
                status = runCommand(options, fd, out, argv, plot);
        }
    } catch (const OutputClosed&) {
        status = kDone; // the reader took what it wanted
    } catch (const OutputFailed& e) {
        status = fail(message(_("cannot write the output: %s"), std::strerror(e.error)));
    } catch (const std::bad_alloc&) {
        status = fail(_("not enough memory"));
    }
    // Still -1 when memory ran out before the log was opened.
    if (fd >= 0)
        ::close(fd);
    return status;
}

} // namespace light::tool
