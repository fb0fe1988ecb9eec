// The command line of havakko-log.
#pragma once

#include "log/search.h"
#include "log/stamps.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havakko_log {

enum class Command { help, list, csv, check, openmetrics, metrics };

struct Options {
    Command command = Command::help;
    light::SearchWindow window; // the search window's defaults, to today
    bool sort = false;
    std::string file = light::kLogFileName;
    std::string output; // --output PATH; empty when not given
    std::string host;   // --host NAME of openmetrics; empty: the machine's host name
};

// Either options or one line that says what is wrong with the command line.
struct Parsed {
    Options options;
    std::string error; // empty when the command line is good
};

// Parses argv[1..]; today fills the default end date.
Parsed parseArguments(const std::vector<std::string_view>& args, const light::DateStamp& today);

// Strict "D.M.YYYY" (a real date, year 0 to 9999) and "H:M:S" (0:0:0 to 23:59:59).
std::optional<light::DateStamp> parseDate(std::string_view text);
std::optional<light::TimeStamp> parseTime(std::string_view text);

// The text in single quotes, fit for a one-line message: control bytes are
// written as escapes (\n, \t, \xNN), so a typed argument cannot break the line.
std::string quoted(std::string_view text);

extern const char* const kUsage;

} // namespace havakko_log
