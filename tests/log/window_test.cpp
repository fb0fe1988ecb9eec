// The window's filter against the plain comparison of whole dates and times
// (tests/support/window_reference.h): a table of the edges, then random
// windows with typed fields out of range, and the bounds the plot's scan
// takes its short way within.
#include "log/window.h"
#include "support/case_name.h"
#include "support/log_fixture.h"
#include "support/window_reference.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <iterator>
#include <random>
#include <utility>

namespace {

using light::DateStamp;
using light::SearchWindow;
using light::TimeStamp;
using light::WindowFilter;
using logtest::date;
using logtest::time;

// The hundredths of both stamps are dropped, since a window here is set in whole seconds.
SearchWindow window(DateStamp from, DateStamp to, TimeStamp start, TimeStamp end) {
    SearchWindow w;
    w.fromYear = from.year, w.fromMonth = from.month, w.fromDay = from.day;
    w.toYear = to.year, w.toMonth = to.month, w.toDay = to.day;
    w.startHour = start.hour, w.startMin = start.minute, w.startSec = start.second;
    w.endHour = end.hour, w.endMin = end.minute, w.endSec = end.second;
    return w;
}

// Writes the time fields straight into the window, so values such as INT_MAX or INT_MIN reach the
// filter as they are. The dates span all of 2024, which leaves the time alone to decide for a case
// dated within that year.
SearchWindow typedTimes(std::int32_t h1, std::int32_t m1, std::int32_t s1, std::int32_t h2,
                        std::int32_t m2, std::int32_t s2) {
    SearchWindow w = window(date(1, 1, 2024), date(31, 12, 2024), time(0, 0, 0), time(0, 0, 0));
    w.startHour = h1, w.startMin = m1, w.startSec = s1;
    w.endHour = h2, w.endMin = m2, w.endSec = s2;
    return w;
}

TEST(WindowFilter, TakesWhatTheWindowSaysAtItsEdges) {
    const SearchWindow march = window(date(1, 3, 2024), date(31, 3, 2024), time(8, 0, 0),
                                      time(18, 0, 0)); // daytime in March
    const SearchWindow nights =
        window(date(1, 3, 2024), date(31, 3, 2024), time(22, 0, 0), time(6, 0, 0)); // past midnight
    SearchWindow typed = march; // fields no edit checks
    // The other fields stay those of March, so the dates begin on day 1 and end on day 31. The end
    // becomes 18:75:00, which sorts after 18:59:59 and before 19:00:00; the cases on both sides of
    // it rely on that.
    typed.fromMonth = 0, typed.toMonth = 13, typed.startHour = -5, typed.endMin = 75;
    // The expected answers are written by hand, apart from both filter and reference. A start
    // later than the end wraps past midnight. With a start hour of INT_MAX and an end of 23:59:59,
    // the time 23:59:59 is inside by the end alone; with a start of 0:00:01 and an end hour of
    // INT_MIN, 0:00:00 lies before the start and after the end, so it is outside.
    const struct {
        const char* name;
        SearchWindow window;
        DateStamp date;
        TimeStamp time;
        bool inside;
    } cases[] = {
        {"first day, first second", march, date(1, 3, 2024), time(8, 0, 0, 0), true},
        {"last day, last hundredth", march, date(31, 3, 2024), time(18, 0, 0, 99), true},
        {"a second before the start", march, date(15, 3, 2024), time(7, 59, 59, 99), false},
        {"a second after the end", march, date(15, 3, 2024), time(18, 0, 1), false},
        {"the day before", march, date(29, 2, 2024), time(12, 0, 0), false},
        {"the day after", march, date(1, 4, 2024), time(12, 0, 0), false},
        {"another year", march, date(15, 3, 2023), time(12, 0, 0), false},
        {"a day 0 of the log", march, date(0, 3, 2024), time(12, 0, 0), false},
        {"a month 13 of the log", march, date(1, 13, 2024), time(12, 0, 0), false},
        {"a minute 75 of the log inside", march, date(15, 3, 2024), time(9, 75, 0), true},
        {"a minute 75 of the log at the end", march, date(15, 3, 2024), time(18, 75, 0), false},
        {"night, before midnight", nights, date(15, 3, 2024), time(23, 30, 0), true},
        {"night, after midnight", nights, date(15, 3, 2024), time(5, 0, 0), true},
        {"night, its end", nights, date(15, 3, 2024), time(6, 0, 0, 99), true},
        {"night, noon", nights, date(15, 3, 2024), time(12, 0, 0), false},
        {"night, an hour 30 of the log", nights, date(15, 3, 2024), time(30, 0, 0), true},
        {"typed month 0 takes January", typed, date(1, 1, 2024), time(9, 0, 0), true},
        {"typed month 13 takes December", typed, date(31, 12, 2024), time(9, 0, 0), true},
        {"typed month 13 ends the year", typed, date(1, 1, 2025), time(9, 0, 0), false},
        {"typed hour -5 starts at 0", typed, date(15, 3, 2024), time(0, 0, 0), true},
        {"typed minute 75 ends past 18:59", typed, date(15, 3, 2024), time(18, 59, 59), true},
        {"typed minute 75 ends before 19", typed, date(15, 3, 2024), time(19, 0, 0), false},
        {"one second", typedTimes(5, 30, 0, 5, 30, 0), date(1, 6, 2024), time(5, 30, 0, 50), true},
        {"one second, the next", typedTimes(5, 30, 0, 5, 30, 0), date(1, 6, 2024), time(5, 30, 1),
         false},
        {"all but no second wrapped", typedTimes(12, 0, 0, 11, 59, 59), date(1, 6, 2024),
         time(11, 59, 59), true},
        {"wrapped past a time no clock shows", typedTimes(12, 0, 0, 11, 59, 59), date(1, 6, 2024),
         time(11, 59, 60), false},
        {"start past every time", typedTimes(INT_MAX, 0, 0, 23, 59, 59), date(1, 6, 2024),
         time(23, 59, 59), true},
        {"end before every time", typedTimes(0, 0, 1, INT_MIN, 0, 0), date(1, 6, 2024),
         time(0, 0, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference has to match the table first, because the date and time checks below take
        // its word. A mismatch ends the test at this case.
        ASSERT_EQ(logtest::plainInside(c.window, c.date, c.time), c.inside) << "the reference";
        const WindowFilter filter(c.window);
        EXPECT_EQ(filter.inside(c.date, c.time), c.inside);
        // Date and time are also compared apart, since a false from inside() does not tell which
        // half refused. On 29.2.2024 at 12:00 the March window refuses the date but takes the
        // time.
        EXPECT_EQ(filter.dateInside(c.date), logtest::plainDateInside(c.window, c.date));
        EXPECT_EQ(filter.timeInside(c.time), logtest::plainTimeInside(c.window, c.time));
    }
}

// Random windows, every field now and then at an edge of its type, against
// the reference: the time test, the table of hours before it, and the dates.
TEST(WindowFilter, AgreesWithThePlainComparisonForAnyTypedWindow) {
    // Values on both sides of the byte range are here on purpose: -256 and 256 would both turn
    // into 0 if a field were cut to eight bits.
    const std::int32_t edges[] = {INT_MIN, -256, -1, 0,  1,  5,  12,  13,  22,  23,  24,
                                  31,      32,   58, 59, 60, 99, 100, 254, 255, 256, INT_MAX};
    // The fixed seed gives the same windows and stamps on each run, so a failing round can be
    // repeated. Adding, removing or reordering draws changes all that follow.
    std::mt19937 random(7);
    // About half the draws are edges, the others run from -20 to 279. The cast comes before the
    // subtraction so that it is done on signed numbers.
    const auto field = [&]() -> std::int32_t {
        if (random() % 2)
            return edges[random() % std::size(edges)];
        return static_cast<std::int32_t>(random() % 300) - 20;
    };
    // Stamps hold bytes, so this draws from 0 to 255 only: about half from the edges, the others
    // from the low eight bits of a draw.
    const auto byte = [&]() -> std::uint8_t {
        const std::uint8_t edgeBytes[] = {0,  1,  5,  12, 13, 22,  23, 24,
                                          31, 58, 59, 60, 99, 100, 255};
        return random() % 2 ? edgeBytes[random() % std::size(edgeBytes)]
                            : static_cast<std::uint8_t>(random());
    };
    // Three draws in four fall in 2020 to 2027, so windows and dates often meet in the same years;
    // the fourth may be any field value.
    const auto year = [&]() -> std::int32_t {
        return random() % 4 ? 2020 + static_cast<std::int32_t>(random() % 8) : field();
    };
    for (int round = 0; round < 20000; ++round) {
        SearchWindow w;
        w.fromYear = year(), w.fromMonth = field(), w.fromDay = field();
        w.toYear = year(), w.toMonth = field(), w.toDay = field();
        w.startHour = field(), w.startMin = field(), w.startSec = field();
        w.endHour = field(), w.endMin = field(), w.endSec = field();
        const WindowFilter filter(w);
        for (int i = 0; i < 20; ++i) {
            // Designated initializers must follow the order in which the members are declared, and
            // they draw their random bytes in that order too.
            const TimeStamp t{
                .minute = byte(), .hour = byte(), .hundredths = byte(), .second = byte()};
            DateStamp d{.year = year(), .day = byte(), .month = byte()};
            const auto hour = filter.hourClass(t.hour);
            // Only a class that speaks for the whole hour can be checked with a single time:
            // kAllInside must mean inside, and the remaining answer outside, whatever the minute
            // and second. kSomeInside leaves the decision to timeInside().
            if (hour != WindowFilter::kSomeInside) {
                ASSERT_EQ(hour == WindowFilter::kAllInside, logtest::plainTimeInside(w, t))
                    << "hour class at " << int(t.hour) << ':' << int(t.minute) << ':'
                    << int(t.second);
            }
            ASSERT_EQ(filter.timeInside(t), logtest::plainTimeInside(w, t))
                << w.startHour << ':' << w.startMin << ':' << w.startSec << " - " << w.endHour
                << ':' << w.endMin << ':' << w.endSec << " at " << int(t.hour) << ':'
                << int(t.minute) << ':' << int(t.second);
            // Adding 0 promotes a byte to int, so the message shows a number and not a character.
            ASSERT_EQ(filter.dateInside(d), logtest::plainDateInside(w, d))
                << d.day + 0 << '.' << d.month + 0 << '.' << d.year;
            ASSERT_EQ(filter.dateAfter(d), logtest::plainDateAfter(w, d))
                << d.day + 0 << '.' << d.month + 0 << '.' << d.year;
            // A range of dates with one inside may hold one; one that cannot
            // holds none at its ends.
            DateStamp e{.year = year(), .day = byte(), .month = byte()};
            // someDateInside() is given the earlier date first. Swapping may change d, which is
            // why the checks of d alone come before this.
            if (light::dateKey(e) < light::dateKey(d))
                std::swap(d, e);
            // This holds in one direction only. With neither end inside, the window may still lie
            // between them, as March does between 1 January and 31 December, so nothing is
            // asserted then.
            if (logtest::plainDateInside(w, d) || logtest::plainDateInside(w, e)) {
                ASSERT_TRUE(filter.someDateInside(d, e)) << "from " << d.year << " to " << e.year;
            }
        }
    }
}

struct BoundCase {
    const char* name;
    SearchWindow window;
};

class WindowBounds : public testing::TestWithParam<BoundCase> {};

// Every packed time, real or not (an hour up to 39, any minute and second),
// for the real windows havakko-log plot reads: inside sets are ranges of
// packed times, so the bound's last time before it is inside, and so is all
// between.
TEST_P(WindowBounds, HoldOnlyTimesInside) {
    const SearchWindow& w = GetParam().window;
    const WindowFilter filter(w);
    // Mistakes are counted and checked once at the end, as each window is tried with 40 * 256 *
    // 256 = 2621440 times and a failure message for each would flood the output.
    int wrong = 0, badBound = 0;
    for (std::uint32_t h = 0; h < 40; ++h) {
        for (std::uint32_t m = 0; m < 256; ++m) {
            for (std::uint32_t s = 0; s < 256; ++s) {
                // Hour, minute and second take a byte each, highest first, so comparing packed
                // numbers compares the times: 8:00:00 is 0x080000 and 18:00:00 is 0x120000.
                const std::uint32_t packed = h << 16 | m << 8 | s;
                const TimeStamp t{.minute = static_cast<std::uint8_t>(m),
                                  .hour = static_cast<std::uint8_t>(h),
                                  .second = static_cast<std::uint8_t>(s)};
                const bool inside = filter.timeInside(packed);
                wrong += inside != logtest::plainTimeInside(w, t);
                if (inside) {
                    // The bound has one more byte below the packed second and is itself excluded.
                    // A bound of 0x12000100 gives (0x12000100 - 1) >> 8 = 0x120000, so 18:00:00 is
                    // the last time before it. UINT32_MAX stands for no end and maps to the
                    // highest packed time.
                    const std::uint32_t bound = filter.insideUpTo(packed);
                    const std::uint32_t lastBefore =
                        bound == UINT32_MAX ? 0xffffff : (bound - 1) >> 8;
                    // The bound must lie past the time asked about; this also catches a bound of
                    // 0, where the subtraction above wraps. Last times from hour 40 on are not
                    // asked about, as the loops do not cover them. A bound that stops early still
                    // passes.
                    badBound += bound <= packed << 8 ||
                                (lastBefore < (40u << 16) && !filter.timeInside(lastBefore));
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(badBound, 0);
}

// The two wrapped windows differ in their gap. From 12:00:00 to 11:59:59 packed times such as
// 11:59:60 stay outside, while from 10:00:01 to 10:00:00 no packed time lies between end and
// start. Googletest needs the generated names to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Windows, WindowBounds,
    testing::Values(BoundCase{"WholeDay", typedTimes(0, 0, 0, 23, 59, 59)},
                    BoundCase{"Daytime", typedTimes(8, 0, 0, 18, 0, 0)},
                    BoundCase{"Night", typedTimes(22, 0, 0, 6, 0, 0)},
                    BoundCase{"OneSecond", typedTimes(5, 30, 0, 5, 30, 0)},
                    BoundCase{"AllButNoSecondWrapped", typedTimes(12, 0, 0, 11, 59, 59)},
                    BoundCase{"NextSecondWrapped", typedTimes(10, 0, 1, 10, 0, 0)}),
    support::caseName);

} // namespace
