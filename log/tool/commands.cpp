#include "log/tool/commands.h"

#include "log/reading.h"
#include "log/walker.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace havakko_log {

namespace {

constexpr int kReadFailed = 2;

int readFailed(const Options& options, int error) {
    std::fprintf(stderr, "havakko-log: cannot read %s: %s\n", quoted(options.file).c_str(),
                 std::strerror(error));
    return kReadFailed;
}

void putLine(Output& out, const light::Hit& hit) {
    char* p = out.reserve(light::kMaxLineLength + 1);
    const std::size_t length = light::formatLine(hit, p);
    p[length] = '\n';
    out.commit(length + 1);
}

// Writes v in decimal with at least width digits, zero-filled.
char* putDigits(char* p, std::uint64_t v, unsigned width) {
    char digits[20];
    unsigned length = 0;
    do {
        digits[length++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (unsigned i = length; i < width; ++i)
        *p++ = '0';
    while (length > 0)
        *p++ = digits[--length];
    return p;
}

// date,time,sensor,value,average,percent
void putCsvRow(Output& out, const light::Hit& hit) {
    char* const start = out.reserve(96);
    char* p = start;
    if (hit.year < 0)
        *p++ = '-';
    p = putDigits(p, hit.year < 0 ? -std::int64_t(hit.year) : hit.year, 4);
    *p++ = '-';
    p = putDigits(p, hit.month, 2);
    *p++ = '-';
    p = putDigits(p, hit.day, 2);
    *p++ = ',';
    p = putDigits(p, hit.hour, 2);
    *p++ = ':';
    p = putDigits(p, hit.minute, 2);
    *p++ = ':';
    p = putDigits(p, hit.second, 2);
    *p++ = '.';
    p = putDigits(p, hit.hundredths, 2);
    *p++ = ',';
    p = putDigits(p, hit.channel + 1u, 1);
    *p++ = ',';
    p = putDigits(p, hit.value, 1);
    *p++ = ',';
    p = putDigits(p, hit.average, 1);
    *p++ = ',';
    p = putDigits(p, light::percentOf(hit.value), 1);
    *p++ = '\n';
    out.commit(static_cast<std::size_t>(p - start));
}

// Lists the window's hits through put, in the log's order or sorted.
template <class Put> int listHits(const Options& options, int fd, Output& out, Put put) {
    if (options.sort) {
        light::SearchResult result = light::searchFile(fd, options.window);
        if (result.readError)
            return readFailed(options, result.error);
        light::sortByLineText(result.hits);
        for (const light::Hit& hit : result.hits)
            put(out, hit);
    } else {
        const light::WalkResult walk = light::walkWindow(
            fd, options.window, [&out, &put](const light::Hit& hit) { put(out, hit); });
        if (walk.readError)
            return readFailed(options, walk.error);
    }
    out.flush();
    return 0;
}

std::string dateText(const light::DateStamp& d) {
    return std::to_string(d.day) + "." + std::to_string(d.month) + "." + std::to_string(d.year);
}

struct Counts {
    std::uint64_t days = 0, sampleCount = 0, undated = 0;
    light::DateStamp first, last;

    void day(const light::DateStamp& date) {
        if (days++ == 0)
            first = date;
        last = date;
    }
    void sample(const light::Sample&) { count(1); }
    void samples(const light::SampleRun& run) { count(run.size()); }
    void count(std::uint64_t n) {
        sampleCount += n;
        if (days == 0)
            undated += n;
    }
};

} // namespace

int runList(const Options& options, int fd, Output& out) {
    return listHits(options, fd, out, putLine);
}

int runCsv(const Options& options, int fd, Output& out) {
    out.put("date,time,sensor,value,average,percent\n");
    return listHits(options, fd, out, putCsvRow);
}

int runCheck(const Options& options, int fd, Output& out) {
    Counts counts;
    const light::WalkResult walk = light::walkFile(fd, counts);
    if (walk.readError)
        return readFailed(options, walk.error);
    out.put("day headers: " + std::to_string(counts.days) + "\n");
    out.put("samples: " + std::to_string(counts.sampleCount) + "\n");
    out.put("samples before the first day header: " + std::to_string(counts.undated) + "\n");
    out.put("first date: " + (counts.days ? dateText(counts.first) : "none") + "\n");
    out.put("last date: " + (counts.days ? dateText(counts.last) : "none") + "\n");
    if (walk.torn())
        out.put("end: incomplete record at offset " + std::to_string(walk.completeBytes) + "\n");
    else
        out.put("end: whole\n");
    out.flush();
    return walk.torn() ? 1 : 0;
}

} // namespace havakko_log
