/*
 * Turns the words of the command line into an Options value or a one-line error, and supplies the
 * texts and the default log path that go with them. parseArguments drives the rest: it settles the
 * command first, since the command decides which options are accepted, then hands each value to a
 * small reader for dates, times, sizes or picture names. These readers report failure through an
 * empty optional, false or PictureFormat::none, and parseArguments words the message. The tests
 * that concern several options together run after the loop, so the order in which options are
 * typed does not matter. Nothing here opens a file: defaultLogFile learns what exists through the
 * function its caller passes in.
 */
#include "tool/options.h"

#include "log/calendar.h"
#include "tool/translation.h"

#include <array>
#include <cstdint>
#include <tuple>

namespace light::tool {

namespace {

// The usage, a paragraph a message.
const char* const kUsageParagraphs[] = {
    N_("Usage: havakko-log list [WINDOW] [--sort] [FILE]\n"
       "       havakko-log csv [WINDOW] [--sort] [FILE]\n"
       "       havakko-log check [FILE]\n"
       "       havakko-log index [FILE]\n"
       "       havakko-log plot [WINDOW] [--size WxH] --output PICTURE [FILE]\n"
       "       havakko-log openmetrics [WINDOW] [--host NAME] [FILE]\n"
       "       havakko-log metrics [--output PATH] [FILE]\n"
       "       havakko-log --help | --version\n"
       "WINDOW: [--from DATE] [--to DATE] [--start TIME] [--end TIME]\n"
       "DATE: D.M.YYYY or YYYY-MM-DD; TIME: H, H:M or H:M:S\n"),
    N_("Reads the light log FILE. Without one, the first that exists of: \"light.dat\"\n"
       "in the working directory; the monitor's log in its data directory,\n"
       "$XDG_DATA_HOME/havakko/light.dat (~/.local/share/havakko/light.dat when\n"
       "XDG_DATA_HOME is not set); the service's log, /var/lib/havakko/light.dat.\n"
       "It never changes or creates a log, and only index writes the log's index\n"
       "(FILE with .idx for .dat, or .idx added), which the other commands read\n"
       "where it agrees with the log.\n"),
    N_("  list         the lines the search window lists, in the log's order\n"
       "  csv          the same samples as CSV with the header\n"
       "               date,time,sensor,value,average,percent\n"
       "  check        counts day headers and samples, gives the first and last date,\n"
       "               tells whether the log ends inside a record and whether its\n"
       "               index agrees with it\n"
       "  index        builds the log's index afresh, as for a copied log (the\n"
       "               monitor keeps the index of its own log up to date)\n"
       "  plot         draws the same samples as a chart, one line a sensor, into\n"
       "               PICTURE\n"
       "  openmetrics  the same samples as OpenMetrics text for\n"
       "               promtool tsdb create-blocks-from openmetrics\n"
       "  metrics      each sensor's last value and time, the log's size, whether it\n"
       "               ends inside a record and whether a monitor records into it, for\n"
       "               the node exporter's textfile collector\n"),
    N_("Options of list, csv and openmetrics (each sample is tested on its own):\n"
       "  --from DATE      first date, included (default 1.1.0)\n"
       "  --to DATE        last date, included (default today); not before --from\n"
       "  --start TIME     start of the time of day, included (default 0:00:00)\n"
       "  --end TIME       end of the time of day, included (default 23:59:59);\n"
       "                   an end before the start runs past midnight\n"
       "  --sort           (list, csv) in the order the search window sorts its lines\n"
       "  --host NAME      (openmetrics) the host label (default: this machine's name)\n"
       "  --output PATH    (metrics) write to PATH by a temporary file in its folder,\n"
       "                   renamed over it, mode 0644 (default: standard output)\n"),
    N_("  --all            (csv, openmetrics) every sample of the log, whatever its\n"
       "                   date and time, with no window: not with --from, --to,\n"
       "                   --start, --end or --sort\n"),
    N_("A DATE is D.M.YYYY or YYYY-MM-DD, a real date of any year from -2147483648\n"
       "to 2147483647; a TIME is H, H:M or H:M:S, each part one or two digits, and\n"
       "a part left out is 0 in --start and 59 in --end (--start 10 --end 11 is\n"
       "10:00:00 to 11:59:59).\n"),
    N_("CSV: the date is YYYY-MM-DD and the time HH:MM:SS.hh. A date the log holds\n"
       "that is no real calendar date of the years 1 to 9999 (a month 13, a day 0,\n"
       "31.2., the year 0), or a time that is no real time of day (an hour 24, a\n"
       "minute 60), is written as an empty field, which a database reads as NULL; the\n"
       "row's numbers are written all the same, and standard error tells how many\n"
       "such fields there were. The sensor is the channel plus one, as the main window\n"
       "numbers them; percent is value * 100 / 65535, rounded down.\n"),
    N_("OpenMetrics: one gauge havakko_light_value, the raw reading 0 to 65535, with\n"
       "the labels sensor (1 to 4) and host, each sample at its time in seconds and\n"
       "hundredths, each sensor's samples strictly rising in time, and # EOF last.\n"
       "The log's local times are read in the system's time zone (TZ is honoured).\n"
       "The hour that the end of summer time repeats is told apart by the log's\n"
       "order: the first pass through it is summer time, the second standard time.\n"
       "A time the clock skips in spring maps as mktime maps it (03:30 on such a day\n"
       "is the instant of 04:30 summer time). Samples with no real date or time, and\n"
       "samples at a time already written for their sensor (a log written by two\n"
       "copies of the program), are left out; samples out of order are put in order;\n"
       "standard error tells how many were left out.\n"),
    N_("Metrics have no timestamps, which the textfile collector refuses; the time of\n"
       "each sensor's last sample is the value of\n"
       "havakko_light_last_sample_timestamp_seconds.\n"),
    N_("Options of plot: --from, --to, --start and --end as above, and\n"
       "  --output PICTURE  the picture to write: PNG when its name ends in .png,\n"
       "                    SVG when in .svg; it appears whole or not at all\n"
       "  --size WxH        its size in pixels (default 1200x600, 320x200 to\n"
       "                    8000x8000)\n"),
    N_("The chart spans the window: from --from at --start to --to at --end (whole\n"
       "days for a window past midnight), and where --from or --to is not given,\n"
       "from the first or to the last sample in the window (two minutes at least);\n"
       "the title names the dates drawn. Each sensor's level is in percent as the\n"
       "main window shows it. The log holds changes only, so a level holds from a\n"
       "sample of its sensor to the next, also from before the window into it, but\n"
       "it ends where the time of day leaves the window (a night window does not\n"
       "bridge the days), where the clock went back, and at a start of the\n"
       "program: the first sample of a sensor after a day header whose average is\n"
       "0 marks a start (one a header), and every level held before it ends at the\n"
       "last sample before it. A window without samples is an error; no picture\n"
       "is written.\n"),
    N_("Exit status: 0 done; 1 check found an incomplete record at the end, or\n"
       "list or csv could not read back rows it had found (the log was cut short or\n"
       "rewritten meanwhile) and wrote the others; 2 a bad command line, a log that\n"
       "is not a regular file or cannot be read, an output that is the log or its\n"
       "index, a window without samples to plot, or an output or an index that\n"
       "cannot be written. A refusal of the command line, the log or the output\n"
       "leaves every output as it was.\n"),
};

} // namespace

// Each paragraph is looked up as a message of its own, at the time of the call, because N_ in the
// table only marks the text for extraction. The language must therefore be set up before this
// runs.
std::string usage() {
    std::string text;
    for (const char* paragraph : kUsageParagraphs) {
        // Every paragraph already ends in a newline, so one more between two of them makes a blank
        // line. The first gets none in front.
        if (!text.empty())
            text += '\n';
        text += _(paragraph);
    }
    return text;
}

namespace {

// WxH, each side within the sizes plot draws at.
bool parseSize(std::string_view text, int& width, int& height);

// Digits only, one to maxDigits of them.
std::optional<std::int32_t> number(std::string_view text, std::size_t maxDigits) {
    // The length limit is also what keeps the sum below from overflowing: callers pass 2 or 4, so
    // the value stays at 9999 or less, while an int32 holds any number of nine digits. Empty text
    // is refused, which is how "10:" or "1..2024" fail.
    if (text.empty() || text.size() > maxDigits)
        return std::nullopt;
    std::int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Splits "a<sep>b<sep>c" into exactly three parts.
std::optional<std::array<std::string_view, 3>> threeParts(std::string_view text, char sep) {
    // The parts may be empty here. number and year refuse an empty part later, so it needs no test
    // of its own.
    std::array<std::string_view, 3> parts;
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t at = text.find(sep);
        if (at == std::string_view::npos)
            return std::nullopt;
        parts[i] = text.substr(0, at);
        text.remove_prefix(at + 1);
    }
    if (text.find(sep) != std::string_view::npos)
        return std::nullopt;
    parts[2] = text;
    return parts;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isUtf8(std::string_view text) {
    // The index advances by whole characters, by the length the lead byte announces, so each round
    // starts on a byte that must be a lead.
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The top bits of the lead give the length: 0xC3 >> 5 is 6, so two bytes. A continuation
        // byte such as 0x80 matches none of the patterns and gets 0, which is refused below.
        const std::size_t length = lead < 0x80       ? 1
                                   : lead >> 5 == 6  ? 2
                                   : lead >> 4 == 14 ? 3
                                   : lead >> 3 == 30 ? 4
                                                     : 0;
        // This must come before the inner loop, which reads up to length - 1 bytes further and
        // relies on them being there.
        if (length == 0 || i + length > text.size())
            return false;
        // The mask keeps the payload bits of the lead: 0x1f for two bytes, 0x0f for three, 0x07
        // for four. Each continuation byte then adds six bits.
        std::uint32_t code = length == 1 ? lead : lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next >> 6 != 2)
                return false;
            code = code << 6 | (next & 0x3f);
        }
        // The lowest code that needs each length, indexed by the length; entry 0 is only a filler.
        // The bytes C0 80 decode to 0, below the 0x80 for two bytes, and so are refused as
        // overlong.
        static const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // The range of surrogates needs its own test because such codes have a proper three-byte
        // shape: ED A0 80 decodes to 0xD800.
        if (code < smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

// Both outputs are written only on success, so a refused size leaves the caller's width and height
// as they were.
bool parseSize(std::string_view text, int& width, int& height) {
    // Only the first lower-case x splits the text. In "800x600x2" the second part is "600x2",
    // which number refuses for its x.
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos)
        return false;
    // Four digits are enough for kMaxPlotSide, and what lies between it and 9999 is caught by the
    // comparison below. Signs and spaces are no digits, so they fail here.
    const auto w = number(text.substr(0, x), 4), h = number(text.substr(x + 1), 4);
    if (!w || !h || *w < kMinPlotWidth || *h < kMinPlotHeight || *w > kMaxPlotSide ||
        *h > kMaxPlotSide)
        return false;
    width = *w, height = *h;
    return true;
}

// Writes the D.M.YYYY form without padding, as in 5.3.2024, whichever of the two forms the user
// typed. It serves the message about the order of the dates.
std::string dateText(std::int32_t year, std::int32_t month, std::int32_t day) {
    return std::to_string(day) + "." + std::to_string(month) + "." + std::to_string(year);
}

} // namespace

// Either variable may be null. The result is a path even when no candidate exists, so the caller
// has a name to report when opening fails.
std::string defaultLogFile(const std::function<bool(const std::string& path)>& exists,
                           const char* xdgDataHome, const char* home) {
    if (exists(light::kLogFileName))
        return light::kLogFileName;
    std::string dataHome;
    // XDG's base directory rules: a relative path is invalid, ignored.
    if (xdgDataHome != nullptr && xdgDataHome[0] == '/')
        dataHome = xdgDataHome;
    else if (home != nullptr && home[0] != '\0')
        dataHome = std::string(home) + "/.local/share";
    // Without a data directory this is the bare file name, which was already looked for in the
    // working directory. That is why the next test skips it instead of asking again.
    const std::string users =
        dataHome.empty() ? light::kLogFileName : dataHome + "/havakko/" + light::kLogFileName;
    if (!dataHome.empty() && exists(users))
        return users;
    // The service's log comes last, so a user's own log hides it. The user's path is the answer
    // when this one is absent too.
    return exists(kServiceLogFile) ? kServiceLogFile : users;
}

// Compares the end of the path with lower-case endings. Only the path's letters are folded, so a
// new ending must be given in lower case to match at all.
PictureFormat pictureFormat(std::string_view path) {
    const auto endsWith = [path](std::string_view ending) {
        // Equal length is refused as well: a path that is just ".png" has no name before its
        // ending and counts as none.
        if (path.size() <= ending.size())
            return false;
        for (std::size_t i = 0; i < ending.size(); ++i) {
            char c = path[path.size() - ending.size() + i];
            // Folds the ASCII letters by hand, so the result does not depend on the locale:
            // "A.PNG" matches ".png".
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != ending[i])
                return false;
        }
        return true;
    };
    if (endsWith(".png"))
        return PictureFormat::png;
    if (endsWith(".svg"))
        return PictureFormat::svg;
    return PictureFormat::none;
}

