// Realistic light logs for the benchmarks.
//
// The log is what the monitor would have written over months: runs of the
// program separated by pauses, each run starting with a day header and fresh
// averages, a day header at every midnight, and four sensors sampled 4×/s.
// Each sensor follows daylight (a higher reading is darker) with noise whose
// strength changes now and then, from calm to a flickering lamp; the
// recorder's dead band decides what is written, so a noisy hour writes up to
// 16 records a second and a calm one almost none. Values and averages hold
// the byte 100 wherever the readings happen to lead them.
#pragma once

#include "log/stamps.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace bench {

struct GeneratorOptions {
    std::uint64_t maxBytes = 0;   // stop at the last whole record within this size (0: no limit)
    std::uint64_t maxSamples = 0; // stop after this many samples (0: no limit)
    light::DateStamp from{.year = 2015, .day = 1, .month = 1};
    std::uint64_t seed = 1;
    // Each day's samples (those between two day headers) in random order, as
    // a clock set back and forth or two logs merged leave them.
    bool shuffleDays = false;
};

struct GeneratorStats {
    std::uint64_t bytes = 0, samples = 0, dayHeaders = 0;
    std::uint64_t bytesOf100 = 0; // bytes of average and value fields that are 100
    light::DateStamp lastDate;
};

// Produces the log in large pieces, each handed to sink in file order.
using LogSink = std::function<void(const std::uint8_t* data, std::size_t size)>;
GeneratorStats generateLog(const GeneratorOptions& options, const LogSink& sink);

// The whole log in memory.
std::vector<std::uint8_t> generateLogBytes(const GeneratorOptions& options,
                                           GeneratorStats* stats = nullptr);

} // namespace bench
