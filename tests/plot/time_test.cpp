// The chart's time: moments of any stored date and time, and the periods
// the time window admits.
#include "plot/moment.h"
#include "plot/time_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using namespace light::plot;
using light::CivilDate;
using light::civilFromDays;
using light::DateStamp;
using light::daysFromCivil;
using light::SearchWindow;
using light::TimeStamp;

// Stored fields can hold impossible values, so the cases pair normal dates and times with day 0,
// months 0 and 13, and overlong minutes, seconds and hundredths.
TEST(PlotMoments, DatesAndTimesAsStoredMapOntoOneAxis) {
    EXPECT_EQ(dayNumber(DateStamp{.year = 1970, .day = 1, .month = 1}), 0);
    EXPECT_EQ(dayNumber(DateStamp{.year = 2024, .day = 1, .month = 3}), 19783);
    EXPECT_EQ(dayNumber(DateStamp{.year = 2024, .day = 0, .month = 3}), 19782)
        << "day 0: the last of February";
    // Months carry into the neighbouring year: 13 of 2023 is January 2024, and 0 of 2024 is
    // December 2023.
    EXPECT_EQ(dayNumber(DateStamp{.year = 2023, .day = 1, .month = 13}),
              dayNumber(DateStamp{.year = 2024, .day = 1, .month = 1}));
    EXPECT_EQ(dayNumber(DateStamp{.year = 2024, .day = 1, .month = 0}),
              dayNumber(DateStamp{.year = 2023, .day = 1, .month = 12}));
    // The extremes fall in years near 2.19 billion either side of zero, beyond a signed 32-bit
    // year, so the round trip fails if the year is narrowed. -719468 is 1 March of year 0, and 59
    // is 1 March 1970.
    for (const std::int64_t day :
         {-800'000'000'000LL, -719'468LL, -1LL, 0LL, 59LL, 19783LL, 800'000'000'000LL}) {
        const CivilDate d = civilFromDays(day);
        EXPECT_EQ(daysFromCivil(d.year, d.month, d.day), day);
    }
    const auto tod = [](int h, int m, int s, int hs) {
        // Designated initializers must follow the declaration order of the members, hence minute
        // before hour.
        return timeOfDay(TimeStamp{.minute = static_cast<std::uint8_t>(m),
                                   .hour = static_cast<std::uint8_t>(h),
                                   .hundredths = static_cast<std::uint8_t>(hs),
                                   .second = static_cast<std::uint8_t>(s)});
    };
    // Counted in hundredths of a second: 4529678 here.
    EXPECT_EQ(tod(12, 34, 56, 78), ((12 * 60 + 34) * 60 + 56) * 100 + 78);
    // Out of range: the last moment before the next real one, in field order.
    EXPECT_EQ(tod(5, 75, 0, 0), tod(5, 59, 59, 99));
    EXPECT_EQ(tod(5, 10, 61, 0), tod(5, 10, 59, 99));
    EXPECT_EQ(tod(5, 10, 20, 150), tod(5, 10, 20, 99));
    // 5:75 stops at 5:59:59.99, one hundredth short of six, so clamping keeps the order of the
    // hours.
    EXPECT_LT(tod(5, 75, 0, 0), tod(6, 0, 0, 0));
}

SearchWindow times(int h1, int m1, int s1, int h2, int m2, int s2) {
    SearchWindow w;
    w.startHour = h1, w.startMin = m1, w.startSec = s1;
    w.endHour = h2, w.endMin = m2, w.endSec = s2;
    return w;
}

TEST(PlotTimeWindow, PeriodsEndWhereTheWindowDoes) {
    const Moment day = 19800 * kDay;
    const Moment never = std::numeric_limits<Moment>::max();
    const struct {
        const char* name;
        SearchWindow window;
        // The end is inclusive and covers the whole closing second, hence the + 99: a window to
        // 18:00:00 lasts until 18:00:00.99. A night window entered at 23:00 ends the next day, one
        // entered at 3:00 the same day. Where the end is one second before the start, no gap
        // remains and the period never ends.
        Moment at, end;
    } cases[] = {
        {"daytime", times(8, 0, 0, 18, 0, 0), day + 12 * kHour, day + 18 * kHour + 99},
        {"night before midnight", times(22, 0, 0, 6, 0, 0), day + 23 * kHour,
         day + kDay + 6 * kHour + 99},
        {"night after midnight", times(22, 0, 0, 6, 0, 0), day + 3 * kHour, day + 6 * kHour + 99},
        {"whole day", times(0, 0, 0, 23, 59, 59), day + 3 * kHour, never},
        {"whole day wrapped", times(12, 0, 0, 11, 59, 59), day + 3 * kHour, never},
        {"all but the last second", times(0, 0, 0, 23, 59, 58), day + 3 * kHour,
         day + kDay - kSecond - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TimeWindow(c.window).periodEnd(c.at), c.end);
    }
}

} // namespace
