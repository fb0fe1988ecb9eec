#include "log/log_parts.h"

#include "log/file_io.h"
#include "log/passages.h"
#include "log/record.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace light {

namespace {

// The size of the record at p if it looks like one the recorder writes, or 0.
std::size_t plausibleRecord(const std::uint8_t* p, std::size_t left) {
    // The four year bytes may hold anything; only day and month are checked. With left at 0 no
    // byte is read.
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
        have = readAt(fd, buffer.data(), kBuffer, at).count;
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

} // namespace

std::vector<std::uint64_t> cutLog(int fd, std::uint64_t size, unsigned maxParts,
                                  std::uint64_t minPart) {
    return cutLogRange(fd, 0, size, maxParts, minPart);
}

std::vector<std::uint64_t> cutLogRange(int fd, std::uint64_t from, std::uint64_t to,
                                       unsigned maxParts, std::uint64_t minPart) {
    const std::uint64_t size = to > from ? to - from : 0;
    const auto parts = static_cast<std::size_t>(std::clamp<std::uint64_t>(
        size / std::max<std::uint64_t>(minPart, 1), 1, std::min(processorCount(), maxParts)));
    std::vector<std::optional<std::uint64_t>> found(parts);
    if (parts > 1)
        runInParts(parts - 1, [&](std::size_t j) {
            found[j + 1] =
                findDayHeader(fd, from + size * (j + 1) / parts, from + size * (j + 2) / parts);
        });
    std::vector<std::uint64_t> cuts{from};
    for (const auto& cut : found)
        if (cut && *cut > cuts.back())
            cuts.push_back(*cut);
    return cuts;
}

namespace {

using Run = std::function<void(std::size_t)>;

// The threads runRange() started for a range, and the ranges whose thread
// could not be started, which run on the thread that would have started it.
struct Halves {
    std::vector<std::jthread> started;
    std::vector<std::pair<std::size_t, std::size_t>> here;
    void runHere(const Run& run) const {
        for (const auto& [first, end] : here) {
            for (std::size_t j = first; j < end; ++j)
                run(j);
        }
    }
};

void runRange(std::size_t from, std::size_t to, const Run& run);

// Starts the upper half of [from, to) on a thread of its own, then the upper
// half of what is left, and so on down to from alone. Starting a thread took
// about 0.4 ms here, so that one thread starting fourteen had the last begin
// 6 ms after the first; started in halves, they all begin within four starts.
void startHalves(std::size_t from, std::size_t to, const Run& run, Halves& halves) {
    while (to - from > 1) {
        const std::size_t half = from + (to - from) / 2;
        try {
            halves.started.emplace_back([half, to, &run] { runRange(half, to, run); });
        } catch (const std::system_error&) {
            halves.here.emplace_back(half, to);
        }
        to = half;
    }
}

// Runs the parts [from, to): from here, the others on the threads it starts.
void runRange(std::size_t from, std::size_t to, const Run& run) {
    Halves halves;
    startHalves(from, to, run, halves);
    run(from);
    halves.runHere(run);
}

} // namespace

void runInParts(std::size_t n, const std::function<void(std::size_t)>& task) {
    std::vector<std::exception_ptr> failed(n);
    const Run run = [&](std::size_t j) {
        try {
            task(j);
        } catch (...) {
            failed[j] = std::current_exception();
        }
    };
    if (n > 0) {
        Halves halves;
        {
            // The signals stay with the program's own threads: those started
            // here, and those they start, take none.
            const SignalsBlocked blocked;
            startHalves(0, n, run, halves);
        }
        run(0);
        halves.runHere(run);
    }
    for (const std::exception_ptr& e : failed)
        if (e)
            std::rethrow_exception(e);
}

bool partsJoin(const std::vector<std::uint64_t>& cuts, const std::vector<WalkResult>& walks) {
    for (std::size_t j = 0; j < walks.size(); ++j) {
        const WalkResult& walk = walks[j];
        if (walk.failed() || walk.stopped)
            return false;
        if (j + 1 < walks.size() &&
            (walk.completeBytes != cuts[j + 1] || walk.fileBytes != cuts[j + 1]))
            return false;
    }
    return true;
}

} // namespace light

namespace light::parts_detail {

std::uint64_t cuttable(int fd, std::uint64_t end) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return std::min(end, static_cast<std::uint64_t>(st.st_size));
}

std::optional<Reentry> reenter(int fd, std::uint64_t from, const std::vector<std::uint64_t>& cuts,
                               std::size_t k, std::uint64_t end, std::vector<Passages>& passages) {
    std::uint8_t tag = 0;
    if (!readWholeAt(fd, &tag, 1, from))
        return std::nullopt;
    const std::uint64_t last = cuttable(fd, end);
    const auto stretchEnd = [&](std::size_t m) {
        return m + 1 < cuts.size() ? cuts[m + 1] : std::max(last, cuts[m]);
    };
    // The passages the walks of the parts could not tell, read at once.
    std::vector<std::size_t> unknown;
    for (std::size_t m = k; m < cuts.size(); ++m)
        if (!passages[m].known)
            unknown.push_back(m);
    if (!unknown.empty())
        runInParts(unknown.size(), [&](std::size_t i) {
            const std::size_t m = unknown[i];
            passages[m] = passagesOf(fd, cuts[m], stretchEnd(m));
        });
    Reentry out;
    out.cuts.push_back(from);
    std::uint64_t at = from + recordSize(tag); // past the record the cut split
    for (std::size_t m = k; m < cuts.size(); ++m) {
        if (at == cuts[m]) {
            out.meets = m;
            return out;
        }
        if (at < cuts[m] || at - cuts[m] >= kSampleSize || !passages[m].known)
            return std::nullopt;
        const std::size_t r = static_cast<std::size_t>(at - cuts[m]);
        if (const std::optional<std::uint64_t> header = passages[m].header[r])
            if (*header > out.cuts.back())
                out.cuts.push_back(*header);
        at = passages[m].exit[r];
    }
    out.meets = cuts.size();
    return out;
}

} // namespace light::parts_detail
