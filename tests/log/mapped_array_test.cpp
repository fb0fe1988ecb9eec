// Arrays mapped for themselves: zeroed when made, and pages brought in ahead
// of the writes without changing what they hold, also while other threads
// write the same pages.
#include "log/mapped_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using light::MappedArray;

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// Whether every page of values [begin, end) of array is in memory.
bool resident(MappedArray<std::uint32_t>& array, std::size_t begin, std::size_t end) {
    const auto first = reinterpret_cast<std::uintptr_t>(array.data() + begin) / kPage * kPage;
    const auto last = reinterpret_cast<std::uintptr_t>(array.data() + end);
    std::vector<unsigned char> pages((last - first + kPage - 1) / kPage);
    if (::mincore(reinterpret_cast<void*>(first), last - first, pages.data()) != 0)
        return false;
    for (const unsigned char page : pages) {
        if (!(page & 1))
            return false;
    }
    return true;
}

TEST(MappedArray, PopulatingKeepsWhatTheValuesHoldAndBringsInTheirPages) {
    const std::size_t perPage = kPage / sizeof(std::uint32_t);
    struct Case {
        const char* name;
        std::size_t begin, end;
    };
    // Slices that start and end inside pages, a page's worth and the whole array.
    const Case cases[] = {{"inside one page", 3, 17},
                          {"across pages", perPage - 5, 3 * perPage + 7},
                          {"one whole page", 2 * perPage, 3 * perPage},
                          {"all of it", 0, 8 * perPage}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto array = MappedArray<std::uint32_t>::allocate(8 * perPage);
        ASSERT_FALSE(array.empty());
        for (std::size_t i = 0; i < array.size(); i += 3)
            array[i] = static_cast<std::uint32_t>(i * 2654435761u);
        array.populate(c.begin, c.end);
        for (std::size_t i = 0; i < array.size(); ++i)
            ASSERT_EQ(array[i], i % 3 == 0 ? static_cast<std::uint32_t>(i * 2654435761u) : 0u) << i;
#ifdef MADV_POPULATE_WRITE
        auto fresh = MappedArray<std::uint32_t>::allocate(8 * perPage);
        fresh.populate(c.begin, c.end);
        EXPECT_TRUE(resident(fresh, c.begin, c.end));
        for (std::size_t i = 0; i < fresh.size(); ++i)
            ASSERT_EQ(fresh[i], 0u) << i;
#endif
    }
}

TEST(MappedArray, PopulatingOutsideTheArrayOrNothingDoesNothing) {
    auto array = MappedArray<std::uint32_t>::allocate(100);
    array[99] = 7;
    array.populate(50, 101); // past the end
    array.populate(60, 60);
    array.populate(70, 10);
    EXPECT_EQ(array[99], 7u);
    MappedArray<std::uint32_t> none;
    none.populate(0, 0);
    EXPECT_TRUE(none.empty());
}

// The sort brings in one thread's slice of an array while another writes
// bytes of the same pages: no write is lost.
TEST(MappedArray, PopulatingWhileAnotherThreadWritesTheSamePagesLosesNoWrite) {
    const std::size_t n = 64 * kPage / sizeof(std::uint32_t);
    auto array = MappedArray<std::uint32_t>::allocate(n);
    ASSERT_FALSE(array.empty());
    auto* const bytes = reinterpret_cast<std::uint8_t*>(array.data());
    std::thread writer([&] {
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<std::uint8_t>(i % 251 + 1);
    });
    array.populate(0, n);
    writer.join();
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(bytes[i], i % 251 + 1) << i;
    for (std::size_t i = n; i < n * sizeof(std::uint32_t); ++i)
        ASSERT_EQ(bytes[i], 0) << i;
}

} // namespace
