// Which samples a search lists, over one small log that holds every case.
#include "log/search.h"
#include "support/case_name.h"
#include "support/listed_lines.h"
#include "support/log_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using logtest::date;
using logtest::LogBytes;
using logtest::TempDir;
using logtest::time;

using light::DateStamp;
using light::Sample;
using light::SearchWindow;
using light::TimeStamp;

LogBytes fixtureLog() {
    LogBytes log;
    log.sample(3, 10, 30, 0, 0, 1); // before any header: never listed
    log.day(15, 1, 2024);
    log.sample(0, 10, 0, 0, 0, 2);
    log.day(1, 2, 2024);
    log.sample(0, 9, 59, 59, 99, 3);
    log.sample(0, 10, 0, 0, 0, 4);
    log.sample(1, 11, 0, 0, 99, 5); // hundredths are not compared
    log.sample(2, 11, 0, 1, 0, 6);
    log.sample(3, 12, 0, 0, 0, 7);
    log.sample(0, 23, 30, 0, 0, 8);
    log.day(1, 2, 2024); // a restart on the same day
    log.sample(1, 3, 0, 0, 0, 9);
    log.day(5, 2, 2024);
    log.sample(2, 10, 30, 0, 0, 100, 100 << 8 | 100); // byte 100 in value and average
    log.sample(3, 5, 0, 0, 0, 100 << 8, 100);
    log.sample(0, 6, 0, 0, 0, 10);
    log.day(6, 2, 2024);
    log.sample(1, 10, 15, 0, 0, 11);
    log.day(1, 1, 2025);
    log.sample(0, 22, 0, 0, 0, 12);
    log.day(31, 12, 2999); // after "today"
    log.sample(0, 10, 0, 0, 0, 13);
    log.bytes.insert(log.bytes.end(), {0, 10, 10, 0, 0}); // torn: a sample's first five bytes
    return log;
}

const DateStamp kToday = date(1, 6, 2030);

SearchWindow window(DateStamp from, DateStamp to, TimeStamp start, TimeStamp end) {
    SearchWindow w;
    w.fromYear = from.year, w.fromMonth = from.month, w.fromDay = from.day;
    w.toYear = to.year, w.toMonth = to.month, w.toDay = to.day;
    w.startHour = start.hour, w.startMin = start.minute, w.startSec = start.second;
    w.endHour = end.hour, w.endMin = end.minute, w.endSec = end.second;
    return w;
}

struct WindowCase {
    const char* name;
    SearchWindow window;
    std::vector<std::uint16_t> listed; // values of the listed samples, in file order
};

SearchWindow withFields(SearchWindow w, std::int32_t SearchWindow::*field, std::int32_t v) {
    w.*field = v;
    return w;
}

const SearchWindow kAll = light::defaultWindow(kToday);

const WindowCase kCases[] = {
    {"all_edits_empty", kAll, {2, 3, 4, 5, 6, 7, 8, 9, 100, 25600, 10, 11, 12}},
    {"from_20_1_to_5_2_opens_at_1_2_and_closes_after_5_2",
     window(date(20, 1, 2024), date(5, 2, 2024), time(0, 0, 0), time(23, 59, 59)),
     {3, 4, 5, 6, 7, 8, 9, 100, 25600, 10}},
    {"ten_to_eleven_includes_11_00_00_excludes_11_00_01",
     window(date(1, 1, 0), kToday, time(10, 0, 0), time(11, 0, 0)),
     {2, 4, 5, 100, 11}},
    {"22_to_06_wraps_past_midnight",
     window(date(1, 1, 0), kToday, time(22, 0, 0), time(6, 0, 0)),
     {8, 9, 25600, 10, 12}},
    {"one_day_under_repeated_headers",
     window(date(1, 2, 2024), date(1, 2, 2024), time(0, 0, 0), time(23, 59, 59)),
     {3, 4, 5, 6, 7, 8, 9}},
    {"one_second", window(date(1, 1, 0), kToday, time(10, 0, 0), time(10, 0, 0)), {2, 4}},
    {"from_after_to_lists_nothing",
     window(date(6, 2, 2024), date(5, 2, 2024), time(0, 0, 0), time(23, 59, 59)),
     {}},
    {"to_month_13_takes_all_of_the_year",
     withFields(withFields(kAll, &SearchWindow::toMonth, 13), &SearchWindow::toYear, 2024),
     {2, 3, 4, 5, 6, 7, 8, 9, 100, 25600, 10, 11}},
    {"negative_start_second_is_before_every_second",
     withFields(window(date(1, 1, 0), kToday, time(10, 0, 0), time(10, 0, 0)),
                &SearchWindow::startSec, -1),
     {2, 4}},
    {"end_hour_beyond_a_byte_takes_the_rest_of_the_day",
     withFields(withFields(kAll, &SearchWindow::startHour, 22), &SearchWindow::endHour, INT_MAX),
     {8, 12}},
    {"far_future_from_lists_nothing", withFields(kAll, &SearchWindow::fromYear, 9999), {}},
};

