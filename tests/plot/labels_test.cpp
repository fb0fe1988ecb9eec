// The chart's labels: ticks that suit the span, in Finnish formats.
#include "plot/axis_labels.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace light::plot;
using light::daysFromCivil;

// Days since 1.1.1970 scaled to Moment's unit plus the time of day, so at(1970, 1, 1) is 0; hours
// past 23 would simply run into the next day.
Moment at(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0) {
    return daysFromCivil(year, month, day) * kDay + hour * kHour + minute * kMinute +
           second * kSecond;
}

TEST(PlotLabels, TicksSuitTheSpan) {
    const struct {
        const char* name;
        Moment start, end;
        int maxTicks;
        const char* firstLabel;
        // What the label leaves out: the date for times of day, the year for dates, nothing when
        // the label is itself a year.
        const char* firstContext;
        const char* laterWithContext; // the next tick that tells its context again
    } cases[] = {
        {"seconds", at(2026, 3, 15, 14, 0, 5), at(2026, 3, 15, 14, 2, 5), 12, "14:00:10",
         "15.3.2026", ""},
        {"hours", at(2026, 3, 15, 10, 17), at(2026, 3, 15, 16, 40), 12, "11:00", "15.3.2026", ""},
        {"across midnight", at(2026, 3, 15, 20), at(2026, 3, 16, 4), 10, "20:00", "15.3.2026",
         "0:00 16.3.2026"},
        {"days", at(2026, 3, 10, 5), at(2026, 3, 24), 14, "11.3.", "2026", ""},
        {"weeks", at(2025, 12, 1), at(2026, 2, 1), 12, "1.12.", "2025", "5.1. 2026"},
        {"months", at(2026, 1, 20), at(2026, 8, 10), 12, "1.2.", "2026", ""},
        {"years", at(2015, 6, 1), at(2026, 1, 1), 12, "2016", "", ""},
        {"centuries", at(1, 1, 1), at(9999, 12, 31), 12, "1000", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TimeTick> ticks = timeTicks(c.start, c.end, c.maxTicks);
        ASSERT_FALSE(ticks.empty());
        // One tick over maxTicks is tolerated. The "seconds" row stays within it: ten-second steps
        // from 14:00:10 to 14:02:00 make 12.
        EXPECT_LE(static_cast<int>(ticks.size()), c.maxTicks + 1);
        EXPECT_GE(ticks.front().at, c.start);
        EXPECT_LE(ticks.back().at, c.end);
        EXPECT_EQ(ticks.front().label, c.firstLabel);
        EXPECT_EQ(ticks.front().context, c.firstContext);
        std::string later;
        // Starts after the first tick, whose context is checked above, and stops at the next one
        // that has any. In "weeks" that is the first Monday of the new year, 5.1.; with none,
        // later stays empty like the table's "".
        for (std::size_t i = 1; i < ticks.size() && later.empty(); ++i) {
            if (!ticks[i].context.empty())
                later = ticks[i].label + " " + ticks[i].context;
        }
        EXPECT_EQ(later, c.laterWithContext);
    }
}

TEST(PlotLabels, WeeksStartOnMondays) {
    // Day 0 gives 3, a Thursday counted from Monday as 0; Monday 5.1.1970 is day 4, and (4 + 3) %
    // 7 is 0.
    for (const TimeTick& tick : timeTicks(at(2026, 1, 1), at(2026, 3, 1), 9))
        EXPECT_EQ(((tick.at / kDay) + 3) % 7, 0) << tick.label; // 1.1.1970 was a Thursday
}

// The title names the dates drawn, whatever the window left open, and the
// window's time of day.
TEST(PlotLabels, TitleNamesTheDatesDrawn) {
    light::SearchWindow w =
        light::defaultWindow(light::DateStamp{.year = 2024, .day = 3, .month = 6});
    w.startHour = 22, w.endHour = 6, w.endMin = 0, w.endSec = 0;
    // The end is the last moment of 3.6.; without the - 1 it would fall on 4.6.
    EXPECT_EQ(windowTitle(w, at(2024, 6, 1), at(2024, 6, 3) + kDay - 1),
              "Käyrät 1.6.2024–3.6.2024, klo 22:00:00–6:00:00");
    const light::SearchWindow all = light::defaultWindow({.year = 2026, .day = 31, .month = 12});
    // The moments supply only the dates: the hours 12 and 13 must not replace the window's own
    // times.
    EXPECT_EQ(windowTitle(all, at(2025, 5, 6) + 12 * kHour, at(2025, 5, 6) + 13 * kHour),
              "Käyrät 6.5.2025–6.5.2025, klo 0:00:00–23:59:59");
    // Years print as they are, signed and unpadded.
    EXPECT_EQ(windowTitle(all, at(-5, 1, 1), at(12345, 2, 2)),
              "Käyrät 1.1.-5–2.2.12345, klo 0:00:00–23:59:59");
}

} // namespace
