// Which byte ranges of the log a window needs, by its index (log/log_index.h).
//
// A window takes every stretch whose date lies inside it (a group of short
// ones whose dates' range meets it), and of a stretch in hour order only the
// hours its time of day admits; what lies after the index's checkpoint is
// always walked. The samples of every range not taken are ones the window
// does not list, so a reader that walks the ranges in order sees every
// sample it lists, and in the order one walk sees them.
//
// Each range says what a reader needs at its first byte: a range that starts
// at a day header needs nothing (the header sets the date); one that starts
// at an hour mark or at the checkpoint is given the date of its stretch, and
// for the chart the sensors fresh since the last header and whether a start
// of the program lay in what was passed over since the range before.
//
// The index is checked where a range starts (walkRanges): the bytes there
// must be the header the index names, or at a mark a sample of that hour
// right after a record of an earlier hour or a header, and a range must end
// exactly where the index says. A reader whose walk fails a check drops what
// it found and walks the log as it did without an index.
#pragma once

#include "log/log_index.h"
#include "log/walker.h"
#include "log/window.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace light {

struct PlanRange {
    enum class Start : std::uint8_t { header, mark, checkpoint };

    std::uint64_t from = 0, to = 0; // to: kToEnd for the bytes after the checkpoint
    std::size_t stretch = 0;        // the stretch it lies in; stretches.size() after the checkpoint
    Start start = Start::header;
    // At from, unless it starts at a header:
    bool dated = false;
    DateStamp date = {};
    std::uint8_t fresh = 0;
    std::uint8_t hour = 0;     // of the mark it starts at
    bool startSkipped = false; // a start lies in the bytes passed over before from

    bool afterCheckpoint() const { return to == kToEnd; }
    static constexpr std::uint64_t kToEnd = UINT64_MAX;
};

// What a reader wants of a stretch beyond its dates and hours: whole (every
// hour, as where the samples' instants need the whole day), or not at all.
struct PlanNeeds {
    std::function<bool(const Stretch&)> whole; // none: by the window's hours
};

// The ranges of window, in file order, the last the bytes after the checkpoint.
std::vector<PlanRange> planWindow(const IndexData& index, const SearchWindow& window,
                                  const PlanNeeds& needs = {});

// The bytes the ranges cover up to end, the log's size for the last.
std::uint64_t plannedBytes(const std::vector<PlanRange>& ranges, std::uint64_t end);

// Cuts ranges into up to parts groups of about the same bytes, each
// [first, last) of the ranges, each at least minPart bytes (one group below).
std::vector<std::pair<std::size_t, std::size_t>> groupRanges(const std::vector<PlanRange>& ranges,
                                                             std::uint64_t end, unsigned parts,
                                                             std::uint64_t minPart);

// Whether the log holds at range.from what the index says it does.
bool rangeStartHolds(int fd, const IndexData& index, const PlanRange& range);

struct RangesWalk {
    bool holds = true; // every check held
    WalkResult last;   // of the last walk (after the checkpoint: the log's end)
    int error = 0;     // errno of a read that failed, or 0
    bool stopped = false;

    bool failed() const { return error != 0; }
};

// Walks ranges [first, last) of the log open on fd, up to end: ranges that
// follow each other are one walk(from, to), which returns its
// WalkResult, entered with enter(range) at the first of them (with apart,
// each range is a walk of its own).
template <class Enter, class Walk>
RangesWalk walkRanges(int fd, const IndexData& index, const std::vector<PlanRange>& ranges,
                      std::size_t first, std::size_t last, std::uint64_t end, Enter&& enter,
                      Walk&& walk, bool apart = false) {
    RangesWalk out;
    std::size_t i = first;
    while (i < last) {
        std::size_t j = i;
        while (!apart && j + 1 < last && ranges[j + 1].from == ranges[j].to)
            ++j;
        const PlanRange& range = ranges[i];
        if (!rangeStartHolds(fd, index, range)) {
            out.holds = false;
            return out;
        }
        enter(range);
        const std::uint64_t to = ranges[j].afterCheckpoint() ? end : std::min(ranges[j].to, end);
        out.last = walk(range.from, to);
        if (out.last.failed()) {
            out.error = out.last.error;
            return out;
        }
        if (out.last.stopped) {
            out.stopped = true;
            return out;
        }
        if (!ranges[j].afterCheckpoint() &&
            (out.last.completeBytes != to || out.last.fileBytes != to || to != ranges[j].to)) {
            out.holds = false;
            return out;
        }
        i = j + 1;
    }
    return out;
}

// Reads of the log open on fd go only where they are asked for, while it
// lives: the kernel reads no further ahead (8 MiB here, for a disk read in
// order) past a range a reader walks.
class ExactReads {
public:
    explicit ExactReads(int fd);
    ~ExactReads();
    ExactReads(const ExactReads&) = delete;
    ExactReads& operator=(const ExactReads&) = delete;

private:
    int fd_;
};

} // namespace light
