// The log's local times as Unix time, in the zones of the users we know.
#include "log/unix_time.h"
#include "support/case_name.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace light;

namespace {

using logtest::Zone;

struct Stamp {
    DateStamp date;
    TimeStamp time;
};

Stamp at(int d, int m, int y, int h, int min, int s, int hs = 0) {
    return Stamp{DateStamp{.year = y, .day = std::uint8_t(d), .month = std::uint8_t(m)},
                 TimeStamp{.minute = std::uint8_t(min),
                           .hour = std::uint8_t(h),
                           .hundredths = std::uint8_t(hs),
                           .second = std::uint8_t(s)}};
}

// The instants of samples given in log order, a day header before each new date.
std::vector<std::optional<UnixHundredths>> convert(const std::vector<Stamp>& stamps) {
    UnixTimes times;
    std::vector<std::optional<UnixHundredths>> out;
    std::optional<DateStamp> date;
    for (const Stamp& s : stamps) {
        if (!date || !(*date == s.date)) {
            times.day(s.date);
            date = s.date;
        }
        out.push_back(times.at(s.time));
    }
    return out;
}

constexpr UnixHundredths kAutumnChange = 172'999'080'000; // 27.10.2024 01:00 UTC, in hundredths

struct Case {
    const char* name;
    std::vector<Stamp> log;
    std::vector<std::optional<UnixHundredths>> want; // in hundredths of a second
};

class UnixTimesHelsinki : public testing::TestWithParam<Case> {};

TEST_P(UnixTimesHelsinki, ReadsEachSampleAsItsInstant) {
    Zone zone("Europe/Helsinki");
    EXPECT_EQ(convert(GetParam().log), GetParam().want);
}

// Seconds since 1970 as hundredths.
constexpr UnixHundredths s(std::int64_t seconds, int hundredths = 0) {
    return seconds * 100 + hundredths;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnixTimesHelsinki,
    testing::Values(
        Case{"winter_and_summer",
             {at(3, 1, 2024, 12, 0, 0), at(3, 6, 2024, 21, 47, 48, 50)},
             {s(1704276000), s(1717440468, 50)}},
        // 03:00-03:59 twice: the log's order tells the passes apart.
        Case{"repeated_hour_in_order",
             {at(27, 10, 2024, 2, 59, 59, 75), at(27, 10, 2024, 3, 0, 0),
              at(27, 10, 2024, 3, 59, 59), at(27, 10, 2024, 3, 0, 0, 25),
              at(27, 10, 2024, 3, 30, 0), at(27, 10, 2024, 4, 0, 0)},
             {s(1729987199, 75), s(1729987200), s(1729990799), s(1729990800, 25), s(1729992600),
              s(1729994400)}},
        Case{"repeated_hour_jitter_in_second_pass",
             {at(27, 10, 2024, 3, 50, 0), at(27, 10, 2024, 3, 20, 0, 10),
              at(27, 10, 2024, 3, 20, 0, 5)},
             {s(1729990200), s(1729992000, 10), s(1729992000, 5)}},
        // Two copies of the program write a little out of order: still summer time.
        Case{"repeated_hour_jitter",
             {at(27, 10, 2024, 3, 20, 0, 10), at(27, 10, 2024, 3, 20, 0, 5),
              at(27, 10, 2024, 3, 20, 0, 30)},
             {s(1729988400, 10), s(1729988400, 5), s(1729988400, 30)}},
        // Nothing before it to go by: the first pass.
        Case{"repeated_hour_first_in_log", {at(27, 10, 2024, 3, 15, 0)}, {s(1729988100)}},
        // Gaps of most of an hour between samples in the two passes.
        Case{"repeated_hour_after_a_gap",
             {at(27, 10, 2024, 3, 50, 0), at(27, 10, 2024, 3, 5, 0), at(27, 10, 2024, 3, 40, 0)},
             {s(1729990200), s(1729991100), s(1729993200)}},
        // The skipped spring hour maps as mktime maps it: 03:30 is 04:30 summer time.
        Case{"skipped_hour",
             {at(31, 3, 2024, 2, 59, 59), at(31, 3, 2024, 3, 30, 0), at(31, 3, 2024, 4, 30, 0)},
             {s(1711846799), s(1711848600), s(1711848600)}},
        Case{"day_after_each_change",
             {at(1, 4, 2024, 0, 0, 0), at(28, 10, 2024, 0, 0, 0)},
             {s(1711918800), s(1730066400)}},
        Case{"first_and_last_real_years",
             {at(1, 1, 1, 12, 0, 0), at(31, 12, 9999, 23, 59, 59, 99)},
             // Helsinki's mean time before 1878 was 1:39:49 ahead of UTC.
             {s(-62135596800 + 12 * 3600 - 5989), s(253402300799 - 7200, 99)}},
        Case{"impossible_dates_and_times",
             {at(1, 13, 2024, 12, 0, 0), at(0, 1, 2024, 12, 0, 0), at(29, 2, 2023, 12, 0, 0),
              at(31, 4, 2024, 12, 0, 0), at(1, 1, 0, 12, 0, 0), at(1, 1, 10000, 12, 0, 0),
              at(1, 1, 2024, 24, 0, 0), at(1, 1, 2024, 12, 60, 0), at(1, 1, 2024, 12, 0, 60),
              at(1, 1, 2024, 12, 0, 0, 100), at(29, 2, 2024, 12, 0, 0)},
             {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
              std::nullopt, std::nullopt, std::nullopt, std::nullopt, s(1709200800)}}),
    support::caseName);

TEST(UnixTimes, HonoursTheZoneOfTZ) {
    const std::vector<Stamp> noon{at(3, 6, 2024, 12, 0, 0)};
    const struct {
        const char* zone;
        UnixHundredths want;
    } zones[] = {{"UTC", s(1717416000)},
                 {"America/New_York", s(1717430400)},
                 {"Asia/Kolkata", s(1717396200)},
                 {"Europe/Helsinki", s(1717405200)}};
    for (const auto& z : zones) {
        Zone zone(z.zone);
        EXPECT_EQ(convert(noon), std::vector<std::optional<UnixHundredths>>{z.want}) << z.zone;
    }
}

// A whole autumn night sample by sample: strictly rising, each at its instant.
TEST(UnixTimes, AnAutumnNightRisesStrictly) {
    Zone zone("Europe/Helsinki");
    UnixTimes times;
    times.day(DateStamp{.year = 2024, .day = 27, .month = 10});
    const UnixHundredths start = kAutumnChange - s(2 * 3600); // 02:00 summer time
    for (UnixHundredths t = start; t < kAutumnChange + s(2 * 3600); t += 25) {
        const auto seconds = static_cast<std::time_t>(t / 100);
        std::tm local{};
        localtime_r(&seconds, &local);
        const auto got = times.at(TimeStamp{.minute = std::uint8_t(local.tm_min),
                                            .hour = std::uint8_t(local.tm_hour),
                                            .hundredths = std::uint8_t(t % 100),
                                            .second = std::uint8_t(local.tm_sec)});
        ASSERT_EQ(got, t);
    }
}

// Steady: every hour of a real date but the one the clock changes in.
TEST(UnixTimes, TellsTheHoursTheClockChangesIn) {
    Zone zone("Europe/Helsinki");
    const struct {
        Stamp hour;
        bool steady;
    } hours[] = {{at(27, 10, 2024, 2, 0, 0), true},  {at(27, 10, 2024, 3, 0, 0), false},
                 {at(27, 10, 2024, 4, 0, 0), true},  {at(31, 3, 2024, 3, 0, 0), false},
                 {at(26, 10, 2024, 23, 0, 0), true}, {at(31, 2, 2025, 12, 0, 0), false}};
    for (const auto& h : hours) {
        UnixTimes times;
        times.day(h.hour.date);
        EXPECT_EQ(times.steadyHour(h.hour.time.hour), h.steady)
            << int(h.hour.date.day) << "." << int(h.hour.date.month) << " "
            << int(h.hour.time.hour);
    }
}

// A clock told the instant of the sample before reads the repeated hour as
// after that sample.
TEST(UnixTimes, FollowsAnInstantGiven) {
    Zone zone("Europe/Helsinki");
    const Stamp secondPass = at(27, 10, 2024, 3, 5, 0);
    UnixTimes fresh, told;
    fresh.day(secondPass.date);
    told.day(secondPass.date);
    told.follow(s(1729990200)); // 03:50 in the first pass
    EXPECT_EQ(fresh.at(secondPass.time), s(1729987500));
    EXPECT_EQ(told.at(secondPass.time), s(1729991100));
}

TEST(UnixTimes, DaysFromCivilAgreesWithTimegm) {
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::tm tm{};
        tm.tm_year = int(random() % 9999) + 1 - 1900;
        tm.tm_mon = int(random() % 12);
        tm.tm_mday = int(random() % 28) + 1;
        const std::int64_t want = ::timegm(&tm) / 86400;
        ASSERT_EQ(daysFromCivil(tm.tm_year + 1900, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday)),
                  want)
            << tm.tm_year + 1900 << "-" << tm.tm_mon + 1 << "-" << tm.tm_mday;
    }
}

} // namespace
