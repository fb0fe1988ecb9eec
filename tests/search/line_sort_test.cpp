// The sort must give exactly the order of the lines' texts, for any record
// the log can hold: each case writes its lines to a log, lists them all and
// sorts them, and compares with a plain sort of their texts.
#include "log/line_sort.h"

#include "log/channel_days.h"
#include "log/line_sort_pairs.h"
#include "log/line_sort_rows.h"
#include "log/result_line.h"
#include "support/case_name.h"
#include "support/listed_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> textsOf(const std::vector<light::Hit>& hits) {
    std::vector<std::string> texts;
    texts.reserve(hits.size());
    for (const light::Hit& h : hits)
        texts.push_back(light::formatLine(h));
    return texts;
}

// The list's own order: bytes compared as unsigned, case ignored. Lines hold
// no letters, so folding case changes nothing, but the reference does it anyway.
bool textLess(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(a[i])));
        const auto cb = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(b[i])));
        if (ca != cb)
            return ca < cb;
    }
    return a.size() < b.size();
}

// The texts of the lines as a plan of channel days gives them (planned in
// parts of minPart lines), one channel day after the other; none when the
// lines are not planned.
std::optional<std::vector<std::string>> channelDayTexts(int fd, const light::HitList& hits,
                                                        std::uint64_t minPart = 1 << 20) {
    const light::ChannelDayPlan plan = light::ChannelDayPlan::make(fd, hits, {}, minPart);
    if (plan.status() != light::ChannelDayPlan::Status::planned)
        return std::nullopt;
    std::vector<std::string> texts(plan.unreadable()); // the empty texts sort first
    light::ChannelDayReader reader(fd);
    light::ChannelDayKeys keys;
    for (const light::ChannelDay& day : plan.days()) {
        plan.read(day, reader, keys);
        EXPECT_EQ(keys.size(), day.lines);
        for (std::size_t i = 0; i < keys.size(); ++i)
            texts.push_back(light::formatLine(plan.hit(day, keys, i)));
    }
    return texts;
}

// Sorts the lines of a log holding the hits, in their order: in one piece,
// and read in parts of a few lines on threads of their own, which must agree;
// and a channel day at a time, planned in one piece and in parts, which must
// agree too where a plan is made.
std::vector<std::string> sortedThroughTheLog(const std::vector<light::Hit>& hits) {
    logtest::TempDir dir;
    const std::string path = dir.file("light.dat");
    logtest::logOf(hits).writeTo(path);
    const light::SearchResult result = light::searchLog(path, logtest::everything());
    EXPECT_EQ(result.hits.size(), hits.size());
    const light::SortResult sorted = light::sortLines(result.log.fd(), result.hits);
    EXPECT_EQ(sorted.status, light::SortResult::Status::sorted);
    const light::SortResult inParts =
        light::sortLines(result.log.fd(), result.hits, nullptr, {}, 3);
    EXPECT_EQ(inParts.status, light::SortResult::Status::sorted);
    const std::vector<std::string> texts =
        logtest::listedTexts(result.log.fd(), result.hits, sorted.order);
    EXPECT_EQ(logtest::listedTexts(result.log.fd(), result.hits, inParts.order), texts);
    // The rows read back a few at a time in file order are the same rows.
    if (!sorted.order.empty()) {
        light::SortedRowReader rows(result.log.fd(), result.hits);
        std::vector<std::string> read;
        for (std::uint64_t first = 0; first < sorted.order.size(); first += 7) {
            const std::uint64_t last = std::min<std::uint64_t>(first + 7, sorted.order.size());
            for (const auto& hit : rows.read(sorted.order, first, last))
                read.push_back(hit ? light::formatLine(*hit) : std::string());
        }
        EXPECT_EQ(read, texts);
    }
    const auto byDays = channelDayTexts(result.log.fd(), result.hits);
    if (byDays) {
        EXPECT_EQ(*byDays, texts);
    }
    const auto byDaysInParts = channelDayTexts(result.log.fd(), result.hits, 3);
    EXPECT_EQ(byDaysInParts.has_value(), byDays.has_value());
    if (byDaysInParts) {
        EXPECT_EQ(*byDaysInParts, texts);
    }
    return texts;
}