namespace {

// An optional '-' and one to ten digits, within the years a day header holds.
std::optional<std::int64_t> year(std::string_view text) {
    // Takes the sign off first, so the digit limit counts digits only. A lone "-" leaves an empty
    // text and is refused.
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.remove_prefix(1);
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    // Ten digits reach 9999999999, too much for 32 bits, hence the 64-bit value. The comparison
    // with kMinYear and kMaxYear is left to readDate, which can then name the range in its
    // message.
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// Splits "a<sep>b<sep>c" at its last two separators, so that a may start with
// the separator itself (a year below 0 in Y-M-D).
std::optional<std::array<std::string_view, 3>> lastThreeParts(std::string_view text, char sep) {
    // In "-44-3-15" the last two separators are at 5 and 3, which leaves "-44" as the year.
    // Cutting from the front, as threeParts does, would give an empty first part.
    const std::size_t second = text.rfind(sep);
    // The test for 0 also protects the next search: 0 - 1 would wrap to npos, and rfind would then
    // look through the whole text again.
    if (second == std::string_view::npos || second == 0)
        return std::nullopt;
    const std::size_t first = text.rfind(sep, second - 1);
    // A separator at 0 would leave the year empty: "-3-15" is refused here.
    if (first == std::string_view::npos || first == 0)
        return std::nullopt;
    return std::array<std::string_view, 3>{
        text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1)};
}

} // namespace

