// Reading the records of sorted rows back from the log in file order.
//
// The rows of one channel and date of a log not in time order stand all over
// that day's bytes: read row by row, each row would be a read of its own.
// A run of rows is read instead in the order of its lines, forward through
// the file, and each row's hit put in its place.
#pragma once

#include "log/hit.h"
#include "log/hit_list.h"
#include "log/line_reader.h"
#include "log/line_sort.h"
#include "log/line_sort_pairs.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace light {

class SortedRowReader {
public:
    SortedRowReader(int fd, const HitList& hits);

    // The hits of rows [first, last) of order, in row order; none for a row
    // whose record can no longer be read.
    const std::vector<std::optional<Hit>>& read(const LineOrder& order, std::uint64_t first,
                                                std::uint64_t last);

private:
    const HitList& hits_;
    RecordReader reader_;
    // Of each row: its line less the least line, and row - first.
    std::vector<std::uint32_t> lines_, rowOf_;
    std::vector<std::optional<Hit>> rows_;
    SortBuffer buffer_;
};

} // namespace light
