/*
 * Reads memory figures from the system and decides from them whether a caller may take more.
 * systemAvailableMemory gets its figures through fieldOf and parseKibField; MemoryBudget calls it,
 * or the source it was given, from take and keeps the answer for a while. The budget only counts
 * and allocates nothing, so callers must take before they allocate and give back the same amount.
 * One mutex guards the counts.
 */
#include "log/memory_budget.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <utility>

namespace light {

std::optional<std::uint64_t> parseKibField(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // The colon must follow the key at once, so a key that merely begins a longer name does
        // not match.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key ||
            line[key.size()] != ':')
            continue;
        line.remove_prefix(key.size() + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        std::uint64_t kib = 0;
        std::size_t digits = 0;
        for (; digits < line.size() && line[digits] >= '0' && line[digits] <= '9'; ++digits) {
            if (kib > (UINT64_MAX >> 10) / 10)
                return std::nullopt;
            kib = kib * 10 + std::uint64_t(line[digits] - '0');
        }
        // "MemAvailable:   2048 kB" gives 2097152; a matching line in another form gives none, and
        // no later line is tried.
        if (digits == 0 || line.substr(digits) != " kB")
            return std::nullopt;
        return kib << 10;
    }
    return std::nullopt;
}

namespace {

std::optional<std::uint64_t> fieldOf(const char* path, std::string_view key) {
    std::FILE* file = std::fopen(path, "re");
    if (!file)
        return std::nullopt;
    char buffer[8192];
    const std::size_t length = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    return parseKibField(std::string_view(buffer, length), key);
}

} // namespace

std::optional<std::uint64_t> systemAvailableMemory() {
    std::optional<std::uint64_t> available = fieldOf("/proc/meminfo", "MemAvailable");
    // Under an address-space limit (ulimit -v, prlimit --as) allocations fail
    // long before the machine runs out.
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        // With a limit of 4 GiB and 1 GiB in use 3 GiB are left, even if the machine has 8. An
        // unreadable VmSize counts as 0.
        const std::uint64_t used = fieldOf("/proc/self/status", "VmSize").value_or(0);
        const std::uint64_t left = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
        available = std::min(available.value_or(left), left);
    }
    return available;
}

MemoryBudget::MemoryBudget(std::uint64_t cap, AvailableMemory available)
    : cap_(cap), available_(std::move(available)) {}

bool MemoryBudget::take(std::uint64_t bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Testing bytes against the cap first keeps the subtraction from wrapping. With a cap of 100
    // and 70 taken, 30 more pass and 31 do not.
    if (cap_ != 0 && (bytes > cap_ || taken_ > cap_ - bytes))
        return false;
    if (available_) {
        // Takings of 1 MiB read the figure at the first and again at the fourth; one of 4 MiB or
        // more reads it every time.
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
    const std::lock_guard<std::mutex> lock(mutex_);
    // Giving back more than was taken stops at 0 instead of wrapping to a huge count.
    taken_ -= bytes < taken_ ? bytes : taken_;
    read_ = false; // the machine's figure counts the memory given back
}

std::uint64_t MemoryBudget::taken() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return taken_;
}

} // namespace light
