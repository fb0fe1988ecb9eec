#include "log/memory_budget.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace light {

std::optional<std::uint64_t> parseAvailableMemory(std::string_view meminfo) {
    constexpr std::string_view kKey = "MemAvailable:";
    std::size_t at = 0;
    while (at < meminfo.size()) {
        const std::size_t end = std::min(meminfo.find('\n', at), meminfo.size());
        std::string_view line = meminfo.substr(at, end - at);
        at = end + 1;
        if (line.substr(0, kKey.size()) != kKey)
            continue;
        line.remove_prefix(kKey.size());
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        std::uint64_t kib = 0;
        std::size_t digits = 0;
        for (; digits < line.size() && line[digits] >= '0' && line[digits] <= '9'; ++digits) {
            if (kib > (UINT64_MAX >> 10) / 10)
                return std::nullopt;
            kib = kib * 10 + std::uint64_t(line[digits] - '0');
        }
        if (digits == 0 || line.substr(digits) != " kB")
            return std::nullopt;
        return kib << 10;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> systemAvailableMemory() {
    std::FILE* file = std::fopen("/proc/meminfo", "re");
    if (!file)
        return std::nullopt;
    char buffer[4096];
    const std::size_t length = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    return parseAvailableMemory(std::string_view(buffer, length));
}

MemoryBudget::MemoryBudget(std::uint64_t cap, AvailableMemory available)
    : cap_(cap), available_(std::move(available)) {}

bool MemoryBudget::take(std::uint64_t bytes) {
    if (cap_ != 0 && (bytes > cap_ || taken_ > cap_ - bytes))
        return false;
    if (available_) {
        if (!read_ || sinceReading_ + bytes >= kRereadAfter) {
            // The figure read now already counts what was taken and touched
            // before: only takings since this reading are subtracted.
            lastAvailable_ = available_();
            sinceReading_ = 0;
            read_ = true;
        }
        // An unreadable figure leaves only the cap and failed allocations.
        if (lastAvailable_ && sinceReading_ + bytes + kReserve > *lastAvailable_)
            return false;
        sinceReading_ += bytes;
    }
    taken_ += bytes;
    return true;
}

void MemoryBudget::give(std::uint64_t bytes) {
    taken_ -= bytes < taken_ ? bytes : taken_;
    sinceReading_ -= bytes < sinceReading_ ? bytes : sinceReading_;
}

} // namespace light
