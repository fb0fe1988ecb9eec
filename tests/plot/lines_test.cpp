// The chart's lines against a plain model that draws every step of every
// sensor, on random logs with restarts, gaps, a clock set back, days in
// random order and odd records, for several windows, widths and ways of
// cutting the log.
#include "log/log_parts.h"
#include "log/walker.h"
#include "plot/day_kernel.h"
#include "plot/log_scan.h"
#include "plot/moment.h"
#include "plot/time_window.h"
#include "support/case_name.h"
#include "support/log_fixture.h"
#include "support/window_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace light::plot;
using light::DateStamp;
using light::SearchWindow;
using logtest::LogBytes;
using logtest::TempDir;

// Every step drawn one by one, from the samples as the search's own tests
// list them: a level holds from a sample to its sensor's next one, but not
// past the end of the window's period, over a start of the program (the
// first sample of a sensor after a header with average 0, one a header:
// levels end at the last listed sample) or backwards in time.
class EveryStep {
public:
    explicit EveryStep(const SearchWindow& window) : window_(window), times_(window) {}

    void day(const DateStamp& date) {
        date_ = date;
        dayInside_ = logtest::plainDateInside(window_, date);
        firstAfterHeader_.assign(kSensors, true);
    }
    void sample(const light::Sample& s) {
        if (s.channel >= kSensors)
            return;
        if (firstAfterHeader_.size() == kSensors && firstAfterHeader_[s.channel]) {
            firstAfterHeader_[s.channel] = false;
            if (s.average == 0) {
                startSeen_ = true; // once a header
                firstAfterHeader_.assign(kSensors, false);
            }
        }
        if (!dayInside_ || !logtest::plainTimeInside(window_, s.time))
            return;
        const Moment at = dayNumber(date_) * kDay + timeOfDay(s.time);
        if (any_ && (startSeen_ || at < last_))
            endAll(last_);
        else if (any_ && at > times_.periodEnd(last_))
            endAll(times_.periodEnd(last_));
        startSeen_ = false;
        any_ = true;
        last_ = at;
        earliest_ = std::min(earliest_, at);
        latest_ = std::max(latest_, at);
        const int level = static_cast<int>(light::percentOf(s.value));
        Held& held = held_[s.channel];
        if (held.on) {
            lines_.push_back({s.channel, held.level, held.level, held.since, at});
            lines_.push_back(
                {s.channel, std::min(level, held.level), std::max(level, held.level), at, at});
        } else {
            lines_.push_back({s.channel, level, level, at, at});
        }
        held = {true, level, at};
    }
    void finish() {
        if (any_)
            endAll(last_);
    }

    // The levels each column shows, the columns laid as the trace lays them.
    std::vector<HalfLevels> draw(const Trace& trace) const {
        std::vector<HalfLevels> cells(static_cast<std::size_t>(trace.columns) * kSensors);
        for (const Line& line : lines_) {
            for (int c = trace.columnOf(line.from); c <= trace.columnOf(line.to); ++c)
                cells[static_cast<std::size_t>(c) * kSensors + line.sensor].addRange(line.lo,
                                                                                     line.hi);
        }
        return cells;
    }

    bool any() const { return any_; }
    Moment earliest() const { return earliest_; }
    Moment latest() const { return latest_; }

private:
    struct Held {
        bool on = false;
        int level = 0;
        Moment since = 0;
    };
    struct Line { // levels lo..hi from one moment to another
        std::size_t sensor;
        int lo, hi;
        Moment from, to;
    };

    void endAll(Moment at) {
        for (std::size_t s = 0; s < kSensors; ++s) {
            if (held_[s].on)
                lines_.push_back({s, held_[s].level, held_[s].level, held_[s].since, at});
            held_[s].on = false;
        }
    }

    SearchWindow window_;
    TimeWindow times_;
    DateStamp date_;
    bool dayInside_ = false;
    std::vector<bool> firstAfterHeader_;
    bool startSeen_ = false, any_ = false;
    Moment last_ = 0, earliest_ = INT64_MAX, latest_ = INT64_MIN;
    Held held_[kSensors];
    std::vector<Line> lines_;
};

