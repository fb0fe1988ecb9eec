// Counts what a fuzzer was fed and prints it when the run ends, for the
// figures of a fuzzing round ("fuzzed: N inputs, M bytes").
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace fuzz {

struct InputCount {
    std::uint64_t inputs = 0, bytes = 0;
    ~InputCount() {
        std::fprintf(stderr, "fuzzed: %llu inputs, %llu bytes\n",
                     static_cast<unsigned long long>(inputs),
                     static_cast<unsigned long long>(bytes));
    }
};

inline void countInput(std::size_t size) {
    static InputCount count;
    ++count.inputs;
    count.bytes += size;
}

} // namespace fuzz
