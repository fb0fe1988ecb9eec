// The memory budget of searches and sorts: a cap, the machine's available
// memory less a reserve, and the process's address-space limit.
#include "log/memory_budget.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using light::MemoryBudget;

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;

TEST(MemoryBudget, CapBoundsAllTakingsTogether) {
    MemoryBudget budget(10 * kMiB, [] { return std::nullopt; });
    EXPECT_TRUE(budget.take(6 * kMiB));
    EXPECT_FALSE(budget.take(5 * kMiB));
    EXPECT_EQ(budget.taken(), 6 * kMiB);
    EXPECT_TRUE(budget.take(4 * kMiB));
    EXPECT_FALSE(budget.take(1));
    budget.give(4 * kMiB);
    EXPECT_TRUE(budget.take(3 * kMiB));
    EXPECT_FALSE(budget.take(UINT64_MAX));
}

// What the machine has is read again as takings add up (it then counts
// them itself), and the reserve stays free of them.
TEST(MemoryBudget, LeavesTheReserveOfWhatIsAvailable) {
    std::uint64_t machine = MemoryBudget::kReserve + 100 * kMiB; // free before any taking
    std::uint64_t used = 0;                                      // taken and written since
    int readings = 0;
    MemoryBudget budget(0, [&] {
        ++readings;
        return std::optional<std::uint64_t>(machine - used);
    });
    const auto take = [&](std::uint64_t bytes) {
        const bool taken = budget.take(bytes);
        used += taken ? bytes : 0;
        return taken;
    };
    EXPECT_TRUE(take(60 * kMiB));
    EXPECT_FALSE(take(41 * kMiB));
    EXPECT_TRUE(take(40 * kMiB));
    EXPECT_FALSE(take(1 * kMiB));
    // Small takings are counted without reading the figure each time.
    budget.give(40 * kMiB);
    used -= 40 * kMiB;
    const int before = readings;
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(take(1024));
    EXPECT_LE(readings - before, 2);
    // The machine gave its memory to others meanwhile.
    machine -= 35 * kMiB;
    EXPECT_FALSE(take(6 * kMiB));
    EXPECT_TRUE(take(4 * kMiB));

    MemoryBudget unknown(0, [] { return std::nullopt; });
    EXPECT_TRUE(unknown.take(std::uint64_t(1) << 50)); // then only failed allocations say no
}

TEST(MemoryBudget, ReadsKibFields) {
    const char* meminfo = "MemTotal:       24000000 kB\n"
                          "MemFree:        1000 kB\n"
                          "MemAvailable:   22000000 kB\n";
    EXPECT_EQ(light::parseKibField(meminfo, "MemAvailable"), std::uint64_t(22000000) << 10);
    EXPECT_EQ(light::parseKibField("VmSize:\t  512 kB\n", "VmSize"), std::uint64_t(512) << 10);
    EXPECT_EQ(light::parseKibField(meminfo, "MemAvail"), std::nullopt);
    EXPECT_EQ(light::parseKibField("MemAvailable: lots\n", "MemAvailable"), std::nullopt);
    EXPECT_EQ(light::parseKibField("", "MemAvailable"), std::nullopt);
}

// Under an address-space limit the process can have no more than the limit
// leaves, however much the machine has.
TEST(MemoryBudget, AddressSpaceLimitCounts) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{};
        const auto before = light::systemAvailableMemory();
        // Room for 200 MiB more than the process holds now.
        std::FILE* status = std::fopen("/proc/self/status", "r");
        char text[8192];
        const std::size_t n = status ? std::fread(text, 1, sizeof text, status) : 0;
        if (status)
            std::fclose(status);
        const auto size = light::parseKibField(std::string_view(text, n), "VmSize");
        if (!size || !before)
            ::_exit(2);
        limit.rlim_cur = limit.rlim_max = *size + 200 * kMiB;
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(3);
        const auto after = light::systemAvailableMemory();
        ::_exit(after && *after <= 200 * kMiB && *after > 150 * kMiB ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