// About three weeks of the recorder's log, with what a real one holds now
// and then; returns it with the offsets of its day headers.
LogBytes randomLog(unsigned seed, std::vector<std::uint64_t>& headers) {
    std::mt19937 rng(seed);
    const auto chance = [&rng](double p) {
        return std::uniform_real_distribution<>(0, 1)(rng) < p;
    };
    LogBytes log;
    std::int32_t value[kSensors] = {1000, 20000, 40000, 65000};
    const auto header = [&](int day) {
        headers.push_back(log.bytes.size());
        log.day(day, 3, 2024);
    };
    for (int day = 1; day <= 20; ++day) {
        if (chance(0.15))
            continue; // the program did not run that day
        header(day);
        // Started that morning, or running on past midnight.
        bool restarted = chance(0.5);
        int t =
            static_cast<int>(rng() % (restarted ? 8 * kHour : kMinute)); // hundredths into the day
        // A sensor whose joystick is unplugged until some hour, maybe the last.
        const int silent = static_cast<int>(rng() % kSensors);
        const int silentUntil = static_cast<int>(rng() % 3 == 0   ? 0
                                                 : rng() % 2 == 0 ? rng() % kDay
                                                                  : kDay - rng() % kHour);
        while (t < kDay) {
            if (chance(0.002)) { // a start of the program, or a second header
                header(day);
                restarted = chance(0.7);
            }
            for (int s = 0; s < kSensors; ++s) {
                if (!chance(0.5) || (s == silent && t < silentUntil))
                    continue;
                value[s] = std::clamp<std::int32_t>(
                    value[s] + static_cast<std::int32_t>(rng() % 8001) - 4000 +
                        (chance(0.01) ? static_cast<std::int32_t>(rng() % 60001) - 30000 : 0),
                    0, 65535);
                const int minute = chance(0.001) ? 75 : t / kMinute % 60;
                log.sample(s, t / kHour, minute, t / kSecond % 60, t % kSecond,
                           static_cast<std::uint16_t>(value[s]),
                           restarted ? 0 : static_cast<std::uint16_t>(rng() % 3000));
            }
            restarted = false;
            if (chance(0.0005))
                log.sample(7, t / kHour, t / kMinute % 60, 0, 0, 100); // not a sensor
            t += chance(0.01) ? static_cast<int>(rng() % (3 * kHour))
                              : 25 + static_cast<int>(rng() % 400);
            if (chance(0.001))
                t = std::max(0, t - static_cast<int>(rng() % kHour)); // the clock set back
        }
    }
    return log;
}

// The samples after every other day header in random order, as a clock set
// back and forth or two logs merged would leave them.
void shuffleEveryOtherDay(LogBytes& log, const std::vector<std::uint64_t>& headers, unsigned seed) {
    std::mt19937 rng(seed);
    for (std::size_t h = 0; h < headers.size(); h += 2) {
        const std::size_t first = headers[h] + light::kDayHeaderSize;
        const std::size_t end = h + 1 < headers.size() ? headers[h + 1] : log.bytes.size();
        const std::size_t count = (end - first) / light::kSampleSize;
        for (std::size_t i = count; i > 1; --i) {
            const std::size_t j = rng() % i;
            std::swap_ranges(
                log.bytes.begin() +
                    static_cast<std::ptrdiff_t>(first + (i - 1) * light::kSampleSize),
                log.bytes.begin() + static_cast<std::ptrdiff_t>(first + i * light::kSampleSize),
                log.bytes.begin() + static_cast<std::ptrdiff_t>(first + j * light::kSampleSize));
        }
    }
}

SearchWindow window(int startHour, int endHour, int fromDay = 1, int toDay = 31) {
    SearchWindow w = light::defaultWindow(DateStamp{.year = 2030, .day = 1, .month = 1});
    w.fromYear = w.toYear = 2024;
    w.fromMonth = w.toMonth = 3;
    w.fromDay = fromDay, w.toDay = toDay;
    w.startHour = startHour, w.endHour = endHour;
    w.startMin = w.startSec = w.endMin = w.endSec = 0;
    if (endHour == 24)
        w.endHour = 23, w.endMin = w.endSec = 59;
    return w;
}

struct Case {
    const char* name;
    SearchWindow window;
};

class PlotLines : public testing::TestWithParam<Case> {};

