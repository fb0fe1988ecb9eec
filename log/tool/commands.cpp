/*
 * Runs the commands that read a log: two list the search window's hits, as text or CSV, and one
 * summarises the whole file. The listings share one template that differs only in the row type.
 * Unsorted hits are turned into rows while the log is walked; sorted ones are first collected,
 * ordered, then read again line by line. Status 2 means a read failure or too little memory, and 1
 * a log whose last record is incomplete.
 */
#include "log/tool/commands.h"

#include "log/line_reader.h"
#include "log/line_sort.h"
#include "log/reading.h"
#include "log/result_line.h"
#include "log/search.h"
#include "log/tool/csv_row.h"
#include "log/tool/parallel_rows.h"
#include "log/tool/translation.h"
#include "log/walker.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace havakko_log {

int readFailed(const Options& options, int error) {
    complain(_("cannot read %s: %s"), quoted(options.file).c_str(), std::strerror(error));
    return 2;
}

namespace {

// The rows of list: the search window's lines. Rows (LineRows, CsvRows) make
// a row at p, which has Rows::kRoom bytes, and return its end.
struct LineRows {
    // One byte beyond the longest line, for the newline that put() appends.
    static constexpr std::size_t kRoom = light::kMaxLineLength + 1;
    light::ResultLines lines;

    char* put(char* p, const light::Hit& hit) {
        const std::size_t length = lines.format(hit, p);
        p[length] = '\n';
        return p + length + 1;
    }
    void merge(const LineRows&) {}
};

// Lists the window's hits as rows, in the log's order or sorted.
template <class Rows> int listHits(const Options& options, int fd, Output& out, Rows& rows) {
    // Reserves room for the longest row, then commits just the bytes the row took.
    const auto put = [&rows](Output& o, const light::Hit& hit) {
        char* const p = o.reserve(Rows::kRoom);
        o.commit(static_cast<std::size_t>(rows.put(p, hit) - p));
    };
    if (options.sort) {
        light::MemoryBudget budget;
        light::SearchLimits limits;
        limits.budget = &budget;
        const light::SearchResult result = light::searchFile(fd, options.window, limits);
        if (result.readError)
            return readFailed(options, result.error);
        const light::SortResult sorted = light::sortLines(fd, result.hits, &budget);
        // Tested before the first row goes out, so a search that ran full ends in the message and
        // not in a partial listing.
        if (result.full || sorted.status != light::SortResult::Status::sorted) {
            complain("%s", _("not enough memory to sort the lines"));
            return 2;
        }
        // Lines of one channel and date stand in file order: block reads.
        light::LineReader lines(fd, result.hits, std::size_t(64) << 10);
        for (std::uint64_t row = 0; row < result.hits.size(); ++row) {
            // A record the log no longer holds (cut short meanwhile) is left out.
            if (const auto hit = lines.hit(sorted.order.empty() ? row : sorted.order[row]))
                put(out, *hit);
        }
    } else {
        ParallelRows<Rows> parallel(out, rows, ParallelRows<Rows>::workers());
        const light::WalkResult walk = light::walkWindow(fd, options.window, parallel);
        // Stands before the error test so that it also runs after a failed walk: runCsv reads the
        // tally in rows whatever the status.
        parallel.finish();
        if (walk.readError)
            return readFailed(options, walk.error);
    }
    out.flush();
    return 0;
}

std::string dateText(const light::DateStamp& d) {
    return std::to_string(d.day) + "." + std::to_string(d.month) + "." + std::to_string(d.year);
}

// A visitor for walkFile. samples() takes a run by its length without decoding it; sample() is
// still needed where day tag bytes crowd and the walk goes record by record.
struct Counts {
    std::uint64_t days = 0, sampleCount = 0, undated = 0;
    light::DateStamp first, last;

    void day(const light::DateStamp& date) {
        if (days++ == 0)
            first = date;
        // The last header in file order, which need not be the latest date.
        last = date;
    }
    void sample(const light::Sample&) { count(1); }
    void samples(const light::SampleRun& run) { count(run.size()); }
    void count(std::uint64_t n) {
        sampleCount += n;
        // Three samples, a header and five more samples give sampleCount 8 and undated 3.
        if (days == 0)
            undated += n;
    }
};

} // namespace

int runList(const Options& options, int fd, Output& out) {
    LineRows rows;
    return listHits(options, fd, out, rows);
}

int runCsv(const Options& options, int fd, Output& out) {
    out.put(kCsvHeader);
    CsvRows rows;
    const int status = listHits(options, fd, out, rows);
    // Read only after listHits has finished the rows; the notice leaves the status as it is.
    if (const std::uint64_t count = rows.emptyFields(); count > 0)
        complain(ngettext("%llu date or time that is no real date or time was written as an "
                          "empty field",
                          "%llu dates or times that are no real date or time were written as "
                          "empty fields",
                          count),
                 static_cast<unsigned long long>(count));
    return status;
}

int runCheck(const Options& options, int fd, Output& out) {
    Counts counts;
    const light::WalkResult walk = light::walkFile(fd, counts);
    if (walk.readError)
        return readFailed(options, walk.error);
    // A report for a person, in the user's language; scripts read the status.
    const auto count = [](std::uint64_t n) { return static_cast<unsigned long long>(n); };
    // TRANSLATORS: the first or last date of a log without day headers.
    const std::string none = _("none");
    out.put(message(_("day headers: %llu\n"), count(counts.days)));
    out.put(message(_("samples: %llu\n"), count(counts.sampleCount)));
    out.put(message(_("samples before the first day header: %llu\n"), count(counts.undated)));
    out.put(message(_("first date: %s\n"), (counts.days ? dateText(counts.first) : none).c_str()));
    out.put(message(_("last date: %s\n"), (counts.days ? dateText(counts.last) : none).c_str()));
    // A header takes 7 bytes and a sample 9, so a 20-byte log holding one of each reports offset
    // 16 and returns 1. An empty log counts as whole.
    if (walk.torn())
        out.put(message(_("end: incomplete record at offset %llu\n"), count(walk.completeBytes)));
    else
        out.put(_("end: whole\n"));
    out.flush();
    return walk.torn() ? 1 : 0;
}

} // namespace havakko_log