// Checks go from form to year to month to day, and the first that fails decides the problem
// reported. Each later check relies on the earlier ones.
DateReading readDate(std::string_view text) {
    std::optional<std::int64_t> y;
    std::optional<std::int32_t> m, d;
    // One dot anywhere selects D.M.Y, so a text that mixes both signs is not tried as Y-M-D. In
    // the dotted form a year below 0 needs no special split, as in "1.2.-5".
    if (text.find('.') != std::string_view::npos) {
        if (const auto parts = threeParts(text, '.'))
            d = number((*parts)[0], 2), m = number((*parts)[1], 2), y = year((*parts)[2]);
    } else if (const auto parts = lastThreeParts(text, '-')) {
        y = year((*parts)[0]), m = number((*parts)[1], 2), d = number((*parts)[2], 2);
    }
    // An empty why marks a wrong form. parseArguments tells the two kinds of failure apart by it,
    // so every other problem must fill why.
    if (!y || !m || !d)
        return {std::nullopt, DateReading::Problem::form, ""};
    // Compared while still 64 bits wide. After the narrowing below, a year out of range could pass
    // for another one.
    if (*y < kMinYear || *y > kMaxYear)
        return {std::nullopt, DateReading::Problem::year,
                message(_("a year is %ld to %ld"), static_cast<long>(kMinYear),
                        static_cast<long>(kMaxYear))};
    const auto theYear = static_cast<std::int32_t>(*y);
    if (*m < 1 || *m > 12)
        return {std::nullopt, DateReading::Problem::month, _("a month is 1 to 12")};
    // The month is known to be 1 to 12 by now, as daysInMonth needs a real month. For 31.4.2024
    // the limit is 30, and the message names it.
    if (*d < 1 || *d > light::daysInMonth(*m, theYear))
        // TRANSLATORS: the month, its year and its number of days.
        return {std::nullopt, DateReading::Problem::day,
                message(_("month %d of %ld has the days 1 to %d"), *m, static_cast<long>(theYear),
                        light::daysInMonth(*m, theYear))};
    // The fields are set by position, and the day stands before the month. The checks above keep
    // both within what a uint8_t holds.
    return {light::DateStamp{theYear, static_cast<std::uint8_t>(*d), static_cast<std::uint8_t>(*m)},
            DateReading::Problem::none, ""};
}