TEST_P(PlotLines, EqualEveryStepDrawnWhereverTheLogIsCut) {
    const SearchWindow& w = GetParam().window;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::vector<std::uint64_t> headers;
        LogBytes log = randomLog(seed, headers);
        if (seed > 3)
            shuffleEveryOtherDay(log, headers, seed);
        TempDir dir;
        log.writeTo(dir.file("light.dat"));
        const int fd = ::open(dir.file("light.dat").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EveryStep model(w);
        light::walkFile(fd, model);
        model.finish();

        std::vector<std::uint64_t> someHeaders{0};
        for (std::size_t i = 1; i < headers.size(); i += 1 + seed)
            someHeaders.push_back(headers[i]);
        std::vector<std::uint64_t> allHeaders = headers;
        allHeaders[0] = 0;
        const std::vector<std::vector<std::uint64_t>> cuttings = {
            {0},
            someHeaders,
            allHeaders,
            {0, headers[headers.size() / 2] + 9}, // not a record's start: scanned again whole
            // Not a record's start between two that are: the part before
            // scans on over it, and the parts after the next are kept.
            {0, headers[headers.size() / 4], headers[headers.size() / 3] + 4,
             headers[headers.size() / 2], headers[3 * headers.size() / 4]},
        };
        // The days out of order drawn by the vector kernel where the
        // processor has it, and by the scalar loop.
        for (const bool vectors : {true, false}) {
            light::plot::setDayKernelEnabled(vectors);
            for (const int columns : {37, 500}) {
                for (const auto& cuts : cuttings) {
                    const ChartLines lines = scanChartInParts(fd, w, columns, cuts);
                    ASSERT_EQ(lines.any, model.any());
                    EXPECT_EQ(lines.walk.completeBytes, log.bytes.size());
                    if (!lines.any)
                        continue;
                    const Trace& trace = lines.trace;
                    EXPECT_LE(trace.axisStart, model.earliest());
                    EXPECT_GE(trace.axisEnd, model.latest());
                    const std::vector<HalfLevels> expected = model.draw(trace);
                    int wrong = 0;
                    for (int c = 0; c < columns; ++c) {
                        for (int s = 0; s < kSensors; ++s) {
                            if (!(trace.at(c, s) ==
                                  expected[static_cast<std::size_t>(c) * kSensors +
                                           static_cast<std::size_t>(s)]))
                                ++wrong;
                        }
                    }
                    EXPECT_EQ(wrong, 0)
                        << "seed " << seed << (seed > 3 ? " shuffled, " : ", ") << columns
                        << " columns, " << cuts.size() << " parts" << (vectors ? "" : ", scalar");
                }
            }
        }
        light::plot::setDayKernelEnabled(true);
        ::close(fd);
    }
}

// The window's own span and the levels carried into it draw the same lines
// wherever the log is cut: the carried levels join the first part as one
// scan would go on from them.
TEST_P(PlotLines, SpanAndCarriedLevelsAreTheSameWhereverTheLogIsCut) {
    const SearchWindow& w = GetParam().window;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        std::vector<std::uint64_t> headers;
        const LogBytes log = randomLog(seed, headers);
        TempDir dir;
        log.writeTo(dir.file("light.dat"));
        const int fd = ::open(dir.file("light.dat").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        light::plot::ChartSpan span = light::plot::windowSpan(w, true, true);
        EXPECT_FALSE(light::plot::carryLevelsInParts(fd, span, {0}).failed());
        std::vector<std::uint64_t> allHeaders = headers;
        allHeaders[0] = 0;
        // The levels carried in, read in parts, are those of one walk.
        for (const auto& cuts : std::vector<std::vector<std::uint64_t>>{
                 allHeaders, {0, headers[headers.size() / 3]}, {0, headers[1] + 9}}) {
            light::plot::ChartSpan inParts = light::plot::windowSpan(w, true, true);
            EXPECT_FALSE(light::plot::carryLevelsInParts(fd, inParts, cuts).failed());
            EXPECT_EQ(inParts.carried, span.carried) << "seed " << seed << ", " << cuts.size();
        }
        const ChartLines whole = scanChartInParts(fd, w, 300, {0}, span);
        if (!whole.any) {
            ::close(fd);
            continue;
        }
        EXPECT_EQ(whole.trace.axisStart, span.start >> whole.trace.shift << whole.trace.shift);
        EXPECT_GE(whole.trace.axisEnd, span.end);
        const ChartLines cut = scanChartInParts(fd, w, 300, allHeaders, span);
        ASSERT_TRUE(cut.any);
        EXPECT_EQ(cut.trace.axisStart, whole.trace.axisStart);
        EXPECT_EQ(cut.trace.axisEnd, whole.trace.axisEnd);
        EXPECT_TRUE(cut.trace.cells == whole.trace.cells) << "seed " << seed;
        ::close(fd);
    }
}

TEST(PlotCuts, FallOnDayHeaders) {
    std::vector<std::uint64_t> headers;
    const LogBytes log = randomLog(4, headers);
    TempDir dir;
    log.writeTo(dir.file("light.dat"));
    const int fd = ::open(dir.file("light.dat").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::vector<std::uint64_t> cuts =
        light::cutLog(fd, log.bytes.size(), 16, log.bytes.size() / 12);
    ::close(fd);
    ASSERT_FALSE(cuts.empty());
    EXPECT_EQ(cuts[0], 0u);
    for (std::size_t i = 1; i < cuts.size(); ++i) {
        EXPECT_GT(cuts[i], cuts[i - 1]);
        EXPECT_TRUE(std::binary_search(headers.begin(), headers.end(), cuts[i])) << cuts[i];
    }
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(cuts.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, PlotLines,
                         testing::Values(Case{"WholeDays", window(0, 24)},
                                         Case{"Daytime", window(8, 18)},
                                         Case{"Night", window(22, 6)},
                                         Case{"SomeDates", window(0, 24, 5, 9)}),
                         support::caseName);

} // namespace
