#include "log/log_parts.h"

#include "log/file_io.h"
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

// How the walks that enter a stretch of the log leave it: for a walk that
// enters at first + r, where it leaves (its first record start at or after
// the stretch's end) and the first day header it meets in the stretch.
struct Passages {
    std::array<std::uint64_t, kSampleSize> exit{};
    std::array<std::optional<std::uint64_t>, kSampleSize> header{};
    bool read = false; // every byte of the stretch was read
};

// A walk steps 9 bytes at a time but 7 over a byte equal to the day tag, so
// it is known by the positions of those bytes alone. Walks that stand at the
// same place from some byte on go on as one; the few kept apart each have
// their next record start.
Passages passagesOf(int fd, std::uint64_t first, std::uint64_t end) {
    constexpr std::size_t kEntries = kSampleSize;
    constexpr std::size_t kBuffer = 1 << 20;
    Passages out;
    std::array<std::uint64_t, kEntries> next{}; // of each walk kept apart
    std::array<std::size_t, kEntries> walkOf{}; // of each entry
    std::size_t walks = kEntries;
    for (std::size_t r = 0; r < kEntries; ++r)
        next[r] = first + r, walkOf[r] = r;
    // Two walks whose next starts are both behind the byte at hand and nine
    // apart, or equal, are one from here on: neither met a tag in between.
    const auto merge = [&](std::uint64_t here) {
        for (std::size_t a = 0; a < walks; ++a)
            for (std::size_t b = a + 1; b < walks;) {
                const bool same =
                    next[a] == next[b] || (next[a] <= here && next[b] <= here &&
                                           next[a] % kSampleSize == next[b] % kSampleSize);
                if (!same) {
                    ++b;
                    continue;
                }
                --walks;
                for (std::size_t& w : walkOf)
                    w = w == b ? a : w == walks ? b : w;
                next[b] = next[walks];
            }
    };
    std::vector<std::uint8_t> buffer(kBuffer);
    bool apart = true; // some walks may have become one since the last merge
    for (std::uint64_t at = first; at < end;) {
        const BytesRead got =
            readAt(fd, buffer.data(),
                   static_cast<std::size_t>(std::min<std::uint64_t>(kBuffer, end - at)), at);
        if (got.failed())
            return out;
        if (got.count == 0)
            break;
        const std::uint8_t* const data = buffer.data();
        for (const std::uint8_t* p = data;
             (p = static_cast<const std::uint8_t*>(
                  std::memchr(p, kDayTag, got.count - static_cast<std::size_t>(p - data))));
             ++p) {
            const std::uint64_t tag = at + static_cast<std::uint64_t>(p - data);
            if (apart && walks > 1) {
                merge(tag);
                apart = std::any_of(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(walks),
                                    [&](std::uint64_t n) { return n > tag; });
            }
            for (std::size_t w = 0; w < walks; ++w) {
                if (next[w] > tag || (tag - next[w]) % kSampleSize != 0)
                    continue;
                next[w] = tag + kDayHeaderSize;
                apart = true;
                for (std::size_t r = 0; r < kEntries; ++r)
                    if (walkOf[r] == w && !out.header[r])
                        out.header[r] = tag;
            }
        }
        at += got.count;
    }
    for (std::size_t r = 0; r < kEntries; ++r) {
        const std::uint64_t n = next[walkOf[r]];
        out.exit[r] = n >= end ? n : n + (end - n + kSampleSize - 1) / kSampleSize * kSampleSize;
    }
    out.read = true;
    return out;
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

void runInParts(std::size_t n, const std::function<void(std::size_t)>& task) {
    std::vector<std::exception_ptr> failed(n);
    const auto run = [&](std::size_t j) {
        try {
            task(j);
        } catch (...) {
            failed[j] = std::current_exception();
        }
    };
    std::vector<std::size_t> here;
    here.reserve(n);
    here.push_back(0);
    {
        std::vector<std::jthread> threads;
        threads.reserve(n);
        {
            const SignalsBlocked blocked; // the signals stay with the program's own threads
            for (std::size_t j = 1; j < n; ++j) {
                try {
                    threads.emplace_back(run, j);
                } catch (const std::system_error&) {
                    here.push_back(j);
                }
            }
        }
        for (const std::size_t j : here)
            run(j);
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

namespace light {

std::vector<std::uint64_t> cutOneWalk(int fd, std::uint64_t from, std::uint64_t to,
                                      unsigned maxParts, std::uint64_t minPart) {
    const std::uint64_t size = to > from ? to - from : 0;
    const auto parts = static_cast<std::size_t>(std::clamp<std::uint64_t>(
        size / std::max<std::uint64_t>(minPart, 1), 1, std::min(processorCount(), maxParts)));
    std::vector<std::uint64_t> cuts{from};
    if (parts < 2)
        return cuts;
    std::vector<Passages> stretches(parts);
    const auto bound = [&](std::size_t j) { return from + size * j / parts; };
    runInParts(parts,
               [&](std::size_t j) { stretches[j] = passagesOf(fd, bound(j), bound(j + 1)); });
    // The walk from from, stretch by stretch.
    std::uint64_t at = from;
    for (std::size_t j = 0; j < parts; ++j) {
        const Passages& p = stretches[j];
        const std::uint64_t r = at - bound(j);
        if (!p.read || r >= kSampleSize)
            break;
        if (j > 0 && p.header[r])
            cuts.push_back(*p.header[r]);
        at = p.exit[r];
    }
    return cuts;
}

namespace parts_detail {

std::uint64_t cuttable(int fd, std::uint64_t end) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return std::min(end, static_cast<std::uint64_t>(st.st_size));
}

} // namespace parts_detail

} // namespace light
