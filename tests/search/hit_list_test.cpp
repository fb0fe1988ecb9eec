// The list of where listed lines stand: every line's place and date comes
// back as it was added, in file order or looked up at random, for the shapes
// a search lists; and a list out of room keeps exactly its first lines.
#include "log/hit_list.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

struct Place {
    std::uint64_t offset;
    light::DateStamp date;
};

struct ShapeCase {
    const char* name;
    int lines;
    unsigned runLength;    // samples in a run of listed ones (1 up)
    std::uint64_t maxGap;  // records skipped between runs (0 up)
    unsigned datesPerRun;  // chance in 100 that a run starts a new date
    std::int32_t yearStep; // how far a new date's year may jump
};

std::vector<Place> placesOf(const ShapeCase& c) {
    std::mt19937_64 random(static_cast<std::uint64_t>(c.lines) * 131 + c.runLength);
    std::vector<Place> places;
    std::uint64_t offset = random() % 100;
    light::DateStamp date{.year = 2024, .day = 1, .month = 1};
    while (places.size() < std::size_t(c.lines)) {
        offset += light::kSampleSize * (c.maxGap ? random() % (c.maxGap + 1) : 0);
        if (random() % 100 < c.datesPerRun) {
            offset += light::kDayHeaderSize;
            // Any two years, however far apart: the step wraps around 32 bits.
            const std::uint64_t step = random() % (2 * std::uint64_t(c.yearStep) + 1);
            date.year = static_cast<std::int32_t>(static_cast<std::uint32_t>(date.year) +
                                                  static_cast<std::uint32_t>(step - c.yearStep));
            date.day = static_cast<std::uint8_t>(random());
            date.month = static_cast<std::uint8_t>(random());
        }
        const unsigned run = 1 + static_cast<unsigned>(random() % c.runLength);
        for (unsigned i = 0; i < run && places.size() < std::size_t(c.lines); ++i) {
            places.push_back({offset, date});
            offset += light::kSampleSize;
        }
        offset += light::kSampleSize; // the sample that ends the run
    }
    return places;
}

light::HitList build(const std::vector<Place>& places) {
    light::HitListBuilder builder;
    for (const Place& p : places)
        EXPECT_EQ(builder.add(p.date, p.offset), 1u);
    return builder.finish();
}

class HitListTest : public testing::TestWithParam<ShapeCase> {};

TEST_P(HitListTest, EveryLineComesBack) {
    const std::vector<Place> places = placesOf(GetParam());
    const light::HitList list = build(places);
    ASSERT_EQ(list.size(), places.size());

    std::uint64_t line = 0;
    list.forEachRun([&](const light::HitRun& run) {
        ASSERT_EQ(run.firstLine, line);
        ASSERT_GT(run.count, 0u);
        for (; line < run.endLine(); ++line) {
            ASSERT_EQ(run.offsetOf(line), places[line].offset) << "line " << line;
            ASSERT_EQ(run.date, places[line].date) << "line " << line;
        }
    });
    EXPECT_EQ(line, places.size());

    light::HitList::Cursor forward(list);
    for (std::uint64_t l = 0; l < places.size(); ++l) {
        const light::HitRun& run = forward.find(l);
        ASSERT_EQ(run.offsetOf(l), places[l].offset) << "line " << l;
        ASSERT_EQ(run.date, places[l].date) << "line " << l;
    }
    light::HitList::Cursor anywhere(list);
    std::mt19937 random(3);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t l = random() % places.size();
        const light::HitRun& run = anywhere.find(l);
        ASSERT_EQ(run.offsetOf(l), places[l].offset) << "line " << l;
        ASSERT_EQ(run.date, places[l].date) << "line " << l;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, HitListTest,
    testing::Values(ShapeCase{"one_line", 1, 1, 0, 0, 0},
                    ShapeCase{"whole_days", 300'000, 50'000, 0, 100, 1},
                    ShapeCase{"hours_of_days", 200'000, 2'000, 20'000, 50, 1},
                    ShapeCase{"every_other_sample", 200'000, 1, 1, 0, 0},
                    ShapeCase{"gaps_of_terabytes", 5'000, 3, std::uint64_t(1) << 40, 10, 1},
                    ShapeCase{"a_date_a_line_years_anywhere", 50'000, 1, 3, 100, INT32_MAX / 2}),
    support::caseName);

// The budget is asked before the list grows; where it says no, the list
// keeps every line added until then, and takes no more.
TEST(HitListBuilder, OutOfRoomKeepsTheFirstLines) {
    const std::vector<Place> places = placesOf({"every_other_sample", 300'000, 1, 1, 0, 0});
    light::MemoryBudget budget(150'000, [] { return std::nullopt; });
    light::HitListBuilder builder(&budget);
    std::size_t added = 0;
    while (added < places.size() && builder.add(places[added].date, places[added].offset) == 1)
        ++added;
    ASSERT_LT(added, places.size());
    EXPECT_TRUE(builder.full());
    EXPECT_EQ(builder.add(places[added].date, places[added].offset + light::kSampleSize), 0u);
    const light::HitList list = builder.finish();
    ASSERT_EQ(list.size(), added);
    EXPECT_LE(budget.taken(), 150'000u);
    light::HitList::Cursor cursor(list);
    for (std::uint64_t l = 0; l < added; ++l)
        ASSERT_EQ(cursor.find(l).offsetOf(l), places[l].offset);
}

} // namespace
