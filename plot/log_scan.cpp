#include "plot/log_scan.h"

#include "log/log_parts.h"
#include "plot/steps.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace light::plot {

namespace {

struct Part {
    explicit Part(const SearchWindow& window, int columns)
        : decimator(columns), scan(window, decimator) {}
    Decimator decimator;
    StepScan<Decimator> scan;
};

// Joins the parts' lines in order, as one scan would have gone on from one
// part into the next; last is the walk of the last part.
ChartLines joined(std::vector<std::unique_ptr<Part>>& parts, const WalkResult& last) {
    Decimator& lines = parts[0]->decimator;
    const StepScan<Decimator>& firstScan = parts[0]->scan;
    bool any = firstScan.any(), startPending = firstScan.startPending();
    Moment earliest = firstScan.earliest(), latest = firstScan.latest();
    Moment lastListed = firstScan.lastListed(), stretchEnd = firstScan.stretchEnd();
    for (std::size_t j = 1; j < parts.size(); ++j) {
        const StepScan<Decimator>& scan = parts[j]->scan;
        if (!scan.any()) {
            startPending = startPending || scan.startPending();
            continue;
        }
        const Moment first = scan.firstListed();
        const bool restart = startPending || scan.startBeforeFirst() || first < lastListed;
        const bool breaks = any && (restart || first > stretchEnd);
        lines.join(std::move(parts[j]->decimator), breaks, restart ? lastListed : stretchEnd);
        earliest = any ? std::min(earliest, scan.earliest()) : scan.earliest();
        latest = any ? std::max(latest, scan.latest()) : scan.latest();
        any = true;
        lastListed = scan.lastListed();
        stretchEnd = scan.stretchEnd();
        startPending = scan.startPending();
    }

    ChartLines result;
    result.walk = last;
    result.any = any;
    if (any) {
        for (int s = 0; s < kSensors; ++s)
            lines.end(s, lastListed);
        result.trace = lines.finish(earliest, latest);
    }
    return result;
}

// The window's ranges by the index, in parts; none where the log does not
// hold what the index says.
std::optional<ChartLines> scanIndexed(int fd, const SearchWindow& window, int columns,
                                      const IndexData& index, std::uint64_t end) {
    const std::vector<PlanRange> ranges = planWindow(index, window);
    const auto groups = groupRanges(ranges, end, threadCount(), kMinLogPart);
    std::vector<std::unique_ptr<Part>> parts;
    for (std::size_t j = 0; j < groups.size(); ++j)
        parts.push_back(std::make_unique<Part>(window, columns));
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
    return joined(parts, walks.back().last);
}

} // namespace

ChartLines scanChart(int fd, const SearchWindow& window, int columns, const LogIndex* index) {
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (index && regular) {
        const ExactReads exact(fd);
        if (std::optional<ChartLines> lines = scanIndexed(fd, window, columns, index->data(),
                                                          static_cast<std::uint64_t>(st.st_size)))
            return std::move(*lines);
    }
    const std::vector<std::uint64_t> cuts =
        regular ? cutLog(fd, static_cast<std::uint64_t>(st.st_size), kMaxThreads)
                : std::vector<std::uint64_t>{0};
    return scanChartInParts(fd, window, columns, cuts);
}

ChartLines scanChartInParts(int fd, const SearchWindow& window, int columns,
                            const std::vector<std::uint64_t>& cuts) {
    constexpr std::uint64_t kEnd = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::unique_ptr<Part>> parts;
    for (std::size_t j = 0; j < cuts.size(); ++j)
        parts.push_back(std::make_unique<Part>(window, columns));
    std::vector<WalkResult> walks(cuts.size());
    runInParts(cuts.size(), [&](std::size_t j) {
        Part& part = *parts[j];
        walks[j] = part.scan.scanRange(fd, cuts[j], j + 1 < cuts.size() ? cuts[j + 1] : kEnd);
        part.scan.flush();
    });
    if (cuts.size() > 1 && !partsJoin(cuts, walks))
        return scanChartInParts(fd, window, columns, {0});
    return joined(parts, walks.back());
}

} // namespace light::plot
