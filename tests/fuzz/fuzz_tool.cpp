// havakko-log's command line and commands on arbitrary input: any argument
// list either parses or gives one line of error; dates and times are taken
// exactly when they are real and well-formed; and list, csv and check, run
// on an arbitrary log, print what the search and the walk say they must.
//
// Input: the arguments separated by NUL bytes, then two NUL bytes, then the
// log's bytes.
#include "fuzz_count.h"
#include "log/line_reader.h"
#include "log/line_sort.h"
#include "log/search.h"
#include "log/tool/commands.h"
#include "log/tool/options.h"
#include "log/tool/output.h"
#include "walk_trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

std::optional<std::vector<int>> numbers(std::string_view text, char sep,
                                        const std::vector<std::size_t>& maxDigits) {
    std::vector<int> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != sep)
            continue;
        const std::string_view part = text.substr(start, i - start);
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

std::optional<light::DateStamp> expectedDate(std::string_view text) {
    const auto n = numbers(text, '.', {2, 2, 4});
    if (!n)
        return std::nullopt;
    const int d = (*n)[0], m = (*n)[1], y = (*n)[2];
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const int length[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1 || d > length[m - 1])
        return std::nullopt;
    return light::DateStamp{y, std::uint8_t(d), std::uint8_t(m)};
}

std::optional<light::TimeStamp> expectedTime(std::string_view text) {
    const auto n = numbers(text, ':', {2, 2, 2});
    if (!n || (*n)[0] > 23 || (*n)[1] > 59 || (*n)[2] > 59)
        return std::nullopt;
    return light::TimeStamp{std::uint8_t((*n)[1]), std::uint8_t((*n)[0]), 0, std::uint8_t((*n)[2])};
}

int scratch(const char* name) {
    const int fd = ::memfd_create(name, 0);
    require(fd >= 0);
    return fd;
}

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::countInput(size);
    static const int logFd = scratch("fuzz_tool_log");
    static const int outFd = scratch("fuzz_tool_out");
    const std::string_view input(reinterpret_cast<const char*>(data), size);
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
    if (argText.empty())
        argStore.clear();
    const std::vector<std::string_view> args(argStore.begin(), argStore.end());

    for (const std::string_view arg : args) {
        const auto date = havakko_log::parseDate(arg);
        const auto want = expectedDate(arg);
        require(date.has_value() == want.has_value() && (!date || *date == *want));
        const auto time = havakko_log::parseTime(arg);
        const auto wantTime = expectedTime(arg);
        require(time.has_value() == wantTime.has_value() && (!time || *time == *wantTime));
    }

    const light::DateStamp today{2025, 15, 6};
    const havakko_log::Parsed parsed = havakko_log::parseArguments(args, today);
    if (!parsed.error.empty()) {
        // One line, but for line breaks inside a quoted argument.
        std::size_t quoted = 0;
        for (const std::string_view arg : args)
            quoted += static_cast<std::size_t>(std::count(arg.begin(), arg.end(), '\n'));
        require(static_cast<std::size_t>(
                    std::count(parsed.error.begin(), parsed.error.end(), '\n')) <= quoted);
        return 0;
    }
    const havakko_log::Options& options = parsed.options;
    if (options.command == havakko_log::Command::help)
        return 0;
    if (options.command == havakko_log::Command::plot) {
        // Drawn by the executable, outside the library: the options must hold.
        require(!options.output.empty() &&
                havakko_log::pictureFormat(options.output) != havakko_log::PictureFormat::none);
        require(options.width >= havakko_log::kMinPlotWidth &&
                options.width <= havakko_log::kMaxPlotSide &&
                options.height >= havakko_log::kMinPlotHeight &&
                options.height <= havakko_log::kMaxPlotSide);
        return 0;
    }

    require(::ftruncate(logFd, 0) == 0 && ::ftruncate(outFd, 0) == 0);
    require(::pwrite(logFd, log.data(), log.size(), 0) == static_cast<ssize_t>(log.size()));
    require(::lseek(outFd, 0, SEEK_SET) == 0);
    int status = -1;
    {
        havakko_log::Output out(outFd);
        switch (options.command) {
        case havakko_log::Command::list:
            status = havakko_log::runList(options, logFd, out);
            break;
        case havakko_log::Command::csv:
            status = havakko_log::runCsv(options, logFd, out);
            break;
        case havakko_log::Command::check:
            status = havakko_log::runCheck(options, logFd, out);
            break;
        case havakko_log::Command::help:
        case havakko_log::Command::plot:
            break;
        }
        out.flush();
    }
    const std::string text = readBack(outFd);
    const std::vector<std::string_view> got = lines(text);

    std::size_t end = 0;
    fuzz::referenceWalk(reinterpret_cast<const std::uint8_t*>(log.data()), log.size(), &end);
    if (options.command == havakko_log::Command::check) {
        require(status == (end == log.size() ? 0 : 1));
        require(!got.empty());
        require(got.back() == (end == log.size()
                                   ? std::string("end: whole")
                                   : "end: incomplete record at offset " + std::to_string(end)));
        return 0;
    }

    require(status == 0);
    // The lines the library lists for the window, in the order it shows them.
    const light::SearchResult result = light::searchFile(logFd, options.window);
    light::SortResult sorted;
    if (options.sort)
        sorted = light::sortLines(logFd, result.hits);
    std::vector<light::Hit> hits;
    light::LineReader reader(logFd, result.hits);
    for (std::uint64_t row = 0; row < result.hits.size(); ++row)
        hits.push_back(*reader.hit(sorted.order.empty() ? row : sorted.order[row]));
    if (options.command == havakko_log::Command::list) {
        require(got.size() == hits.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            require(got[i] == light::formatLine(hits[i]));
        return 0;
    }
    require(got.size() == hits.size() + 1);
    require(got[0] == "date,time,sensor,value,average,percent");
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const light::Hit& h = hits[i];
        char row[128];
        std::snprintf(row, sizeof row, "%s%04lld-%02u-%02u,%02u:%02u:%02u.%02u,%u,%u,%u,%u",
                      h.year < 0 ? "-" : "",
                      h.year < 0 ? -static_cast<long long>(h.year) : static_cast<long long>(h.year),
                      unsigned(h.month), unsigned(h.day), unsigned(h.hour), unsigned(h.minute),
                      unsigned(h.second), unsigned(h.hundredths), h.channel + 1u, unsigned(h.value),
                      unsigned(h.average), unsigned(h.value) * 100u / 65535u);
        require(got[i + 1] == row);
    }
    return 0;
}
