// The order the search window sorts its lines in.
//
// Lines sort by their texts compared byte by byte, ignoring case (a line
// holds no letters, so case never matters); lines with equal texts are
// equal. The sort orders line numbers and reads the records from the log as
// it goes, never holding the lines: it takes 8 bytes a line while it runs (the
// order and one scratch array) and leaves the order, 4 bytes a line.
//
// How it reads: a line's text starts with its channel, then its date, then
// its time (log/line_sort_order.h). Lines listed from a log come in time
// order within each day, so a stable split of the lines by channel and then
// by date leaves each part in order already. The sort reads every listed
// record once, in file order, to split them and to see which dates are not
// in order; only those dates are read again, once and in file order, each
// line's time into scratch beside its place in the order. Then each channel
// of such a date is sorted by time, and lines of equal times by their
// readings, read a chunk at a time in file order. It never reads a record on
// its own. Besides its 8 bytes a line it holds about 50 bytes for each
// stretch of lines of one date, which a real log has a few of a day, its
// read and sort buffers (about 50 MiB on eight processors) and room for
// 256 K channel days not in order: a sort that would take more than
// kSortSideMemory so (a log with a day header before nearly every listed
// sample: past some 300 000 stretches) or more channel days is refused as
// one without the memory.
//
// A line whose record can no longer be read (the log was cut short since the
// search) shows empty, and sorts as the empty text: first.
#pragma once

#include "log/hit_list.h"
#include "log/line_sort_order.h"
#include "log/mapped_array.h"
#include "log/memory_budget.h"
#include "log/stop_token.h"

#include <cstdint>

namespace light {

// Rows in order: row r shows line order[r].
class LineOrder {
public:
    LineOrder() = default;
    explicit LineOrder(MappedArray<std::uint32_t> lines) : lines_(std::move(lines)) {}

    std::uint64_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    std::uint64_t operator[](std::uint64_t row) const { return lines_[row]; }
    std::size_t memoryBytes() const { return lines_.size() * sizeof(std::uint32_t); }

private:
    MappedArray<std::uint32_t> lines_;
};

struct SortResult {
    enum class Status { sorted, noMemory, stopped };
    Status status = Status::sorted;
    // Of every line when sorted; empty for fewer than two lines, whose order
    // is their own.
    LineOrder order;
};

// The most a sort holds besides its two arrays of 4 bytes a line.
inline constexpr std::uint64_t kSortSideMemory = std::uint64_t(64) << 20;

// Lines of a list that one thread reads and splits at least, where the
// list is long enough for several.
inline constexpr std::uint64_t kMinSortPart = std::uint64_t(1) << 20;

// Sorts the lines of hits, listed from the log open on fd. Takes its memory
// from budget (none: only allocations that fail say no), and ends early when
// there is not enough or the stop token asks. A long list is read and split
// in parts of at least minPart lines, each on a thread of its own (tests
// make them small).
SortResult sortLines(int fd, const HitList& hits, MemoryBudget* budget = nullptr,
                     StopToken stop = {}, std::uint64_t minPart = kMinSortPart);

} // namespace light
