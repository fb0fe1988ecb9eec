// havakko-log's command line and commands on arbitrary input: any argument
// list either parses or gives one line of error; dates and times are taken
// exactly when they are real and well-formed; list, csv and check, run on an
// arbitrary log, print what the search and the walk say they must; and
// openmetrics writes each sensor's listed samples once each, strictly rising
// in time, one sensor after another.
//
// Input: the arguments separated by NUL bytes, then two NUL bytes, then the
// log's bytes.
#include "fuzz_count.h"
#include "log/calendar.h"
#include "log/line_reader.h"
#include "log/line_sort.h"
#include "log/result_line.h"
#include "log/search.h"
#include "log/unix_time.h"
#include "tests/support/window_reference.h"
#include "tool/commands.h"
#include "tool/options.h"
#include "tool/output.h"
#include "walk_trace.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Aborting makes a failed check a crash that the fuzzer records with its input; unlike assert, it
// also holds in builds with NDEBUG.
void require(bool condition) {
    if (!condition)
        std::abort();
}

// Splits text at sep and takes it only if it has exactly as many parts as maxDigits has entries,
// each of one digit up to its entry's limit. With '.' and {2, 2}, "15.6" gives {15, 6}, while
// "15." fails on its empty last part and "1.2.3" on its third.
std::optional<std::vector<int>> numbers(std::string_view text, char sep,
                                        const std::vector<std::size_t>& maxDigits) {
    std::vector<int> out;
    std::size_t start = 0;
    // i runs one past the last character, so the end of the text closes the last part just as a
    // separator would.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != sep)
            continue;
        const std::string_view part = text.substr(start, i - start);
        // The count is tested first: it keeps maxDigits[out.size()] inside the vector when there
        // are more parts than limits.
        if (out.size() == maxDigits.size() || part.empty() || part.size() > maxDigits[out.size()])
            return std::nullopt;
        int v = 0;
        for (const char c : part) {
            if (c < '0' || c > '9')
                return std::nullopt;
            v = v * 10 + (c - '0');
        }
        out.push_back(v);
        start = i + 1;
    }
    if (out.size() != maxDigits.size())
        return std::nullopt;
    return out;
}

// A year: an optional '-' and one to ten digits, within 32 bits.
std::optional<std::int64_t> expectedYear(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    // Ten digits always fit in 64 bits, so the sum below cannot overflow and the 32-bit range can
    // be tested exactly afterwards. Leading zeros count as digits.
    if (digits.empty() || digits.size() > 10)
        return std::nullopt;
    std::int64_t y = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        y = y * 10 + (c - '0');
    }
    // The sign is applied before the range test, so -2147483648 is taken although 2147483648 is
    // not.
    y = negative ? -y : y;
    if (y < INT32_MIN || y > INT32_MAX)
        return std::nullopt;
    return y;
}

// D.M.Y or Y-M-D, a real date of the proleptic Gregorian calendar.
std::optional<light::DateStamp> expectedDate(std::string_view text) {
    std::optional<std::vector<int>> dm;
    std::optional<std::int64_t> y;
    // Any dot selects D.M.Y. Cutting at the last dot leaves the year whole with its sign:
    // "15.3.-44" gives "15.3" and "-44".
    if (text.find('.') != std::string_view::npos) {
        const std::size_t last = text.rfind('.');
        dm = numbers(text.substr(0, last), '.', {2, 2});
        y = expectedYear(text.substr(last + 1));
    } else {
        const std::size_t second = text.rfind('-');
        // The hyphens are sought from the right, since the year may begin with one: "-44-03-15"
        // has them at 6 and 3, which leaves "-44" as the year. A hyphen at 0 is not searched past,
        // because second - 1 would wrap round; first is then 0 and the text is refused.
        const std::size_t first =
            second == std::string_view::npos || second == 0 ? second : text.rfind('-', second - 1);
        if (first != std::string_view::npos && first > 0) {
            y = expectedYear(text.substr(0, first));
            const auto md = numbers(text.substr(first + 1), '-', {2, 2});
            // Y-M-D gives the month first; it is swapped here so that both forms reach the check
            // below as day, month.
            if (md)
                dm = std::vector<int>{(*md)[1], (*md)[0]};
        }
    }
    if (!dm || !y)
        return std::nullopt;
    const int d = (*dm)[0], m = (*dm)[1];
    const std::int64_t year = *y;
    // Only remainders of zero are asked for, so the rule also works for year 0 and negative years:
    // both 0 and -4 are leap years here.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int length[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before the day, as it is the index into length.
    if (m < 1 || m > 12 || d < 1 || d > length[m - 1])
        return std::nullopt;
    return light::DateStamp{
        .year = static_cast<std::int32_t>(year), .day = std::uint8_t(d), .month = std::uint8_t(m)};
}