void expectSortedLikeTheirTexts(const std::vector<light::Hit>& hits) {
    std::vector<std::string> expected = textsOf(hits);
    std::stable_sort(expected.begin(), expected.end(), textLess);
    const std::vector<std::string> got = sortedThroughTheLog(hits);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "at line " << i;

    // The plain way to the order, the lines' keys sorted, agrees.
    const auto keyOf = [](const light::Hit& h) {
        const light::SampleBytes record = light::encodeSample(
            {.channel = h.channel, .time = h.time(), .average = h.average, .value = h.value});
        return light::lineKey(record.data(), h.date());
    };
    std::vector<light::Hit> byKey = hits;
    std::stable_sort(byKey.begin(), byKey.end(),
                     [&](const light::Hit& a, const light::Hit& b) { return keyOf(a) < keyOf(b); });
    const std::vector<std::string> byKeyTexts = textsOf(byKey);
    for (std::size_t i = 0; i < byKeyTexts.size(); ++i)
        ASSERT_EQ(byKeyTexts[i], expected[i]) << "by key, at line " << i;
}

// Draws each field from a mix of real values, edges where the text changes
// width, and anything at all.
struct StrangeHits {
    std::mt19937_64 random;
    unsigned spread; // how many distinct values a field tends to take

    std::uint8_t byte(unsigned realLimit) {
        static const std::uint8_t edges[] = {0,   1,   9,   10,  11,  19,  99,
                                             100, 101, 109, 110, 199, 200, 255};
        switch (random() % 4) {
        case 0:
            return edges[random() % std::size(edges)];
        case 1:
            return static_cast<std::uint8_t>(random());
        default:
            return static_cast<std::uint8_t>(random() % std::min(realLimit, spread));
        }
    }
    std::uint16_t word() {
        static const std::uint16_t edges[] = {0,   1,    9,    10,   99,    100,   299,
                                              300, 1000, 3000, 9999, 10000, 25700, 65535};
        if (random() % 3 == 0)
            return edges[random() % std::size(edges)];
        return static_cast<std::uint16_t>(random() % (spread * 300 + 1));
    }
    std::int32_t year() {
        static const std::int32_t edges[] = {
            0,    1,    5,     10,    99,     100,        999,     1000, 1001,  2000,   2024,
            2025, 9999, 10000, 20240, 202400, 1000000000, INT_MAX, -1,   -2024, INT_MIN};
        switch (random() % 4) {
        case 0:
            return edges[random() % std::size(edges)];
        case 1:
            return static_cast<std::int32_t>(random());
        default:
            return 2020 + static_cast<std::int32_t>(random() % 6);
        }
    }
    light::Hit next() {
        light::Hit h{.year = year(),
                     .day = byte(32),
                     .month = byte(13),
                     .channel = byte(4),
                     .minute = byte(60),
                     .hour = byte(24),
                     .hundredths = byte(100),
                     .second = byte(60),
                     .average = word(),
                     .value = word()};
        if (h.channel == light::kDayTag) // a day header, not a sample
            h.channel = 255;
        return h;
    }
    std::vector<light::Hit> make(std::size_t n) {
        std::vector<light::Hit> hits;
        for (std::size_t i = 0; i < n; ++i)
            hits.push_back(next());
        return hits;
    }
};

struct SortCase {
    const char* name;
    std::size_t count;
    unsigned spread;
};

class LineSortTest : public testing::TestWithParam<SortCase> {};

TEST_P(LineSortTest, OrderIsTheOrderOfTheTexts) {
    StrangeHits strange{std::mt19937_64(GetParam().count * 31 + GetParam().spread),
                        GetParam().spread};
    expectSortedLikeTheirTexts(strange.make(GetParam().count));
}

INSTANTIATE_TEST_SUITE_P(Random, LineSortTest,
                         testing::Values(SortCase{"few", 20, 256}, SortCase{"some", 2000, 256},
                                         SortCase{"narrow", 5000, 3}, SortCase{"many", 300000, 256},
                                         SortCase{"many_narrow", 300000, 8}),
                         support::caseName);

