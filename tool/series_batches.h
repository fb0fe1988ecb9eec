// Which sensors' series openmetrics writes from one walk of the log.
//
// Each series goes out whole, so a walk can stream one series as it finds
// it (when its times already rise) and must hold every other it takes on,
// 16 bytes a sample, until the walk ends. A walk takes on the next series
// as long as those it holds fit the memory for points: a log with many
// sensors, however many, is walked once when they fit, and a large one as
// many times as its points need, never once a sensor.
#pragma once

#include <cstdint>
#include <vector>

namespace light::tool {

struct SeriesBatch {
    unsigned first = 0, end = 0; // the series [first, end) of the counts
};

// The batches of series, in order, of counts[i] samples each (series of
// none left out); a series whose times rise is streamed where it comes first
// in its batch. maxHeld is the most samples a walk holds, unless one series
// alone holds more.
inline std::vector<SeriesBatch> seriesBatches(const std::vector<std::uint64_t>& counts,
                                              const std::vector<bool>& rising,
                                              std::uint64_t maxHeld) {
    std::vector<SeriesBatch> batches;
    std::uint64_t held = 0;
    for (unsigned i = 0; i < counts.size(); ++i) {
        if (counts[i] == 0)
            continue;
        const bool opens = batches.empty() || held + counts[i] > maxHeld;
        if (opens) {
            batches.push_back({i, i + 1});
            held = rising[i] ? 0 : counts[i];
        } else {
            batches.back().end = i + 1;
            held += counts[i];
        }
    }
    return batches;
}

} // namespace light::tool
