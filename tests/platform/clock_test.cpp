#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>

namespace {

// A zone three hours ahead of UTC, written as a POSIX rule so no zone data
// is needed; local midnight is UTC 21:00.
class SystemClockTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "XYZ-3", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
    light::SystemClock clock;
};

// The second the clock reads from. std::time() may read the kernel's coarse
// clock, which lags the real one by up to a few milliseconds and so can still
// show the second before.
std::time_t realSecond() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

int secondOfDay(const light::TimeStamp& t) {
    return (t.hour * 60 + t.minute) * 60 + t.second;
}

TEST_F(SystemClockTest, GivesLocalTimeAndFullDate) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::time_t before = realSecond();
        const light::DateStamp date = clock.today();
        const light::TimeStamp time = clock.timeOfDay();
        const std::time_t after = realSecond();
        if (before != after)
            continue; // a second went by; look again
        std::tm utc{};
        gmtime_r(&before, &utc);
        const int expected = ((utc.tm_hour + 3) % 24 * 60 + utc.tm_min) * 60 + utc.tm_sec;
        EXPECT_EQ(secondOfDay(time), expected);
        std::tm local{};
        localtime_r(&before, &local);
        EXPECT_EQ(date.year, local.tm_year + 1900);
        EXPECT_EQ(date.month, local.tm_mon + 1);
        EXPECT_EQ(date.day, local.tm_mday);
        EXPECT_LE(time.hundredths, 99);
        return;
    }
    FAIL() << "could not read the clock within one second";
}

TEST_F(SystemClockTest, HundredthsRunThroughTheSecond) {
    std::set<int> seen;
    for (int i = 0; i < 100; ++i) {
        const light::TimeStamp now = clock.timeOfDay();
        ASSERT_LE(now.hundredths, 99);
        seen.insert(now.hundredths);
        timespec pause{0, 3'000'000};
        nanosleep(&pause, nullptr);
    }
    EXPECT_GT(seen.size(), 10u);
}

} // namespace