// Logs as a search lists them: runs of one date, in time order within each
// channel, which the sort finds already in order after it splits them by
// channel and date. The order must still be exact where a run is not quite in
// order: the clock set back, a day logged twice, one sample out of place at the
// end of a long run.
struct RunCase {
    const char* name;
    int days;
    int perDay;
    int disorder; // 0: time order; 1: the clock set back midday; 2: the last sample early;
                  // 3: the clock set back an hour ten times a day
};

class LineSortRunsTest : public testing::TestWithParam<RunCase> {};

TEST_P(LineSortRunsTest, OrderIsTheOrderOfTheTexts) {
    const RunCase& c = GetParam();
    std::mt19937 random(static_cast<unsigned>(c.days * 7 + c.disorder));
    std::vector<light::Hit> hits;
    for (int day = 1; day <= c.days; ++day) {
        // Day 3 is logged twice: the program was started again that day.
        const int date = day == 4 ? 3 : day;
        for (int i = 0; i < c.perDay; ++i) {
            int s = static_cast<int>(std::int64_t(i) * 86399 / c.perDay);
            if (c.disorder == 1 && i >= c.perDay / 2)
                s -= 3600;
            if (c.disorder == 2 && i == c.perDay - 1)
                s = 0;
            if (c.disorder == 3)
                s -= 3600 * static_cast<int>(std::int64_t(i) * 10 / c.perDay);
            s = std::max(s, 0);
            hits.push_back(light::Hit{.year = 2024 + date / 35,
                                      .day = static_cast<std::uint8_t>(date % 31 + 1),
                                      .month = static_cast<std::uint8_t>(date / 31 + 1),
                                      .channel = static_cast<std::uint8_t>(random() % 4),
                                      .minute = static_cast<std::uint8_t>(s / 60 % 60),
                                      .hour = static_cast<std::uint8_t>(s / 3600),
                                      .hundredths = static_cast<std::uint8_t>(i % 100),
                                      .second = static_cast<std::uint8_t>(s % 60),
                                      .average = static_cast<std::uint16_t>(random()),
                                      .value = static_cast<std::uint16_t>(random())});
        }
    }
    expectSortedLikeTheirTexts(hits);
}

INSTANTIATE_TEST_SUITE_P(Logs, LineSortRunsTest,
                         testing::Values(RunCase{"in_time_order", 40, 3000, 0},
                                         RunCase{"clock_set_back", 40, 3000, 1},
                                         RunCase{"last_sample_early", 4, 100000, 2},
                                         RunCase{"clock_set_back_ten_times", 3, 100000, 3},
                                         RunCase{"large_in_time_order", 2, 200000, 0}),
                         support::caseName);

// Logs whose days are not in time order: each day's samples shuffled, some
// days logged twice (the same records again, or the clock set back within
// the day), many samples of one time, and the fields a numeric order gets
// wrong: averages of 999 and 1000, years of five digits and negative ones,
// channels of three digits.
struct ShuffledCase {
    const char* name;
    int days;
    int perDay;
    int timesADay;   // distinct times in a day: few make many lines of one time
    bool twice;      // each odd day logged again after the next one
    bool setBack;    // the second half of each day an hour earlier, after the first
    bool everyOther; // a day header before every sample: two dates taking turns
};

class LineSortShuffledTest : public testing::TestWithParam<ShuffledCase> {};

