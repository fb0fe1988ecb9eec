#include "plot/log_scan.h"

#include "plot/steps.h"

#include <algorithm>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace light::plot {

namespace {

constexpr std::uint64_t kMinPart = std::uint64_t{32} << 20;
constexpr unsigned kMaxParts = 16;

// The size of the record at p if it looks like one the recorder writes, or 0.
std::size_t plausibleRecord(const std::uint8_t* p, std::size_t left) {
    if (left >= kDayHeaderSize && p[0] == kDayTag)
        return p[5] >= 1 && p[5] <= 31 && p[6] >= 1 && p[6] <= 12 ? kDayHeaderSize : 0;
    if (left >= kSampleSize && p[0] < 4)
        return p[1] < 60 && p[2] < 24 && p[3] < 100 && p[4] < 60 ? kSampleSize : 0;
    return 0;
}

// The offset of a day header at or after from and before before, found on a
// run of 64 records that all look right.
std::optional<std::uint64_t> findDayHeader(int fd, std::uint64_t from, std::uint64_t before) {
    constexpr std::size_t kBuffer = 256 << 10;
    constexpr int kRun = 64;
    std::vector<std::uint8_t> buffer(kBuffer);
    std::uint64_t start = from; // the file offset of buffer[0]
    std::size_t have = 0;
    const auto fill = [&](std::uint64_t at) {
        start = at;
        const ssize_t got = ::pread(fd, buffer.data(), kBuffer, static_cast<off_t>(at));
        have = got > 0 ? static_cast<std::size_t>(got) : 0;
    };
    fill(from);
    std::optional<std::size_t> aligned;
    for (std::size_t phase = 0; phase < kSampleSize && !aligned; ++phase) {
        std::size_t pos = phase;
        int good = 0;
        while (good < kRun) {
            const std::size_t size = plausibleRecord(&buffer[pos], pos < have ? have - pos : 0);
            if (size == 0)
                break;
            pos += size, ++good;
        }
        if (good == kRun)
            aligned = phase;
    }
    if (!aligned)
        return std::nullopt;
    std::uint64_t at = from + *aligned;
    while (at < before) {
        std::size_t pos = static_cast<std::size_t>(at - start);
        if (pos + kSampleSize > have) {
            fill(at);
            if (have < kDayHeaderSize)
                return std::nullopt;
            pos = 0;
        }
        if (buffer[pos] == kDayTag)
            return at;
        at += kSampleSize;
    }
    return std::nullopt;
}

struct Part {
    explicit Part(const SearchWindow& window, int columns)
        : decimator(columns), scan(window, decimator) {}
    Decimator decimator;
    StepScan<Decimator> scan;
    WalkResult walk;
};

} // namespace

std::vector<std::uint64_t> chooseCuts(int fd, std::uint64_t minPart) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0)
        return {0};
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto parts = static_cast<unsigned>(std::clamp<std::uint64_t>(
        size / std::max<std::uint64_t>(minPart, 1), 1, std::min(cores, kMaxParts)));
    std::vector<std::future<std::optional<std::uint64_t>>> found;
    for (unsigned j = 1; j < parts; ++j)
        found.push_back(std::async(std::launch::async, findDayHeader, fd, size * j / parts,
                                   size * (j + 1) / parts));
    std::vector<std::uint64_t> cuts{0};
    for (auto& f : found) {
        const std::optional<std::uint64_t> cut = f.get();
        if (cut && *cut > cuts.back())
            cuts.push_back(*cut);
    }
    return cuts;
}

ChartLines scanChart(int fd, const SearchWindow& window, int columns) {
    return scanChartInParts(fd, window, columns, chooseCuts(fd, kMinPart));
}

ChartLines scanChartInParts(int fd, const SearchWindow& window, int columns,
                            const std::vector<std::uint64_t>& cuts) {
    constexpr std::uint64_t kEnd = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::unique_ptr<Part>> parts;
    for (std::size_t j = 0; j < cuts.size(); ++j)
        parts.push_back(std::make_unique<Part>(window, columns));
    const auto scan = [&](std::size_t j) {
        Part& part = *parts[j];
        part.walk = part.scan.scanRange(fd, cuts[j], j + 1 < cuts.size() ? cuts[j + 1] : kEnd);
        part.scan.flush();
    };
    {
        std::vector<std::jthread> threads;
        for (std::size_t j = 1; j < cuts.size(); ++j)
            threads.emplace_back(scan, j);
        scan(0);
    }
    for (std::size_t j = 0; j + 1 < cuts.size(); ++j) {
        const WalkResult& walk = parts[j]->walk;
        if (walk.readError || walk.fileBytes != cuts[j + 1] || walk.completeBytes != cuts[j + 1])
            return scanChartInParts(fd, window, columns, {0}); // a cut off a record's start
    }

    // Join the parts in order, as one scan would have gone on from one part
    // into the next.
    Decimator& lines = parts[0]->decimator;
    const StepScan<Decimator>& firstScan = parts[0]->scan;
    bool any = firstScan.any(), startPending = firstScan.startPending();
    Moment earliest = firstScan.earliest(), latest = firstScan.latest();
    Moment last = firstScan.lastListed(), stretchEnd = firstScan.stretchEnd();
    for (std::size_t j = 1; j < parts.size(); ++j) {
        const StepScan<Decimator>& scan = parts[j]->scan;
        if (!scan.any()) {
            startPending = startPending || scan.startPending();
            continue;
        }
        const Moment first = scan.firstListed();
        const bool restart = startPending || scan.startBeforeFirst() || first < last;
        const bool breaks = any && (restart || first > stretchEnd);
        lines.join(std::move(parts[j]->decimator), breaks, restart ? last : stretchEnd);
        earliest = any ? std::min(earliest, scan.earliest()) : scan.earliest();
        latest = any ? std::max(latest, scan.latest()) : scan.latest();
        any = true;
        last = scan.lastListed();
        stretchEnd = scan.stretchEnd();
        startPending = scan.startPending();
    }

    ChartLines result;
    result.walk = parts.back()->walk;
    result.any = any;
    if (any) {
        for (int s = 0; s < kSensors; ++s)
            lines.end(s, last);
        result.trace = lines.finish(earliest, latest);
    }
    return result;
}

} // namespace light::plot
