// The search on arbitrary logs and windows: the listed samples are exactly
// those a plain reading of the rules lists, also where the log is walked in
// parts, every line equals what snprintf makes of the line format, and
// sorting gives the same lines in order, also where it reads them in parts.
//
// Input: twelve little-endian 32-bit window fields (from day.month.year,
// to day.month.year, start h:m:s, end h:m:s), then the log's bytes.
#include "fuzz_count.h"
#include "log/line_reader.h"
#include "log/line_sort.h"
#include "log/result_line.h"
#include "log/search.h"
#include "walk_trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/mman.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

std::int32_t field(const std::uint8_t* p) {
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                     std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
}

// Fields of a real window most of the time, so that whole windows open and close.
std::int32_t windowField(const std::uint8_t* p) {
    const std::int32_t raw = field(p);
    return (p[3] & 0x80) ? raw : static_cast<std::int32_t>(p[0] % 64) + ((p[1] & 1) ? 1990 : 0);
}

bool listed(const light::SearchWindow& w, const light::DateStamp& d, const light::TimeStamp& t) {
    using K = std::tuple<std::int64_t, std::int64_t, std::int64_t>;
    const K date{d.year, d.month, d.day};
    if (date < K{w.fromYear, w.fromMonth, w.fromDay} || K{w.toYear, w.toMonth, w.toDay} < date)
        return false;
    const K time{t.hour, t.minute, t.second};
    const K start{w.startHour, w.startMin, w.startSec}, end{w.endHour, w.endMin, w.endSec};
    if (start <= end)
        return start <= time && time <= end;
    return start <= time || time <= end; // past midnight
}

std::string expectedLine(const light::Hit& h) {
    char line[256];
    const int n = std::snprintf(
        line, sizeof line, "%3u    |  %2u.%2u.%4u   |   %02u:%02u.%02u,%02u   |   %5u    |    %u",
        unsigned(h.channel), unsigned(h.day), unsigned(h.month), static_cast<unsigned>(h.year),
        unsigned(h.hour), unsigned(h.minute), unsigned(h.second), unsigned(h.hundredths),
        unsigned(h.value), unsigned(h.average));
    return std::string(line, static_cast<std::size_t>(n));
}

int openScratch() {
    const int fd = ::memfd_create("fuzz_search", 0);
    require(fd >= 0);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::countInput(size);
    constexpr std::size_t kWindowBytes = 48;
    if (size < kWindowBytes)
        return 0;
    static const int fd = openScratch();

    light::SearchWindow w;
    std::int32_t* fields[] = {&w.fromDay,  &w.fromMonth, &w.fromYear,  &w.toDay,
                              &w.toMonth,  &w.toYear,    &w.startHour, &w.startMin,
                              &w.startSec, &w.endHour,   &w.endMin,    &w.endSec};
    for (std::size_t i = 0; i < 12; ++i)
        *fields[i] = windowField(data + 4 * i);
    const std::uint8_t* log = data + kWindowBytes;
    const std::size_t logSize = size - kWindowBytes;

    require(::ftruncate(fd, 0) == 0);
    require(::pwrite(fd, log, logSize, 0) == static_cast<ssize_t>(logSize));
    const light::SearchResult result = light::searchFile(fd, w);
    require(!result.failed() && !result.full);
    // The lines as the window shows them: read back through the list.
    std::vector<light::Hit> hits;
    {
        light::LineReader reader(fd, result.hits);
        for (std::uint64_t line = 0; line < result.hits.size(); ++line) {
            const auto hit = reader.hit(line);
            require(hit.has_value());
            hits.push_back(*hit);
        }
    }

    // Cut into parts of a few hundred bytes where the log lets it, the same lines.
    light::SearchLimits inParts;
    inParts.minPart = 256;
    const light::SearchResult parts = light::searchFile(fd, w, inParts);
    require(!parts.failed() && !parts.full && parts.hits.size() == hits.size());
    {
        light::LineReader reader(fd, parts.hits);
        for (std::uint64_t line = 0; line < parts.hits.size(); ++line) {
            const auto hit = reader.hit(line);
            require(hit && hit->date() == hits[line].date() && hit->time() == hits[line].time() &&
                    hit->channel == hits[line].channel && hit->value == hits[line].value &&
                    hit->average == hits[line].average);
        }
    }

    std::size_t end = 0;
    const fuzz::Trace trace = fuzz::referenceWalk(log, logSize, &end);
    std::vector<light::Hit> expected;
    bool dated = false;
    light::DateStamp date;
    for (const fuzz::TracedRecord& r : trace.records) {
        if (r.isDay) {
            dated = true;
            date = r.date;
        } else if (dated && listed(w, date, r.sample.time)) {
            expected.push_back(light::makeHit(date, r.sample));
        }
    }
    require(hits.size() == expected.size());
    for (std::size_t i = 0; i < hits.size(); ++i)
        require(hits[i].date() == expected[i].date() && hits[i].time() == expected[i].time() &&
                hits[i].channel == expected[i].channel && hits[i].value == expected[i].value &&
                hits[i].average == expected[i].average);

    std::vector<std::string> lines;
    for (const light::Hit& hit : hits) {
        char out[light::kMaxLineLength + 1];
        const std::size_t n = light::formatLine(hit, out);
        require(n <= light::kMaxLineLength);
        const std::string line(out, n);
        require(line == expectedLine(hit));
        require(light::formatLine(hit) == line);
        lines.push_back(line);
    }

    const light::SortResult sorted = light::sortLines(fd, result.hits);
    require(sorted.status == light::SortResult::Status::sorted);
    require(sorted.order.size() == (hits.size() < 2 ? 0 : hits.size()));
    std::vector<std::string> sortedLines;
    for (std::size_t row = 0; row < hits.size(); ++row)
        sortedLines.push_back(
            light::formatLine(hits[sorted.order.empty() ? row : sorted.order[row]]));
    // Lines hold no letters, so ignoring case is byte order here.
    for (std::size_t i = 1; i < sortedLines.size(); ++i)
        require(::strcasecmp(sortedLines[i - 1].c_str(), sortedLines[i].c_str()) <= 0);
    // Read and split in parts of two lines, the same lines in the same order.
    const light::SortResult sortedInParts = light::sortLines(fd, result.hits, nullptr, {}, 2);
    require(sortedInParts.status == light::SortResult::Status::sorted);
    const light::LineOrder& order = sortedInParts.order;
    for (std::size_t row = 0; row < hits.size(); ++row)
        require(light::formatLine(hits[order.empty() ? row : order[row]]) == sortedLines[row]);
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> sortedCopy = sortedLines;
    std::sort(sortedCopy.begin(), sortedCopy.end());
    require(lines == sortedCopy);
    return 0;
}
