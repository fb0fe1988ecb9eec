#include "tool/main.h"

#include "tool/commands.h"
#include "tool/exit_status.h"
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
    return light::DateStamp{local.tm_year + 1900, static_cast<std::uint8_t>(local.tm_mday),
                            static_cast<std::uint8_t>(local.tm_mon + 1)};
}

int fail(const std::string& message) {
    light::tool::complain("%s", message.c_str());
    return light::tool::kFailed;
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
    if (options.command == Command::help || options.command == Command::version) {
        std::fputs(options.command == Command::help ? usage().c_str()
                                                    : "havakko-log " HAVAKKO_VERSION "\n",
                   stdout);
        return std::fflush(stdout) == 0 ? light::tool::kDone : light::tool::kFailed;
    }

    if (!options.fileGiven)
        options.file = defaultLogFile(
            [](const std::string& path) { return ::access(path.c_str(), F_OK) == 0; },
            std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    // Read only, never created: a missing log is an error here.
    const int fd = ::open(options.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(
            message(_("cannot open %s: %s"), quoted(options.file).c_str(), std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(
            message(_("cannot read %s: %s"), quoted(options.file).c_str(), std::strerror(EISDIR)));
    }

    int status = 0;
    try {
        Output out(STDOUT_FILENO);
        switch (options.command) {
        case Command::list:
            status = runList(options, fd, out);
            break;
        case Command::csv:
            status = runCsv(options, fd, out);
            break;
        case Command::check:
            status = runCheck(options, fd, out);
            break;
        case Command::index:
            status = runIndex(options, fd);
            break;
        case Command::plot:
            status = plot(options, fd, argv);
            break;
        case Command::openmetrics:
            status = runOpenMetrics(options, fd, out);
            break;
        case Command::metrics:
            status = runMetrics(options, fd, out);
            break;
        case Command::help:
        case Command::version:
            break;
        }
    } catch (const OutputClosed&) {
        status = 0; // the reader took what it wanted
    } catch (const OutputFailed& e) {
        status = fail(message(_("cannot write the output: %s"), std::strerror(e.error)));
    } catch (const std::bad_alloc&) {
        status = fail(_("not enough memory"));
    }
    ::close(fd);
    return status;
}

} // namespace light::tool