class SearchWindowTest : public testing::TestWithParam<WindowCase> {};

TEST_P(SearchWindowTest, ListsExactlyTheSamplesInside) {
    TempDir dir;
    const std::string path = dir.file("light.dat");
    fixtureLog().writeTo(path);
    const light::SearchResult result = light::searchLog(path, GetParam().window);
    ASSERT_FALSE(result.failed());
    EXPECT_FALSE(result.full);
    EXPECT_EQ(logtest::listedValues(result), GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(Windows, SearchWindowTest, testing::ValuesIn(kCases), support::caseName);

TEST(SearchLog, HitCarriesTheWholeRecordAndItsDate) {
    TempDir dir;
    const std::string path = dir.file("light.dat");
    fixtureLog().writeTo(path);
    const auto result = light::searchLog(
        path, window(date(5, 2, 2024), date(5, 2, 2024), time(10, 30, 0), time(10, 30, 0)));
    ASSERT_EQ(result.hits.size(), 1u);
    const auto lines = logtest::listedHits(result.log.fd(), result.hits);
    ASSERT_TRUE(lines[0]);
    const light::Hit& hit = *lines[0];
    EXPECT_EQ(hit.date(), date(5, 2, 2024));
    EXPECT_EQ(hit.time(), time(10, 30, 0));
    EXPECT_EQ(hit.channel, 2);
    EXPECT_EQ(hit.value, 100);
    EXPECT_EQ(hit.average, 100 << 8 | 100);
}

TEST(SearchLog, EmptyLogListsNothing) {
    TempDir dir;
    const std::string path = dir.file("light.dat");
    LogBytes{}.writeTo(path);
    const auto result = light::searchLog(path, kAll);
    EXPECT_FALSE(result.failed());
    EXPECT_TRUE(result.hits.empty());
}

TEST(SearchLog, MissingLogIsCreatedEmptyForTheOwner) {
    TempDir dir;
    const std::string path = dir.file("light.dat");
    const auto result = light::searchLog(path, kAll);
    EXPECT_FALSE(result.failed());
    EXPECT_TRUE(result.hits.empty());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A FIFO in the log's place has no writer: opening it must not wait for one
// (the search would never end, nor the program that waits for it to quit).
TEST(SearchLog, FifoInPlaceOfTheLogListsNothingAtOnce) {
    TempDir dir;
    const std::string path = dir.file("light.dat");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const auto result = light::searchLog(path, kAll);
    EXPECT_TRUE(result.hits.empty());
}

TEST(SearchLog, LogThatCannotBeOpenedListsNothingAndSaysWhy) {
    TempDir dir;
    const auto result = light::searchLog(dir.file("no-such-dir/light.dat"), kAll);
    EXPECT_EQ(result.error, ENOENT);
    EXPECT_TRUE(result.hits.empty());
}

// Where the list has no more room, it keeps exactly the lines before that
// point, in file order, and says it is full.
struct RoomCase {
    const char* name;
    std::uint64_t maxLines;
    std::uint64_t budgetBytes; // 0: none
    bool full;
};

class SearchRoomTest : public testing::TestWithParam<RoomCase> {};

TEST_P(SearchRoomTest, KeepsTheFirstLines) {
    // Every other sample listed: a run a line, the list's largest shape.
    LogBytes log;
    log.day(1, 2, 2024);
    for (int i = 0; i < 120'000; ++i)
        log.sample(i % 4, i % 2 ? 3 : 10, (i / 2) % 60, 0, 0, static_cast<std::uint16_t>(i));
    TempDir dir;
    const std::string path = dir.file("light.dat");
    log.writeTo(path);
    SearchWindow tenToEleven = kAll;
    tenToEleven.startHour = 10, tenToEleven.endHour = 10;
    const auto all = logtest::listedValues(light::searchLog(path, tenToEleven));
    ASSERT_EQ(all.size(), 60'000u);

    light::MemoryBudget budget(GetParam().budgetBytes, [] { return std::nullopt; });
    light::SearchLimits limits;
    limits.maxLines = GetParam().maxLines;
    limits.budget = GetParam().budgetBytes ? &budget : nullptr;
    const light::SearchResult result = light::searchLog(path, tenToEleven, limits);
    EXPECT_EQ(result.full, GetParam().full);
    const auto listed = logtest::listedValues(result);
    EXPECT_EQ(listed.size() < all.size(), GetParam().full);
    EXPECT_LE(listed.size(), GetParam().maxLines);
    EXPECT_EQ(listed, std::vector<std::uint16_t>(all.begin(), all.begin() + listed.size()));
    EXPECT_LE(result.hits.memoryBytes(),
              GetParam().budgetBytes ? GetParam().budgetBytes : SIZE_MAX);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, SearchRoomTest,
    testing::Values(RoomCase{"no_line_at_all", 0, 0, true}, RoomCase{"one_line", 1, 0, true},
                    RoomCase{"just_below_all", 59'999, 0, true},
                    RoomCase{"exactly_all", 60'000, 0, false},
                    RoomCase{"budget_of_a_chunk", light::kMaxListedLines, 80'000, true},
                    RoomCase{"budget_for_all", light::kMaxListedLines, 10'000'000, false}),
    support::caseName);

// A large log is walked in parts on threads of their own; its list must be
// the one a walk in one piece gives, run for run, for every window, and where
// a part runs out of room, the first lines of the whole log.
LogBytes logOfManyDays() {
    LogBytes log;
    log.sample(1, 12, 0, 0, 0, 1); // undated
    std::mt19937 random(7);
    for (int d = 1; d <= 48; ++d) {
        log.day(d % 28 + 1, 1 + d / 28, 2024);
        if (d == 20)
            log.day(d % 28 + 1, 1 + d / 28, 2024); // a restart
        const int samples = 100 + static_cast<int>(random() % 900);
        for (int i = 0; i < samples; ++i) {
            const int second = i * 86'399 / samples;
            // Byte 100 in values and averages, where a cut must not fall.
            const auto value = static_cast<std::uint16_t>(random() % 4 ? random() : 100);
            log.sample(static_cast<int>(random() % 4), second / 3600, second / 60 % 60, second % 60,
                       i % 100, value, static_cast<std::uint16_t>(100 << 8 | 100));
        }
    }
    return log;
}

struct ListedRun {
    std::uint64_t offset, count;
    DateStamp date;
    bool operator==(const ListedRun&) const = default;
};

std::vector<ListedRun> runsOf(const light::HitList& hits) {
    std::vector<ListedRun> runs;
    hits.forEachRun([&](const light::HitRun& r) { runs.push_back({r.offset, r.count, r.date}); });
    return runs;
}

light::SearchLimits inParts(light::SearchLimits limits = {}) {
    limits.minPart = 4096;
    return limits;
}

// The log of many days, open for the test; night lists short runs, so that
// its list takes a chunk of memory in each part.
class SearchInParts : public testing::Test {
protected:
    void SetUp() override {
        logOfManyDays().writeTo(dir.file("light.dat"));
        fd = ::open(dir.file("light.dat").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        night.startHour = 22, night.endHour = 5;
    }
    void TearDown() override { ::close(fd); }

    TempDir dir;
    int fd = -1;
    SearchWindow night = kAll;
};

TEST_F(SearchInParts, ListsWhatOneWalkLists) {
    ASSERT_GT(light::cutLog(fd, 200'000, light::kMaxLogParts, 4096).size(), 2u)
        << "the log is not cut: one processor?";
    SearchWindow someDays = kAll;
    someDays.fromYear = someDays.toYear = 2024;
    someDays.fromMonth = 1, someDays.fromDay = 10, someDays.toMonth = 2, someDays.toDay = 3;
    const struct {
        const char* name;
        SearchWindow window;
    } windows[] = {{"everything", kAll},
                   {"night", night},
                   {"some_days", someDays},
                   {"nothing", withFields(kAll, &SearchWindow::fromYear, 9999)}};
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        const light::SearchResult whole = light::searchFile(fd, w.window);
        const light::SearchResult parts = light::searchFile(fd, w.window, inParts());
        EXPECT_FALSE(parts.full || parts.failed() || parts.stopped);
        EXPECT_EQ(parts.hits.size(), whole.hits.size());
        EXPECT_EQ(parts.hits.runs(), whole.hits.runs());
        EXPECT_EQ(runsOf(parts.hits), runsOf(whole.hits));
        EXPECT_EQ(logtest::listedTexts(fd, parts.hits), logtest::listedTexts(fd, whole.hits));
    }
}

TEST_F(SearchInParts, OutOfRoomKeepsTheFirstLinesOfTheLog) {
    const std::uint64_t lines = light::searchFile(fd, night).hits.size();
    const struct {
        const char* name;
        std::uint64_t maxLines, budgetBytes;
    } cases[] = {
        {"line_limit_in_a_later_part", lines - 10, 0},
        // One part's list takes a chunk of 64 KiB: this holds one list, not eight.
        {"budget_for_one_list", light::kMaxListedLines, 200'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A budget for each search, as the window makes.
        light::MemoryBudget partsBudget(c.budgetBytes, [] { return std::nullopt; });
        light::MemoryBudget wholeBudget(c.budgetBytes, [] { return std::nullopt; });
        const auto limits = [&](light::MemoryBudget& budget) {
            light::SearchLimits l;
            l.maxLines = c.maxLines;
            l.budget = c.budgetBytes ? &budget : nullptr;
            return l;
        };
        const light::SearchResult parts =
            light::searchFile(fd, night, inParts(limits(partsBudget)));
        const light::SearchResult whole = light::searchFile(fd, night, limits(wholeBudget));
        EXPECT_EQ(parts.full, whole.full);
        EXPECT_EQ(runsOf(parts.hits), runsOf(whole.hits));
        EXPECT_LE(parts.hits.size(), c.maxLines);
    }
}

TEST(SearchLog, StopsWhenAsked) {
    TempDir dir;
    const std::string path = dir.file("light.dat");
    fixtureLog().writeTo(path);
    const std::atomic<bool> stop{true};
    light::SearchLimits limits;
    limits.stop = light::StopToken(stop);
    const auto result = light::searchLog(path, kAll, limits);
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.full);
    EXPECT_TRUE(result.hits.empty());
}

// The list holds where its lines stand; a log cut short under it leaves the
// lines past the cut unreadable, which show empty and sort first.
TEST(SearchLog, LogCutShortUnderTheList) {
    TempDir dir;
    const std::string path = dir.file("light.dat");
    fixtureLog().writeTo(path);
    const auto result = light::searchLog(path, kAll);
    const std::vector<std::string> before = logtest::listedTexts(result.log.fd(), result.hits);
    ASSERT_EQ(before.size(), 13u);
    // Cut inside the fifth listed sample: the undated one, a header, the
    // first listed, a header, three more, then four bytes of it.
    ASSERT_EQ(::truncate(path.c_str(), 9 + 7 + 9 + 7 + 3 * 9 + 4), 0);
    const std::vector<std::string> after = logtest::listedTexts(result.log.fd(), result.hits);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i], i < 4 ? before[i] : std::string()) << "line " << i;

    const light::SortResult sorted = light::sortLines(result.log.fd(), result.hits);
    ASSERT_EQ(sorted.status, light::SortResult::Status::sorted);
    std::vector<std::string> expected = after;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(logtest::listedTexts(result.log.fd(), result.hits, sorted.order), expected);
}

} // namespace
