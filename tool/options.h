// The command line of havakko-log.
#pragma once

#include "log/search.h"
#include "log/stamps.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace light::tool {

enum class Command { help, version, list, csv, check, index, plot, openmetrics, metrics };

struct Options {
    Command command = Command::help;
    light::SearchWindow window; // the search window's defaults, to today
    bool sort = false;
    std::string file = light::kLogFileName;
    bool fileGiven = false;         // without a FILE, main reads defaultLogFile()
    std::string output;             // --output: the file to write; empty when not given
    int width = 1200, height = 600; // plot --size, in pixels
    std::string host;               // --host NAME of openmetrics; empty: the machine's host name
};

// The picture formats of plot, by the output's extension (in any case).
enum class PictureFormat { none, png, svg };
PictureFormat pictureFormat(std::string_view path);

// The sizes plot draws at.
inline constexpr int kMinPlotWidth = 320, kMinPlotHeight = 200, kMaxPlotSide = 8000;

// Either options or one line that says what is wrong with the command line.
struct Parsed {
    Options options;
    std::string error; // empty when the command line is good
};

// Parses argv[1..]; today fills the default end date.
Parsed parseArguments(const std::vector<std::string_view>& args, const light::DateStamp& today);

// The log of the monitor's service (packaging/havakko.service), in its state
// directory.
inline constexpr const char* kServiceLogFile = "/var/lib/havakko/light.dat";

// The log read when no FILE is given, the first of these that exists:
// "light.dat" in the working directory; the installed monitor's log in the
// user's data directory, $XDG_DATA_HOME/havakko/light.dat, where an unset,
// empty or relative XDG_DATA_HOME stands for $HOME/.local/share; the
// service's log. When none exists, the data directory's (which then cannot
// be opened, and the error says so), or "light.dat" without either variable.
std::string defaultLogFile(const std::function<bool(const std::string& path)>& exists,
                           const char* xdgDataHome, const char* home);

// Strict "D.M.YYYY" (a real date, year 0 to 9999) and "H:M:S" (0:0:0 to 23:59:59).
std::optional<light::DateStamp> parseDate(std::string_view text);
std::optional<light::TimeStamp> parseTime(std::string_view text);

// The text in single quotes, fit for a one-line message: control bytes are
// written as escapes (\n, \t, \xNN), so a typed argument cannot break the line.
std::string quoted(std::string_view text);

// The usage that --help prints, in the user's language.
std::string usage();

} // namespace light::tool