// Reads up to three parts from the left, and then checks their ranges from the hour down, so the
// first wrong part is the one reported.
TimeReading readTime(std::string_view text, int leftOut) {
    // The minute and second start as leftOut and keep it when the text ends early: "10" with 59
    // becomes 10:59:59. The hour has no default and must be typed.
    std::array<std::optional<std::int32_t>, 3> parts = {std::nullopt, leftOut, leftOut};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t colon = text.find(':');
        // When there is no colon, the position is npos and substr takes all that is left. After a
        // trailing colon, as in "10:", the next round finds empty text and fails.
        parts[i] = number(text.substr(0, colon), 2);
        if (!parts[i])
            return {std::nullopt, TimeReading::Problem::form, ""};
        if (colon == std::string_view::npos) {
            text = {};
            break;
        }
        text.remove_prefix(colon + 1);
        // Reached only when a colon follows the third part, as in "1:2:3:" or "1:2:3:4".
        if (i == 2)
            return {std::nullopt, TimeReading::Problem::form, ""};
    }
    const int hour = *parts[0], minute = *parts[1], second = *parts[2];
    if (hour > 23)
        return {std::nullopt, TimeReading::Problem::hour, _("an hour is 0 to 23")};
    if (minute > 59)
        return {std::nullopt, TimeReading::Problem::minute, _("a minute is 0 to 59")};
    if (second > 59)
        return {std::nullopt, TimeReading::Problem::second, _("a second is 0 to 59")};
    // The fields are set by position here too: the minute stands before the hour, and the third is
    // 0 because no typed part supplies it.
    return {light::TimeStamp{static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(hour), 0,
                             static_cast<std::uint8_t>(second)},
            TimeReading::Problem::none, ""};
}