TEST_P(LineSortShuffledTest, OrderIsTheOrderOfTheTexts) {
    const ShuffledCase& c = GetParam();
    std::mt19937 random(static_cast<unsigned>(c.days * 131 + c.perDay + c.timesADay));
    static const std::int32_t years[] = {2025, 10000, 123456, -1, -2025, 999};
    static const std::uint8_t channels[] = {0, 1, 2, 3, 101, 255, 9, 10};
    static const std::uint16_t averages[] = {999, 1000, 0, 65535, 9, 10};
    const auto sampleOf = [&](int day, int i) {
        const int s = (i * 7919) % c.timesADay * (86399 / c.timesADay);
        return light::Hit{.year = years[day % std::size(years)],
                          .day = static_cast<std::uint8_t>(day % 28 + 1),
                          .month = static_cast<std::uint8_t>(day / 28 % 12 + 1),
                          .channel = channels[random() % std::size(channels)],
                          .minute = static_cast<std::uint8_t>(s / 60 % 60),
                          .hour = static_cast<std::uint8_t>(s / 3600),
                          .hundredths = static_cast<std::uint8_t>(i % 3),
                          .second = static_cast<std::uint8_t>(s % 60),
                          .average = random() % 2 ? averages[random() % std::size(averages)]
                                                  : static_cast<std::uint16_t>(random()),
                          .value = static_cast<std::uint16_t>(random() % 4)};
    };
    std::vector<light::Hit> hits;
    std::vector<light::Hit> again;
    for (int day = 0; day < c.days; ++day) {
        std::vector<light::Hit> samples;
        for (int i = 0; i < c.perDay; ++i)
            samples.push_back(sampleOf(day, i));
        std::shuffle(samples.begin(), samples.end(), random);
        if (c.setBack) {
            for (std::size_t i = samples.size() / 2; i < samples.size(); ++i)
                samples[i].hour = static_cast<std::uint8_t>(std::max(0, samples[i].hour - 1));
        }
        hits.insert(hits.end(), samples.begin(), samples.end());
        hits.insert(hits.end(), again.begin(), again.end());
        again.clear();
        if (c.twice && day % 2 == 1)
            again = samples;
    }
    hits.insert(hits.end(), again.begin(), again.end());
    if (c.everyOther) {
        // Two days' samples taking turns: every sample its own stretch.
        std::vector<light::Hit> turns;
        const std::size_t half = hits.size() / 2;
        for (std::size_t i = 0; i < half; ++i) {
            turns.push_back(hits[i]);
            turns.push_back(hits[half + i]);
            turns.back().day = static_cast<std::uint8_t>(hits[i].day % 28 + 2);
        }
        hits = turns;
    }
    expectSortedLikeTheirTexts(hits);
}

INSTANTIATE_TEST_SUITE_P(
    Logs, LineSortShuffledTest,
    testing::Values(ShuffledCase{"shuffled", 12, 4000, 86399, false, false, false},
                    ShuffledCase{"shuffled_few_times", 6, 6000, 50, false, false, false},
                    ShuffledCase{"logged_twice", 8, 3000, 86399, true, false, false},
                    ShuffledCase{"clock_set_back", 6, 5000, 2000, false, true, false},
                    ShuffledCase{"one_time_a_day", 3, 3000, 1, true, false, false},
                    ShuffledCase{"header_before_every_sample", 4, 3000, 300, true, false, true},
                    ShuffledCase{"large_shuffled", 2, 100000, 86399, true, false, false}),
    support::caseName);

// Years of every length, next to each power of ten and at the ends of 32
// bits (a negative year prints as its 32-bit pattern), with all else equal:
// the year alone decides, and each comes back whole.
TEST(LineSort, YearsOfEveryLength) {
    std::mt19937 random(11);
    std::vector<light::Hit> hits;
    const auto add = [&hits](std::uint32_t year) {
        hits.push_back(light::Hit{.year = static_cast<std::int32_t>(year), .day = 1, .month = 1});
    };
    for (std::uint64_t p = 1; p <= 1'000'000'000; p *= 10) {
        for (std::uint64_t y : {p - 1, p, p + 1, 2 * p, 9 * p, p * 10 - 1})
            add(static_cast<std::uint32_t>(y));
    }
    for (std::uint32_t y : {0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu, 4294967295u / 10})
        add(y);
    for (int i = 0; i < 5000; ++i)
        add(static_cast<std::uint32_t>(random()));
    std::shuffle(hits.begin(), hits.end(), random);
    expectSortedLikeTheirTexts(hits);
}

TEST(LineSort, HourTenSortsAfterHundredsOfHours) {
    // "10:" against "100": ':' is above the digits.
    const std::vector<std::string> got =
        sortedThroughTheLog({{.year = 2024, .day = 1, .month = 1, .hour = 10},
                             {.year = 2024, .day = 1, .month = 1, .hour = 100}});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].find(" 100:"), std::string::npos) << got[0];
}