// H, H:M or H:M:S, the parts left out 0.
std::optional<light::TimeStamp> expectedTime(std::string_view text) {
    std::optional<std::vector<int>> n;
    // numbers wants the exact count of parts, so at most one form can fit: "7:30" fails the first,
    // gives {7, 30} with the second, and resize then adds 0 seconds.
    for (const std::vector<std::size_t>& form : {std::vector<std::size_t>{2}, {2, 2}, {2, 2, 2}}) {
        if (!n)
            n = numbers(text, ':', form);
    }
    if (!n)
        return std::nullopt;
    n->resize(3, 0);
    if ((*n)[0] > 23 || (*n)[1] > 59 || (*n)[2] > 59)
        return std::nullopt;
    return light::TimeStamp{.minute = std::uint8_t((*n)[1]),
                            .hour = std::uint8_t((*n)[0]),
                            .second = std::uint8_t((*n)[2])};
}

// An anonymous file in memory: it has a descriptor for the commands to use but leaves nothing on
// disk.
int scratch(const char* name) {
    const int fd = ::memfd_create(name, 0);
    require(fd >= 0);
    return fd;
}

// Reads by explicit offset, so the descriptor's own position, left at the end by the writing,
// neither matters nor changes.
std::string readBack(int fd) {
    std::string text;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        require(n >= 0);
        if (n == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

// The views point into text, so the caller must keep the text alive while it uses them. Empty text
// gives no lines.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        require(end != std::string_view::npos); // every line ends with a line break
        out.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return out;
}

// The listed samples' distinct (sensor, time) with the first value the log
// holds for each, by a walk of its own, against the lines written.
struct Listed {
    // checkOpenMetrics fills this struct by position, so the order of the fields must match its
    // initialiser.
    light::SearchWindow window;
    light::UnixTimes clock;
    bool dated = false, inside = false;
    // The key order, sensor before time, is the order in which the lines must be written;
    // checkOpenMetrics relies on it.
    std::map<std::pair<unsigned, light::UnixHundredths>, std::uint16_t> points;

    // Sets the state for the samples up to the next day header. The clock is told of each day,
    // also of those outside the window.
    void day(const light::DateStamp& d) {
        dated = true;
        inside = logtest::plainDateInside(window, d);
        clock.day(d);
    }
    // Samples before the first day header have no date and are dropped.
    void sample(const light::Sample& s) {
        if (!dated)
            return;
        // The clock is asked for each dated sample before window and channel are tested, so its
        // calls follow the log and not the window. A sample it gives no time for makes no point.
        const auto t = clock.at(s.time);
        // Only the four sensors' channels make series.
        if (t && inside && logtest::plainTimeInside(window, s.time) && s.channel < 4)
            points.emplace(std::pair(s.channel + 1u, *t), s.value);
    }
};

// Builds the expected text from a separate walk and compares line by line. As the map's keys are
// unique and sorted, equality also proves that no point is repeated and that times rise within
// each sensor.
void checkOpenMetrics(const std::vector<std::string_view>& got, std::string_view log,
                      const light::tool::Options& options) {
    Listed listed{options.window, {}, false, false, {}};
    light::walkBytes(reinterpret_cast<const std::uint8_t*>(log.data()), log.size(), listed);
    // Two heading lines, one line for each point and the end mark. This count also makes the fixed
    // indexes below valid and lets the loop end together with the map.
    require(got.size() == listed.points.size() + 3);
    require(got[0] == "# TYPE havakko_light_value gauge");
    require(got[1].rfind("# HELP havakko_light_value ", 0) == 0);
    require(got.back() == "# EOF");
    // Begins with the quote that closes the sensor label. Line breaks, quotes and backslashes in
    // the host are escaped, so the host a"b gives ",host="a\"b"} before the value.
    std::string host = "\",host=\"";
    for (const char c : options.host)
        host += c == '\n'               ? std::string("\\n")
                : c == '"' || c == '\\' ? std::string("\\") + c
                                        : std::string(1, c);
    host += "\"} ";
    auto want = listed.points.begin(); // ordered by sensor, then time
    for (std::size_t i = 2; i + 1 < got.size(); ++i, ++want) {
        const light::UnixHundredths t = want->first.second;
        // The sign is written apart from the digits, or it would be lost between -1 and 0 seconds:
        // -50 hundredths give "-0.50". Negating as unsigned also works for the lowest value, where
        // signed negation would overflow.
        const std::uint64_t magnitude = t < 0 ? 0 - static_cast<std::uint64_t>(t) : t;
        // The host goes in as a string: a long one must not be cut short here.
        char sensor[16], point[64];
        std::snprintf(sensor, sizeof sensor, "%u", want->first.first);
        std::snprintf(point, sizeof point, "%u %s%llu.%02u", unsigned(want->second),
                      t < 0 ? "-" : "", static_cast<unsigned long long>(magnitude / 100),
                      static_cast<unsigned>(magnitude % 100));
        require(got[i] == "havakko_light_value{sensor=\"" + std::string(sensor) + host + point);
    }
}

} // namespace