// For callers that need only the date or nothing; the reason for a refusal is dropped.
std::optional<light::DateStamp> parseDate(std::string_view text) {
    return readDate(text).date;
}

// The same for a time, with leftOut passed through to fill the parts not typed.
std::optional<light::TimeStamp> parseTime(std::string_view text, int leftOut) {
    return readTime(text, leftOut).time;
}

// The result is for people to read, not to be turned back: a quote or backslash in the text is
// copied as it is, so a typed \n and a real newline look alike.
std::string quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        // The comparison needs the unsigned value. Where char is signed, 0xC3 would be negative,
        // fall below 0x20 and be escaped, which would break up UTF-8 letters.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (byte < 0x20 || byte == 0x7f) {
            // Two hex digits, high half first: the byte 0x1b becomes \x1b.
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else
            out += c;
    }
    return out + "'";
}

// On failure the options may be half filled, so callers must look at error before they use them.
// The views in args are copied into strings where Options keeps them, so the result does not
// depend on args afterwards.
Parsed parseArguments(const std::vector<std::string_view>& args, const light::DateStamp& today) {
    Parsed parsed;
    Options& o = parsed.options;
    // The defaults go in first; each window option then overwrites only its own fields.
    o.window = light::defaultWindow(today);
    // Returns a copy of parsed with the message set, so each refusal can be a single return
    // statement.
    const auto fail = [&parsed](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };
    // Runs before any other check, so a wrong command line still gets its help. It looks at every
    // word, even one after "--" or in the place of a value. Where both are present, the first of
    // help and version wins; help needs no assignment because it is the default command.
    for (const std::string_view arg : args) {
        if (arg == "--help" || arg == "-h")
            return parsed; // help, whatever else is there
        if (arg == "--version") {
            o.command = Command::version;
            return parsed;
        }
    }
    if (args.empty())
        return fail(_("no command given (list, csv, check, index, plot, openmetrics or "
                      "metrics); see havakko-log --help"));
    // The command must be the first word: "--sort list" is refused with '--sort' as the unknown
    // command.
    const std::string_view command = args[0];
    if (command == "list")
        o.command = Command::list;
    else if (command == "csv")
        o.command = Command::csv;
    else if (command == "check")
        o.command = Command::check;
    else if (command == "index")
        o.command = Command::index;
    else if (command == "plot")
        o.command = Command::plot;
    else if (command == "openmetrics")
        o.command = Command::openmetrics;
    else if (command == "metrics")
        o.command = Command::metrics;
    else
        return fail(message(_("unknown command %s (list, csv, check, index, plot, openmetrics or "
                              "metrics)"),
                            quoted(command).c_str()));

    bool optionsEnd = false;
    bool windowGiven = false; // --from, --to, --start or --end
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Only the first "--" is a marker. What follows is taken as FILE, so a log whose name
        // begins with '-' can be given, and a second "--" is itself a file name.
        if (!optionsEnd && arg == "--") {
            optionsEnd = true;
            continue;
        }
        // A lone "-" and an empty argument count as FILE too. The size test comes before arg[0],
        // which an empty view does not have.
        if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
            // The flag is tested, not the name, because file holds a default from the start.
            if (o.fileGiven)
                return fail(message(_("extra argument %s: give one FILE"), quoted(arg).c_str()));
            o.file = std::string(arg);
            o.fileGiven = true;
            continue;
        }
        // --name VALUE or --name=VALUE
        std::string_view name = arg;
        std::optional<std::string_view> value;
        // The first '=' divides, so further ones belong to the value: --output=a=b.png writes to
        // "a=b.png".
        if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        // These flags say whether the name is an option of this command. A name known to another
        // command only leaves them all false and is reported as unknown for this one.
        const bool lines = o.command == Command::list || o.command == Command::csv;
        const bool windowed =
            lines || o.command == Command::plot || o.command == Command::openmetrics;
        const bool isDate = windowed && (name == "--from" || name == "--to");
        const bool isTime = windowed && (name == "--start" || name == "--end");
        const bool isHost = o.command == Command::openmetrics && name == "--host";
        const bool isOutput =
            (o.command == Command::metrics || o.command == Command::plot) && name == "--output";
        const bool isSize = o.command == Command::plot && name == "--size";
        // A switch with a value attached, such as --sort=yes, does not match and ends as an
        // unknown option below. The same holds for --all.
        if (name == "--sort" && !value && lines) {
            o.sort = true;
            continue;
        }
        if (name == "--all" && !value &&
            (o.command == Command::csv || o.command == Command::openmetrics)) {
            o.all = true;
            continue;
        }
        if (!isDate && !isTime && !isHost && !isOutput && !isSize)
            // TRANSLATORS: the option as typed, then the command.
            return fail(message(_("unknown option %s for %s"), quoted(arg).c_str(),
                                std::string(command).c_str()));
        if (!value) {
            if (i + 1 == args.size())
                return fail(message(_("option %s needs a value"), std::string(name).c_str()));
            // The next word is taken whatever it looks like, even if it starts with '-', and the
            // index moves past it. With "--output=" the value is present but empty, so no word is
            // consumed, and the check of that option refuses it.
            value = args[++i];
        }
        if (isHost) {
            if (value->empty() || !isUtf8(*value))
                return fail(
                    message(_("option --host: %s is not a name in UTF-8"), quoted(*value).c_str()));
            o.host = *value;
            continue;
        }
        if (isOutput) {
            if (value->empty())
                return fail(_("option --output needs a file name"));
            // Only plot ties the name to a format; metrics accepts any name that is not empty.
            if (o.command == Command::plot && pictureFormat(*value) == PictureFormat::none)
                return fail(
                    message(_("option --output: %s is not a picture name ending in .png or .svg"),
                            quoted(*value).c_str()));
            o.output = *value;
            continue;
        }
        if (isSize) {
            if (!parseSize(*value, o.width, o.height))
                return fail(message(_("option --size: %s is not a size WxH from %dx%d to %dx%d"),
                                    quoted(*value).c_str(), kMinPlotWidth, kMinPlotHeight,
                                    kMaxPlotSide, kMaxPlotSide));
            continue;
        }
        // The other options with a value have continued by now, so only dates and times get here.
        // The flag covers the times as well, for which there is no counterpart to fromGiven and
        // toGiven.
        windowGiven = windowGiven || isDate || isTime;
        if (isDate) {
            const DateReading date = readDate(*value);
            if (!date.date && date.why.empty())
                return fail(message(_("option %s: %s is not a date D.M.YYYY or YYYY-MM-DD"),
                                    std::string(name).c_str(), quoted(*value).c_str()));
            if (!date.date)
                // TRANSLATORS: the option, the date as typed, then what is wrong with it.
                return fail(message(_("option %s: %s is not a date: %s"), std::string(name).c_str(),
                                    quoted(*value).c_str(), date.why.c_str()));
            const bool from = name == "--from";
            // std::tie yields references, so the assignment below writes straight into the window.
            // Both branches must have the same tuple type, hence the from and to fields must agree
            // in their types. An option given twice keeps its last value.
            auto [year, month, day] =
                from ? std::tie(o.window.fromYear, o.window.fromMonth, o.window.fromDay)
                     : std::tie(o.window.toYear, o.window.toMonth, o.window.toDay);
            year = date.date->year, month = date.date->month, day = date.date->day;
            (from ? o.fromGiven : o.toGiven) = true;
        } else {
            const bool start = name == "--start";
            // Parts left out widen the window at both ends: a start of 10 is 10:00:00, an end of
            // 11:30 is 11:30:59. No order is demanded between the two, because an end before the
            // start runs past midnight.
            const TimeReading time = readTime(*value, start ? 0 : 59);
            if (!time.time && time.why.empty())
                return fail(message(_("option %s: %s is not a time H, H:M or H:M:S"),
                                    std::string(name).c_str(), quoted(*value).c_str()));
            if (!time.time)
                // TRANSLATORS: the option, the time as typed, then what is wrong with it.
                return fail(message(_("option %s: %s is not a time: %s"), std::string(name).c_str(),
                                    quoted(*value).c_str(), time.why.c_str()));
            auto [hour, minute, second] =
                start ? std::tie(o.window.startHour, o.window.startMin, o.window.startSec)
                      : std::tie(o.window.endHour, o.window.endMin, o.window.endSec);
            hour = time.time->hour, minute = time.time->minute, second = time.time->second;
        }
    }
    // Checked before the window is replaced and after all words are read, so --all clashes with a
    // window option on either side of it.
    if (o.all && (windowGiven || o.sort))
        return fail(_("option --all takes every sample: leave out --from, --to, --start, --end "
                      "and --sort"));
    if (o.all)
        o.window = light::everyDateAndTime();
    // Tuples compare from left to right, so the year decides first, then the month, then the day.
    const auto dateOrder = [](std::int32_t y, std::int32_t m, std::int32_t d) {
        return std::tuple(y, m, d);
    };
    // Only two typed dates are compared. With --to 1.3.2024 and --from 2.3.2024, (2024, 3, 1) is
    // less than (2024, 3, 2) and is refused; equal dates pass as a window of one day. A --from
    // after today without --to is not an error here.
    if (o.fromGiven && o.toGiven &&
        dateOrder(o.window.toYear, o.window.toMonth, o.window.toDay) <
            dateOrder(o.window.fromYear, o.window.fromMonth, o.window.fromDay))
        return fail(
            message(_("the last date --to %s is before the first date --from %s: the "
                      "window holds no day"),
                    dateText(o.window.toYear, o.window.toMonth, o.window.toDay).c_str(),
                    dateText(o.window.fromYear, o.window.fromMonth, o.window.fromDay).c_str()));
    // An empty output can only mean that the option was not given, as an empty value was refused
    // above. For metrics that is allowed and means standard output.
    if (o.command == Command::plot && o.output.empty())
        return fail(_("plot needs --output PICTURE, a .png or .svg file to write"));
    return parsed;
}

} // namespace light::tool
