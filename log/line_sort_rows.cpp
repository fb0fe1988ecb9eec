/*
 * Reads a range of sorted rows by gathering their line numbers, sorting these with the row each
 * belongs to, and fetching the records in line order into their rows' places.
 */
#include "log/line_sort_rows.h"

#include <algorithm>
#include <cstdint>

namespace light {

SortedRowReader::SortedRowReader(int fd, const HitList& hits)
    : hits_(hits), reader_(fd, std::size_t(256) << 10) {}

const std::vector<std::optional<Hit>>&
SortedRowReader::read(const LineOrder& order, std::uint64_t first, std::uint64_t last) {
    const std::size_t n = static_cast<std::size_t>(last - first);
    lines_.resize(n);
    rowOf_.resize(n);
    std::uint32_t least = UINT32_MAX;
    for (std::size_t i = 0; i < n; ++i) {
        lines_[i] = static_cast<std::uint32_t>(order[first + i]);
        rowOf_[i] = static_cast<std::uint32_t>(i);
        least = std::min(least, lines_[i]);
    }
    // Less the least line, the sort skips the bytes all lines share. A log in
    // time order mostly needs none.
    for (std::uint32_t& line : lines_)
        line -= least;
    // When the sort is skipped, rowOf_ still maps each place to itself, so the loop below works
    // either way.
    if (!std::is_sorted(lines_.begin(), lines_.end()))
        sortPairsThrough(lines_.data(), rowOf_.data(), n, buffer_);
    rows_.assign(n, std::nullopt);
    HitList::Cursor cursor(hits_);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t line = std::uint64_t(lines_[i]) + least;
        const HitRun& run = cursor.find(line);
        rows_[rowOf_[i]] = hitOf(reader_.at(run.offsetOf(line)), run.date);
    }
    // The rows belong to the reader, and the next read() overwrites them.
    return rows_;
}

} // namespace light
