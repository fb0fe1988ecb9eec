// How much memory a search or a sort may still take.
//
// A list of search results or the order of a sort can want more memory than
// the machine has: a year of the log holds half a billion samples. Each asks
// its budget before it grows, and stops where the budget says no, so the
// program and its recorder never run out of memory for it. An allocation
// that fails anyway is treated the same way by the caller. The parts of one
// search, walked on threads of their own, share one budget.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

namespace light {

// What this process can still allocate, in bytes: MemAvailable of
// /proc/meminfo (what the machine can give without swapping, the page cache
// that can be dropped included), and no more than its address-space limit
// leaves (RLIMIT_AS less VmSize). None when neither can be read.
std::optional<std::uint64_t> systemAvailableMemory();
// The "Key: N kB" figure of a /proc file's text, in bytes.
std::optional<std::uint64_t> parseKibField(std::string_view text, std::string_view key);

class MemoryBudget {
public:
    using AvailableMemory = std::function<std::optional<std::uint64_t>()>;

    // What the machine has available stays free of this budget's takings by
    // kReserve; cap, when not 0, bounds all of them together (the tests and
    // benchmarks use it to stand in for a small machine).
    explicit MemoryBudget(std::uint64_t cap = 0, AvailableMemory available = systemAvailableMemory);

    // Takes bytes more; false (and nothing taken) when they are not there.
    bool take(std::uint64_t bytes);
    // Gives back bytes taken before.
    void give(std::uint64_t bytes);

    std::uint64_t taken() const;

    // Left to the rest of the machine: the windows, the recorder, other programs.
    static constexpr std::uint64_t kReserve = std::uint64_t(64) << 20;

private:
    mutable std::mutex mutex_;
    std::uint64_t cap_;
    AvailableMemory available_;
    std::uint64_t taken_ = 0;
    // The machine's figure is read again once this much was taken since the
    // last reading: taking a little, often, reads /proc/meminfo seldom.
    static constexpr std::uint64_t kRereadAfter = std::uint64_t(4) << 20;
    std::optional<std::uint64_t> lastAvailable_;
    std::uint64_t sinceReading_ = 0;
    bool read_ = false;
};

} // namespace light
