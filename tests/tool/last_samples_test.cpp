// Each sensor's last sample as metrics finds it, against the conversion of
// every sample in the log's order, walked in one piece and in parts.
#include "log/unix_time.h"
#include "log/walker.h"
#include "support/case_name.h"
#include "support/log_fixture.h"
#include "support/time_zone.h"
#include "tool/last_samples.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using light::UnixHundredths;
using logtest::LogBytes;
using logtest::Zone;

// Every sample after the first day header through one clock, in order.
struct EverySample {
    light::tool::LastSamples last;
    light::UnixTimes clock;
    bool dated = false;

    void day(const light::DateStamp& date) {
        dated = true;
        clock.day(date);
    }
    void sample(const light::Sample& s) {
        if (!dated)
            return;
        if (const auto t = clock.at(s.time))
            last.sensors[s.channel] = light::tool::LastSample{true, s.value, *t};
    }
};

// Helsinki, 27.10.2024: 03:00-03:59 twice. Sensor 2's last sample is in the
// first pass; sensor 1's, after a restart of the program, in the second;
// sensor 4's after a clock set back a day, which the sample before it, a
// steady one, decides; sensor 3's on a steady day.
struct AutumnLog {
    LogBytes log;
    std::uint64_t before, change, restart, after, unreal, back; // the day headers

    AutumnLog() {
        log.sample(2, 12, 0, 0, 0, 1); // before any header
        before = log.bytes.size();
        log.day(26, 10, 2024);
        for (int i = 0; i < 400; ++i)
            log.sample(i % 4, 20 + i / 100, i % 60, i % 50, i % 100, std::uint16_t(1000 + i));
        change = log.bytes.size();
        log.day(27, 10, 2024);
        log.sample(0, 2, 50, 0, 0, 10);
        log.sample(3, 2, 60, 0, 0, 11); // no real time
        log.sample(0, 3, 10, 0, 0, 12);
        log.sample(1, 3, 50, 0, 0, 13);
        restart = log.bytes.size();
        log.day(27, 10, 2024);
        log.sample(0, 3, 5, 0, 0, 14);
        after = log.bytes.size();
        log.day(28, 10, 2024);
        log.sample(2, 12, 0, 0, 0, 15);
        log.sample(3, 12, 0, 0, 0, 16);
        unreal = log.bytes.size();
        log.day(31, 2, 2025);
        log.sample(2, 13, 0, 0, 0, 17); // no real date
        back = log.bytes.size();
        log.day(27, 10, 2024);
        log.sample(3, 3, 56, 0, 0, 18);
        log.bytes.insert(log.bytes.end(), {0, 1}); // a torn record
    }
};

struct Case {
    const char* name;
    std::vector<std::uint64_t AutumnLog::*> cuts; // after the one at 0
    std::uint64_t past = 0;                       // bytes past each of them
};

const Case kCases[] = {
    {"one_piece", {}},
    {"at_the_changing_day", {&AutumnLog::change}},
    // A part that begins in the repeated hour goes on from the one before.
    {"at_the_restart", {&AutumnLog::restart}},
    {"at_every_header",
     {&AutumnLog::before, &AutumnLog::change, &AutumnLog::restart, &AutumnLog::after,
      &AutumnLog::unreal, &AutumnLog::back}},
    // Parts that do not join: the log in one piece.
    {"inside_a_record", {&AutumnLog::restart}, 1},
};

class LastSamplesTest : public testing::TestWithParam<Case> {};

TEST_P(LastSamplesTest, AgreeWithEverySampleConverted) {
    Zone zone("Europe/Helsinki");
    const AutumnLog autumn;
    const logtest::TempDir dir;
    autumn.log.writeTo(dir.file("light.dat"));
    const int fd = ::open(dir.file("light.dat").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);

    EverySample every;
    every.last.walk = light::walkFile(fd, every);
    // The passes told apart: 03:50 summer time, 03:05 and 03:56 standard time.
    ASSERT_EQ(every.last.sensors[1].time, 1729990200 * UnixHundredths(100));
    ASSERT_EQ(every.last.sensors[0].time, 1729991100 * UnixHundredths(100));
    ASSERT_EQ(every.last.sensors[3].time, 1729994160 * UnixHundredths(100));

    std::vector<std::uint64_t> cuts{0};
    for (const auto header : GetParam().cuts)
        cuts.push_back(autumn.*header + GetParam().past);
    const light::tool::LastSamples got = light::tool::lastSamples(fd, cuts);
    ::close(fd);
    for (std::size_t c = 0; c < got.sensors.size(); ++c) {
        EXPECT_EQ(got.sensors[c].seen, every.last.sensors[c].seen) << "sensor " << c + 1;
        EXPECT_EQ(got.sensors[c].value, every.last.sensors[c].value) << "sensor " << c + 1;
        EXPECT_EQ(got.sensors[c].time, every.last.sensors[c].time) << "sensor " << c + 1;
    }
    EXPECT_EQ(got.walk.completeBytes, every.last.walk.completeBytes);
    EXPECT_EQ(got.walk.fileBytes, every.last.walk.fileBytes);
    EXPECT_FALSE(got.walk.failed());
}

INSTANTIATE_TEST_SUITE_P(Cuts, LastSamplesTest, testing::ValuesIn(kCases), support::caseName);

} // namespace