// Each argument is first checked alone against the reference parsers, then the whole list is
// parsed, and the resulting command runs on the log in memory with its output compared. The two
// descriptors are kept from one input to the next, so their contents must be reset each time.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::countInput(size);
    static const int logFd = scratch("fuzz_tool_log");
    static const int outFd = scratch("fuzz_tool_out");
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The length is given because a plain literal would end at its first NUL. The first pair
    // splits the input: "a\0b\0\0xyz" gives the arguments a and b and the log xyz. Without a pair,
    // everything is arguments and the log is empty.
    const std::size_t split = input.find(std::string_view("\0\0", 2));
    const std::string_view argText = input.substr(0, split);
    const std::string_view log =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 2);

    std::vector<std::string> argStore;
    for (std::size_t start = 0;;) {
        const std::size_t end = argText.find('\0', start);
        argStore.emplace_back(argText.substr(start, end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // The loop above makes one empty argument from empty text; clearing it lets the empty command
    // line be tried too.
    if (argText.empty())
        argStore.clear();
    // The views are taken only once argStore is complete, since its growth could move the strings
    // they point to.
    const std::vector<std::string_view> args(argStore.begin(), argStore.end());

    for (const std::string_view arg : args) {
        const auto date = light::tool::parseDate(arg);
        const auto want = expectedDate(arg);
        // Both sides must agree on refusal as well as on the value, so accepting too much fails
        // just like accepting too little.
        require(date.has_value() == want.has_value() && (!date || *date == *want));
        const auto time = light::tool::parseTime(arg);
        const auto wantTime = expectedTime(arg);
        require(time.has_value() == wantTime.has_value() && (!time || *time == *wantTime));
    }

    // A fixed day, so that an input gives the same result whenever it is run again.
    const light::DateStamp today{.year = 2025, .day = 15, .month = 6};
    static const bool zone = [] {
        ::setenv("TZ", "Europe/Helsinki", 1); // a zone with summer time
        ::tzset();
        return true;
    }();
    (void)zone;
    const light::tool::Parsed parsed = light::tool::parseArguments(args, today);
    if (!parsed.error.empty()) {
        // One line, but for line breaks inside a quoted argument.
        std::size_t quoted = 0;
        // Counts the line breaks of all arguments, whichever the message quotes, so this is an
        // upper limit and not the exact number.
        for (const std::string_view arg : args)
            quoted += static_cast<std::size_t>(std::count(arg.begin(), arg.end(), '\n'));
        require(static_cast<std::size_t>(
                    std::count(parsed.error.begin(), parsed.error.end(), '\n')) <= quoted);
        return 0;
    }
    light::tool::Options options = parsed.options;
    if (options.command == light::tool::Command::help ||
        options.command == light::tool::Command::version ||
        options.command == light::tool::Command::index)
        return 0; // index writes a file: no files from a fuzzer
    // No index beside a log of the fuzzer's (fuzz_index covers the index).
    options.file = "/nonexistent/havakko-fuzz/light.dat";
    if (options.command == light::tool::Command::plot) {
        // Drawn by the executable, outside the library: the options must hold.
        require(!options.output.empty() &&
                light::tool::pictureFormat(options.output) != light::tool::PictureFormat::none);
        require(options.width >= light::tool::kMinPlotWidth &&
                options.width <= light::tool::kMaxPlotSide &&
                options.height >= light::tool::kMinPlotHeight &&
                options.height <= light::tool::kMaxPlotSide);
        return 0;
    }
    if (options.command == light::tool::Command::metrics)
        options.output.clear(); // standard output only: no files from a fuzzer
    // checkOpenMetrics builds its expected label from options.host, so the name is settled here
    // for the command and the check alike.
    if (options.command == light::tool::Command::openmetrics && options.host.empty())
        options.host = "fuzz";

    // Truncating first removes what a longer earlier input left behind the new bytes.
    require(::ftruncate(logFd, 0) == 0 && ::ftruncate(outFd, 0) == 0);
    require(::pwrite(logFd, log.data(), log.size(), 0) == static_cast<ssize_t>(log.size()));
    // Truncation does not move the file position: without this, output would start at the old
    // offset, after a gap of zero bytes.
    require(::lseek(outFd, 0, SEEK_SET) == 0);
    // No check below accepts -1, so a command that the switch does not run cannot pass.
    int status = -1;
    {
        light::tool::Output out(outFd);
        switch (options.command) {
        case light::tool::Command::list:
            status = light::tool::runList(options, logFd, out);
            break;
        case light::tool::Command::csv:
            status = light::tool::runCsv(options, logFd, out);
            break;
        case light::tool::Command::check:
            status = light::tool::runCheck(options, logFd, out);
            break;
        case light::tool::Command::openmetrics:
            status = light::tool::runOpenMetrics(options, logFd, out);
            break;
        case light::tool::Command::metrics:
            status = light::tool::runMetrics(options, logFd, out);
            break;
        // These four have returned above; they are named so that the switch covers them.
        case light::tool::Command::help:
        case light::tool::Command::version:
        case light::tool::Command::index:
        case light::tool::Command::plot:
            break;
        }
        // The output must have reached the descriptor before readBack reads it.
        out.flush();
    }
    const std::string text = readBack(outFd);
    const std::vector<std::string_view> got = lines(text);

    std::size_t end = 0;
    // Only end is used here: the offset after the last complete record, equal to the log's size
    // when nothing is cut off.
    fuzz::referenceWalk(reinterpret_cast<const std::uint8_t*>(log.data()), log.size(), &end);
    if (options.command == light::tool::Command::check) {
        // A log of one 7-byte day header and 3 more bytes has end 7: the status must be 1 and the
        // line before the last must name offset 7.
        require(status == (end == log.size() ? 0 : 1));
        require(got.size() >= 2 && got.back() == "index: none");
        require(got[got.size() - 2] ==
                (end == log.size() ? std::string("end: whole")
                                   : "end: incomplete record at offset " + std::to_string(end)));
        return 0;
    }

    require(status == 0);
    if (options.command == light::tool::Command::metrics) {
        // No program records the fuzzer's log.
        require(got.size() >= 4 && got.back() == "havakko_light_recorder_up 0");
        // Counted from the end, as only the closing lines are checked; the size test above keeps
        // the index valid.
        require(got[got.size() - 4] == (end == log.size()
                                            ? "havakko_light_log_ends_inside_record 0"
                                            : "havakko_light_log_ends_inside_record 1"));
        return 0;
    }
    if (options.command == light::tool::Command::openmetrics) {
        checkOpenMetrics(got, log, options);
        return 0;
    }
    // The lines the library lists for the window, in the order it shows them.
    const light::SearchResult result = light::searchFile(logFd, options.window);
    // Stays empty when no sorting is asked for; an empty order means that row n is simply line n
    // of the search.
    light::SortResult sorted;
    if (options.sort)
        sorted = light::sortLines(logFd, result.hits);
    std::vector<light::Hit> hits;
    light::LineReader reader(logFd, result.hits);
    for (std::uint64_t row = 0; row < result.hits.size(); ++row)
        hits.push_back(*reader.hit(sorted.order.empty() ? row : sorted.order[row]));
    if (options.command == light::tool::Command::list) {
        require(got.size() == hits.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            require(got[i] == light::formatLine(hits[i]));
        return 0;
    }
    // One heading line, then one row for each hit, so hit i stands at got[i + 1].
    require(got.size() == hits.size() + 1);
    require(got[0] == "date,time,sensor,value,average,percent");
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const light::Hit& h = hits[i];
        // A date or time that is not real, or a channel without a sensor, leaves its field empty,
        // but the row is still written with its commas.
        char date[32] = "", time[32] = "", sensor[8] = "", row[128];
        if (light::isRealDate(h.date()))
            std::snprintf(date, sizeof date, "%04d-%02u-%02u", int(h.year), unsigned(h.month),
                          unsigned(h.day));
        if (light::isRealTime(h.time()))
            std::snprintf(time, sizeof time, "%02u:%02u:%02u.%02u", unsigned(h.hour),
                          unsigned(h.minute), unsigned(h.second), unsigned(h.hundredths));
        if (h.channel < 4)
            std::snprintf(sensor, sizeof sensor, "%u", h.channel + 1u);
        // The percentage is cut, not rounded: 65534 gives 99 and only 65535 gives 100. The product
        // is at most 6553500, which fits in unsigned.
        std::snprintf(row, sizeof row, "%s,%s,%s,%u,%u,%u", date, time, sensor, unsigned(h.value),
                      unsigned(h.average), unsigned(h.value) * 100u / 65535u);
        require(got[i + 1] == row);
    }
    return 0;
}
