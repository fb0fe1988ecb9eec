// The array a search lists its hits into: it keeps every hit through growing,
// reserving, shrinking and moving, and gives its memory back.
#include "log/search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Spreads the number over several fields, so that a lost, repeated or misplaced hit changes the
// text. Number 257 gives the bytes 1, 1, 0 and 0, then 1799 and 3341 in the last two fields; those
// keep only the low 16 bits of the products.
light::Hit hitNumber(std::uint32_t i) {
    return light::Hit{static_cast<std::int32_t>(i),
                      static_cast<std::uint8_t>(i),
                      static_cast<std::uint8_t>(i >> 8),
                      static_cast<std::uint8_t>(i >> 16),
                      static_cast<std::uint8_t>(i >> 24),
                      0,
                      0,
                      0,
                      0,
                      static_cast<std::uint16_t>(i * 7),
                      static_cast<std::uint16_t>(i * 13)};
}

void expectNumbered(const light::HitBuffer& hits, std::size_t count) {
    // A wrong size returns from this helper at once, so the loop below does not index past the
    // end. The calling test still goes on.
    ASSERT_EQ(hits.size(), count);
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(light::formatLine(hits[i]), light::formatLine(hitNumber(std::uint32_t(i))))
            << "hit " << i;
}

struct GrowCase {
    const char* name;
    std::size_t reserved; // room asked for first
    std::size_t count;    // hits pushed
};

class HitBufferTest : public testing::TestWithParam<GrowCase> {};

// Past the room reserved, the room grows (the kernel moves the pages); the
// hits stay as they were written, and shrinking keeps them too.
TEST_P(HitBufferTest, KeepsEveryHit) {
    light::HitBuffer hits;
    hits.reserve(GetParam().reserved);
    // The room may be larger than asked for, but not smaller.
    EXPECT_GE(hits.capacity(), GetParam().reserved);
    for (std::size_t i = 0; i < GetParam().count; ++i)
        hits.push_back(hitNumber(std::uint32_t(i)));
    expectNumbered(hits, GetParam().count);
    EXPECT_GE(hits.capacity(), hits.size());
    hits.shrink_to_fit();
    expectNumbered(hits, GetParam().count);
    // Shrinking may leave some spare room, but less than 64 KiB of it. The case that reserves
    // 50,000,000 hits and pushes 10 fails here if the reserved room is kept.
    EXPECT_LT((hits.capacity() - hits.size()) * sizeof(light::Hit), 65536u);
}

INSTANTIATE_TEST_SUITE_P(Growth, HitBufferTest,
                         testing::Values(GrowCase{"none", 0, 0}, GrowCase{"one", 0, 1},
                                         GrowCase{"a_page_and_one", 0, 257},
                                         GrowCase{"many_unreserved", 0, 1'000'000},
                                         GrowCase{"reserved_exactly", 300'000, 300'000},
                                         GrowCase{"past_the_reserved", 1000, 300'000},
                                         GrowCase{"far_less_than_reserved", 50'000'000, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HitBuffer, MovesAndCopiesFromASpan) {
    std::vector<light::Hit> source;
    for (std::uint32_t i = 0; i < 5000; ++i)
        source.push_back(hitNumber(i));
    light::HitBuffer a(source);
    expectNumbered(a, 5000);

    light::HitBuffer b(std::move(a));
    expectNumbered(b, 5000);
    // This asks more than the standard library does of most moved-from objects: the source must be
    // empty, not just valid.
    EXPECT_TRUE(a.empty());

    // The target already holds two hits, so the move assignment has to replace them, not add to
    // them.
    light::HitBuffer c = {hitNumber(0), hitNumber(1)};
    c = std::move(b);
    expectNumbered(c, 5000);

    c.clear();
    EXPECT_TRUE(c.empty());
    // Unlike std::vector, whose clear keeps its capacity, this one drops to zero.
    EXPECT_EQ(c.capacity(), 0u);
    // The buffer must be able to grow again from no memory at all.
    c.push_back(hitNumber(0));
    expectNumbered(c, 1);
}

} // namespace
