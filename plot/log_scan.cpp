#include "plot/log_scan.h"

#include "log/log_parts.h"
#include "log/record_at.h"
#include "plot/disordered_days.h"
#include "plot/steps.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace light::plot {

namespace {

struct Part {
    explicit Part(const SearchWindow& window, int columns, const ChartSpan& span, int shift)
        : decimator(columns, shift), scan(window, decimator, span.start) {}
    Decimator decimator;
    StepScan<Decimator> scan;
};

// Where the lines drawn so far end: what the next part's lines join.
struct Seam {
    bool any = false, startPending = false;
    Moment earliest = 0, latest = 0, lastListed = 0, periodEnd = 0;
    bool goesOn = false; // the log goes on past the window after the last listed sample

    static Seam of(const StepScan<Decimator>& scan) {
        return Seam{scan.any(),        scan.startPending(), scan.earliest(),        scan.latest(),
                    scan.lastListed(), scan.periodEnd(),    scan.goesOnPastWindow()};
    }
};

// The day of the header at offset, if one is there.
std::optional<std::int64_t> dayAt(int fd, std::uint64_t offset) {
    const std::optional<DateStamp> date = dayHeaderAt(fd, offset);
    return date ? std::optional<std::int64_t>(dayNumber(*date)) : std::nullopt;
}

// The buckets the whole chart needs at the least, so that every part draws
// at its grain: from the window's ends where given, else from the days
// between the headers the first and the last part begin at. A guess where
// the log's dates go back, which joined() checks against the moments drawn.
int guessedShift(int columns, const ChartSpan& span, std::optional<std::int64_t> firstDay,
                 std::optional<std::int64_t> lastDay) {
    const Moment first = span.start != kOpenEnd ? span.start
                         : firstDay             ? (*firstDay + 1) * kDay
                                                : kOpenEnd;
    const Moment last = span.end != kOpenEnd ? span.end : lastDay ? *lastDay * kDay : kOpenEnd;
    if (first == kOpenEnd || last == kOpenEnd || last <= first)
        return 0;
    return Decimator::shiftSpanning(columns, first, last);
}

// Joins the parts' lines in order, as one scan would have gone on from one
// part into the next, after the levels carried into the window where there
// are any; last is the walk of the last part. None where the parts drew
// at a grain coarser than the chart's (shift: theirs).
std::optional<ChartLines> joined(std::vector<std::unique_ptr<Part>>& parts, const WalkResult& last,
                                 const SearchWindow& window, int columns, const ChartSpan& span,
                                 int shift) {
    std::optional<Decimator> carried;
    Seam seam;
    std::size_t next = 1;
    if (span.start != kOpenEnd &&
        std::any_of(span.carried.begin(), span.carried.end(), [](int r) { return r >= 0; })) {
        // The levels held at the window's first moment, as a part of their own.
        carried.emplace(columns, shift);
        for (int s = 0; s < kSensors; ++s) {
            if (span.carried[static_cast<std::size_t>(s)] >= 0)
                carried->level(s, span.start, span.carried[static_cast<std::size_t>(s)]);
        }
        seam = Seam{true,       false,      span.start,
                    span.start, span.start, TimeWindow(window).periodEnd(span.start),
                    false};
        next = 0;
    } else {
        seam = Seam::of(parts[0]->scan);
    }
    Decimator& lines = carried ? *carried : parts[0]->decimator;
    bool listed = !carried && seam.any; // a sample of the log itself
    for (std::size_t j = next; j < parts.size(); ++j) {
        const StepScan<Decimator>& scan = parts[j]->scan;
        if (!scan.any()) {
            seam.startPending = seam.startPending || scan.startPending();
            seam.goesOn = seam.goesOn || scan.goesOnPastWindow();
            continue;
        }
        const Moment first = scan.firstListed();
        const bool restart =
            seam.startPending || scan.startBeforeFirst() || first < seam.lastListed;
        const bool breaks = seam.any && (restart || first > seam.periodEnd);
        lines.join(std::move(parts[j]->decimator), breaks,
                   restart ? seam.lastListed : seam.periodEnd);
        const Seam after = Seam::of(scan);
        seam.earliest = seam.any ? std::min(seam.earliest, after.earliest) : after.earliest;
        seam.latest = seam.any ? std::max(seam.latest, after.latest) : after.latest;
        seam.any = listed = true;
        seam.lastListed = after.lastListed;
        seam.periodEnd = after.periodEnd;
        seam.startPending = after.startPending;
        seam.goesOn = after.goesOn;
    }

    ChartLines result;
    result.walk = last;
    result.any = listed;
    if (listed) {
        // Where the log goes on past the window with no start between, the
        // levels held at its last sample held on to the window's end (or to
        // where the time of day leaves it).
        Moment endAt = seam.lastListed;
        if (span.end != kOpenEnd && seam.goesOn && !seam.startPending)
            endAt = std::max(endAt, std::min(span.end, seam.periodEnd));
        for (int s = 0; s < kSensors; ++s)
            lines.end(s, endAt);
        result.first = span.start != kOpenEnd ? span.start : seam.earliest;
        result.last = span.end != kOpenEnd ? span.end : seam.latest;
        if (shift > Decimator::shiftSpanning(columns, result.first, result.last))
            return std::nullopt;
        result.trace = lines.finish(result.first, result.last);
    }
    return result;
}

// The window's ranges by the index, in parts; none where the log does not
// hold what the index says.
std::optional<ChartLines> scanIndexed(int fd, const SearchWindow& window, int columns,
                                      const IndexData& index, std::uint64_t end,
                                      const ChartSpan& span, bool guess = true) {
    const std::vector<PlanRange> ranges = planWindow(index, window);
    const auto groups = groupRanges(ranges, end, computeThreadCount(), kMinLogPart);
    const auto dayOf = [&](const PlanRange& range) -> std::optional<std::int64_t> {
        if (range.dated)
            return dayNumber(range.date);
        return range.start == PlanRange::Start::header ? dayAt(fd, range.from) : std::nullopt;
    };
    const int shift = !guess || groups.size() < 2
                          ? 0
                          : guessedShift(columns, span, dayOf(ranges[groups[0].first]),
                                         dayOf(ranges[groups.back().first]));
    std::vector<std::unique_ptr<Part>> parts;
    for (std::size_t j = 0; j < groups.size(); ++j)
        parts.push_back(std::make_unique<Part>(window, columns, span, shift));
    std::vector<RangesWalk> walks(groups.size());
    runInParts(groups.size(), [&](std::size_t j) {
        StepScan<Decimator>& scan = parts[j]->scan;
        walks[j] = walkRanges(
            fd, index, ranges, groups[j].first, groups[j].second, end,
            [&](const PlanRange& range) { scan.enter(range); },
            [&](std::uint64_t from, std::uint64_t to) { return scan.scanRange(fd, from, to); });
        scan.flush();
    });
    for (const RangesWalk& walk : walks) {
        if (!walk.holds)
            return std::nullopt;
        if (walk.failed()) {
            ChartLines failed;
            failed.walk = walk.last;
            return failed;
        }
    }
    if (std::optional<ChartLines> lines =
            joined(parts, walks.back().last, window, columns, span, shift))
        return lines;
    return scanIndexed(fd, window, columns, index, end, span, false);
}

// The parts drawn at buckets of 2^shift at the least; none where that grain
// is coarser than the chart's.
std::optional<ChartLines> scanInParts(int fd, const SearchWindow& window, int columns,
                                      const std::vector<std::uint64_t>& cuts, const ChartSpan& span,
                                      int shift) {
    constexpr std::uint64_t kEnd = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::unique_ptr<Part>> parts;
    for (std::size_t j = 0; j < cuts.size(); ++j)
        parts.push_back(std::make_unique<Part>(window, columns, span, shift));
    if (cuts.size() == 1) {
        const WalkResult walk = parts[0]->scan.scanRange(fd, cuts[0], kEnd);
        parts[0]->scan.flush();
        return joined(parts, walk, window, columns, span, shift);
    }
    // Where a stray byte shifted the records, the part before it scans on.
    const std::optional<JoinedParts> join = walkJoined(
        fd, cuts, kEnd,
        [&](std::size_t j, std::uint64_t from, std::uint64_t to) {
            const WalkResult walk = parts[j]->scan.scanRange(fd, from, to);
            parts[j]->scan.flush();
            return walk;
        },
        [&](std::uint64_t) {
            parts.push_back(std::make_unique<Part>(window, columns, span, shift));
            return parts.size() - 1;
        });
    if (!join)
        return scanInParts(fd, window, columns, {0}, span, shift);
    std::vector<std::unique_ptr<Part>> kept;
    for (const std::size_t j : join->kept)
        kept.push_back(std::move(parts[j]));
    return joined(kept, join->last, window, columns, span, shift);
}

} // namespace

ChartLines scanChart(int fd, const SearchWindow& window, int columns, const LogIndex* index,
                     const ChartSpan& span) {
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (index && regular) {
        const ExactReads exact(fd);
        if (std::optional<ChartLines> lines = scanIndexed(
                fd, window, columns, index->data(), static_cast<std::uint64_t>(st.st_size), span))
            return std::move(*lines);
    }
    const std::vector<std::uint64_t> cuts =
        regular ? cutLog(fd, static_cast<std::uint64_t>(st.st_size), computeThreadCount())
                : std::vector<std::uint64_t>{0};
    return scanChartInParts(fd, window, columns, cuts, span);
}

ChartLines scanChartInParts(int fd, const SearchWindow& window, int columns,
                            const std::vector<std::uint64_t>& cuts, const ChartSpan& span) {
    const int shift = cuts.size() < 2
                          ? 0
                          : guessedShift(columns, span, dayAt(fd, cuts[0]), dayAt(fd, cuts.back()));
    if (std::optional<ChartLines> lines = scanInParts(fd, window, columns, cuts, span, shift))
        return std::move(*lines);
    return *scanInParts(fd, window, columns, cuts, span, 0);
}

} // namespace light::plot
