// The command line of havakko-log.
#pragma once

#include "log/record.h"
#include "log/stamps.h"
#include "log/window.h"

#include <cstdint>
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
    bool all = false; // --all (csv, openmetrics): every sample of the log, no window
    std::string file = light::kLogFileName;
    bool fileGiven = false;         // without a FILE, main reads defaultLogFile()
    std::string output;             // --output: the file to write; empty when not given
    int width = 1200, height = 600; // plot --size, in pixels
    std::string host;               // --host NAME of openmetrics; empty: the machine's host name
    bool fromGiven = false, toGiven = false; // --from, --to; else the window's defaults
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

// The years a day header holds.
inline constexpr std::int64_t kMinYear = INT32_MIN, kMaxYear = INT32_MAX;

// A date as typed: "D.M.Y" or "Y-M-D", the day and the month one or two
// digits, the year one to ten with an optional '-', and a real date of the
// proleptic Gregorian calendar. When it is none, why says what is wrong with
// it in the user's language (empty when its form is wrong).
struct DateReading {
    std::optional<light::DateStamp> date;
    enum class Problem { none, form, year, month, day } problem = Problem::none;
    std::string why;
};
DateReading readDate(std::string_view text);

// A time of day as typed: "H", "H:M" or "H:M:S", each part one or two digits,
// 0:0:0 to 23:59:59; a part left out is leftOut (0 for a start, 59 for an
// end). why as for a date.
struct TimeReading {
    std::optional<light::TimeStamp> time;
    enum class Problem { none, form, hour, minute, second } problem = Problem::none;
    std::string why;
};
TimeReading readTime(std::string_view text, int leftOut = 0);

std::optional<light::DateStamp> parseDate(std::string_view text);
std::optional<light::TimeStamp> parseTime(std::string_view text, int leftOut = 0);

// The text in single quotes, fit for a one-line message: control bytes are
// written as escapes (\n, \t, \xNN), so a typed argument cannot break the line.
std::string quoted(std::string_view text);

// The usage that --help prints, in the user's language.
std::string usage();

} // namespace light::tool