// Lines in time order but for two neighbours swapped: read in parts, the
// swap is seen also where it falls between two parts.
TEST(LineSort, OneSwapWhereverItFalls) {
    for (std::uint8_t at = 0; at + 1 < 24; ++at) {
        SCOPED_TRACE("swap at line " + std::to_string(at));
        std::vector<light::Hit> hits;
        for (std::uint8_t i = 0; i < 24; ++i)
            hits.push_back({.year = 2024, .day = 1, .month = 1, .minute = i, .hour = 10});
        std::swap(hits[at], hits[at + 1]);
        expectSortedLikeTheirTexts(hits);
    }
}

TEST(LineSort, EqualAndTinyInputs) {
    const light::Hit h{.year = 2024,
                       .day = 3,
                       .month = 6,
                       .channel = 1,
                       .minute = 47,
                       .hour = 21,
                       .hundredths = 50,
                       .second = 48,
                       .average = 900,
                       .value = 300};
    expectSortedLikeTheirTexts(std::vector<light::Hit>(1000, h));
    expectSortedLikeTheirTexts({h});
    expectSortedLikeTheirTexts({});
}

// Without the memory for its arrays, or when asked to stop, the sort gives
// no order at all.
TEST(LineSort, EndsEarlyWithoutMemoryOrWhenAsked) {
    StrangeHits strange{std::mt19937_64(5), 8};
    logtest::TempDir dir;
    const std::string path = dir.file("light.dat");
    logtest::logOf(strange.make(10'000)).writeTo(path);
    const light::SearchResult result = light::searchLog(path, logtest::everything());
    ASSERT_EQ(result.hits.size(), 10'000u);

    // Two arrays of 4 bytes a line are more than 70,000 bytes.
    light::MemoryBudget small(70'000, [] { return std::nullopt; });
    const light::SortResult refused = light::sortLines(result.log.fd(), result.hits, &small);
    EXPECT_EQ(refused.status, light::SortResult::Status::noMemory);
    EXPECT_TRUE(refused.order.empty());
    EXPECT_EQ(small.taken(), 0u);

    // The machine's own figure counts too.
    light::MemoryBudget machine(0, [] { return std::optional<std::uint64_t>(50'000'000); });
    EXPECT_EQ(light::sortLines(result.log.fd(), result.hits, &machine).status,
              light::SortResult::Status::noMemory);

    const std::atomic<bool> stop{true};
    const light::SortResult stopped =
        light::sortLines(result.log.fd(), result.hits, nullptr, light::StopToken(stop));
    EXPECT_EQ(stopped.status, light::SortResult::Status::stopped);
    EXPECT_TRUE(stopped.order.empty());
}

// The sort of result's lines is refused as one without the memory, gives
// back all it took, and the lines are not planned a channel day at a time.
void expectRefusedForMemory(const light::SearchResult& result) {
    light::MemoryBudget budget(0,
                               [] { return std::optional<std::uint64_t>(std::uint64_t(1) << 40); });
    const light::SortResult refused = light::sortLines(result.log.fd(), result.hits, &budget);
    EXPECT_EQ(refused.status, light::SortResult::Status::noMemory);
    EXPECT_TRUE(refused.order.empty());
    EXPECT_EQ(budget.taken(), 0u);
    EXPECT_FALSE(channelDayTexts(result.log.fd(), result.hits));
}

// The worst shape for the sort's memory, a day header before every sample
// (two dates taking turns), makes each line a stretch of its own: past a
// million such lines the sort is refused as one without the memory, and
// gives back all it took.
TEST(LineSort, RefusesADayHeaderBeforeEverySampleOfAMillionLines) {
    logtest::TempDir dir;
    const std::string path = dir.file("light.dat");
    logtest::LogBytes log;
    for (int i = 0; i < 1'100'000; ++i) {
        log.day(1 + i % 2, 5, 2025);
        log.sample(i % 4, 10, i / 6000 % 60, i / 100 % 60, i % 100, static_cast<std::uint16_t>(i));
    }
    log.writeTo(path);
    const light::SearchResult result = light::searchLog(path, logtest::everything());
    ASSERT_EQ(result.hits.size(), 1'100'000u);
    expectRefusedForMemory(result);
}

// A channel's lines of one date not in order make a group the sort keeps
// until it sorts them: every channel byte on each of a thousand dates, each
// not in order, are more groups than it keeps, and refused so.
TEST(LineSort, RefusesMoreGroupsNotInOrderThanItKeeps) {
    logtest::TempDir dir;
    const std::string path = dir.file("light.dat");
    logtest::LogBytes log;
    std::uint64_t lines = 0;
    for (int d = 0; d < 1100; ++d) {
        log.day(d % 28 + 1, d / 28 % 12 + 1, 2000 + d / 336);
        for (int c = 0; c < 256; ++c) {
            if (c == light::kDayTag)
                continue;
            log.sample(c, 12, 0, 0, 0, 1);
            log.sample(c, 11, 0, 0, 0, 2);
            lines += 2;
        }
    }
    log.writeTo(path);
    const light::SearchResult result = light::searchLog(path, logtest::everything());
    ASSERT_EQ(result.hits.size(), lines);
    expectRefusedForMemory(result);
}

// Both radix sorts of 64-bit keys, for keys whose high halves take every
// width the passes split at, with many equal ones, and lengths about the one
// where the buffered sort hands over to the in-place one.
TEST(SortKeys, InOrder) {
    std::mt19937_64 random(19);
    std::vector<std::uint64_t> buffer;
    for (const std::uint64_t limit :
         {std::uint64_t(1), std::uint64_t(2048), std::uint64_t(2049), std::uint64_t(1) << 22,
          (std::uint64_t(1) << 22) + 1, std::uint64_t(0xffffffff)}) {
        for (const std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(33),
                                    std::size_t(64), std::size_t(65), std::size_t(5000)}) {
            SCOPED_TRACE("high halves below " + std::to_string(limit) + ", " + std::to_string(n));
            std::vector<std::uint64_t> keys(n);
            for (std::uint64_t& key : keys)
                key =
                    (random() % limit) << 32 | (random() % 3 == 0 ? random() % 4 : random() >> 32);
            std::vector<std::uint64_t> expected = keys;
            std::sort(expected.begin(), expected.end());
            std::vector<std::uint64_t> inPlace = keys, through = keys;
            light::sortKeys(inPlace.data(), n);
            light::sortKeysThrough(through.data(), n, buffer);
            EXPECT_EQ(inPlace, expected);
            EXPECT_EQ(through, expected);
        }
    }
}

// Both radix sorts of pairs, for keys of every width their passes split at
// and lengths about the one where the buffered sort hands over to the other:
// the keys come out in order, each still with its own value.
TEST(SortPairs, KeysInOrderWithTheirValues) {
    std::mt19937 random(17);
    light::SortBuffer buffer;
    for (const std::uint32_t limit : {1u, 2048u, 2049u, 1u << 22, (1u << 22) + 1, 0xffffffffu}) {
        for (const std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(33),
                                    std::size_t(64), std::size_t(65), std::size_t(5000)}) {
            SCOPED_TRACE("keys below " + std::to_string(limit) + ", " + std::to_string(n));
            std::vector<std::uint32_t> keys(n), values(n);
            std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
            for (std::size_t i = 0; i < n; ++i) {
                keys[i] = limit == 0xffffffffu ? random() : random() % limit;
                values[i] = static_cast<std::uint32_t>(i);
                expected.emplace_back(keys[i], values[i]);
            }
            std::sort(expected.begin(), expected.end());
            for (const bool through : {false, true}) {
                std::vector<std::uint32_t> k = keys, v = values;
                if (through)
                    light::sortPairsThrough(k.data(), v.data(), n, buffer);
                else
                    light::sortPairs(k.data(), v.data(), n);
                std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
                for (std::size_t i = 0; i < n; ++i)
                    got.emplace_back(k[i], v[i]);
                ASSERT_TRUE(std::is_sorted(k.begin(), k.end()));
                std::sort(got.begin(), got.end());
                EXPECT_EQ(got, expected) << (through ? "through a buffer" : "in place");
            }
        }
    }
}

} // namespace
