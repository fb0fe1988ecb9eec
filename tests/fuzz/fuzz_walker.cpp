// The walker on arbitrary bytes: no read outside the data, the same records
// as a plain byte-by-byte walk, and the walk of any prefix of the data is a
// prefix of the walk of the whole data (records and offsets).
#include "fuzz_count.h"
#include "walk_trace.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

struct Walk {
    fuzz::Trace trace;
    std::size_t end = 0;
};

// Walks a copy of exactly size bytes, so that the sanitizer sees any read past it.
Walk walkCopy(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> copy(data, data + size);
    Walk walk;
    walk.end = light::walkBytes(copy.data(), copy.size(), walk.trace);
    return walk;
}

void checkPrefix(const std::uint8_t* data, const Walk& whole, std::size_t length) {
    const Walk part = walkCopy(data, length);
    require(part.end <= length && part.end <= whole.end);
    require(part.trace.records.size() <= whole.trace.records.size());
    for (std::size_t i = 0; i < part.trace.records.size(); ++i)
        require(part.trace.records[i] == whole.trace.records[i]);
    // The prefix walk stops only where the prefix ends inside a record: it
    // takes every record of the whole walk that fits in the prefix.
    const std::size_t taken = part.trace.records.size();
    if (taken < whole.trace.records.size()) {
        const auto& next = whole.trace.records[taken];
        require(next.offset == part.end);
        const std::size_t size = next.isDay ? light::kDayHeaderSize : light::kSampleSize;
        require(next.offset + size > length);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::countInput(size);
    const Walk whole = walkCopy(data, size);
    require(whole.end <= size);
    require(whole.trace.next == whole.end);

    std::size_t referenceEnd = 0;
    const fuzz::Trace reference = fuzz::referenceWalk(data, size, &referenceEnd);
    require(whole.end == referenceEnd);
    require(whole.trace.records == reference.records);

    // Every prefix when the data is short; otherwise the ends and prefixes
    // around the last records and a spread of cuts in between.
    if (size <= 300) {
        for (std::size_t length = 0; length < size; ++length)
            checkPrefix(data, whole, length);
    } else {
        for (std::size_t length = size - 40; length < size; ++length)
            checkPrefix(data, whole, length);
        std::uint32_t h = 2166136261u;
        for (std::size_t i = 0; i < size; i += 61)
            h = (h ^ data[i]) * 16777619u;
        for (int i = 0; i < 24; ++i) {
            h = h * 1664525u + 1013904223u;
            checkPrefix(data, whole, h % size);
        }
        checkPrefix(data, whole, 0);
    }
    return 0;
}
