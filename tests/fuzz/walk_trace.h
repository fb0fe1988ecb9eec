// What a walk of the light log saw, record by record, for the fuzzers to compare.
#pragma once

#include "log/record.h"
#include "log/walker.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

struct TracedRecord {
    std::size_t offset = 0;
    bool isDay = false;
    light::DateStamp date;
    light::Sample sample;

    friend bool operator==(const TracedRecord&, const TracedRecord&) = default;
};

// A visitor that keeps every record with the offset where it starts.
struct Trace {
    std::vector<TracedRecord> records;
    std::size_t next = 0;

    void day(const light::DateStamp& date) {
        records.push_back({next, true, date, {}});
        next += light::kDayHeaderSize;
    }
    void sample(const light::Sample& sample) {
        records.push_back({next, false, {}, sample});
        next += light::kSampleSize;
    }
};

// The walk written out plainly from the file layout, one byte at a time,
// as the yardstick for the walker's faster loop.
inline Trace referenceWalk(const std::uint8_t* data, std::size_t size, std::size_t* end) {
    Trace trace;
    std::size_t pos = 0;
    while (pos < size) {
        const std::uint8_t tag = data[pos];
        const std::size_t length = tag == 100 ? 7 : 9;
        if (size - pos < length)
            break;
        const std::uint8_t* b = data + pos + 1;
        TracedRecord r;
        r.offset = pos;
        if (tag == 100) {
            r.isDay = true;
            r.date.year =
                static_cast<std::int32_t>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                                          std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24);
            r.date.day = b[4];
            r.date.month = b[5];
        } else {
            r.sample.channel = tag;
            r.sample.time.minute = b[0];
            r.sample.time.hour = b[1];
            r.sample.time.hundredths = b[2];
            r.sample.time.second = b[3];
            r.sample.average = static_cast<std::uint16_t>(b[4] | b[5] << 8);
            r.sample.value = static_cast<std::uint16_t>(b[6] | b[7] << 8);
        }
        trace.records.push_back(r);
        pos += length;
    }
    *end = pos;
    return trace;
}

} // namespace fuzz
