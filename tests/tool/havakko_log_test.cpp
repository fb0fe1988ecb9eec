// havakko-log as a user runs it: the built binary in a temporary directory.
#include "log/record.h"
#include "log/recording_lock.h"
#include "log/search.h"
#include "log/walker.h"
#include "support/listed_lines.h"
#include "support/log_fixture.h"
#include "support/random_log.h"
#include "support/time_zone.h"
#include "tool/options.h"
#include "tool/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using logtest::LogBytes;
using logtest::TempDir;

using light::DateStamp;
using light::Sample;
using light::TimeStamp;

using tooltest::readAll;
using tooltest::ToolRun;

// Runs the tool in dir with args, and dir as its HOME, so that a run without
// a FILE never finds a log of this machine's user.
ToolRun run(const TempDir& dir, const std::vector<std::string>& args) {
    // XDG_DATA_HOME has to go as well as HOME: when it is set it takes precedence over HOME in the
    // search for the default log, so a value from the machine would lead the tool out of dir.
    // Everything else, TZ included, passes through to the tool.
    std::vector<std::string> env = tooltest::environmentWithout({"HOME", "XDG_DATA_HOME"});
    env.push_back("HOME=" + dir.path());
    return tooltest::runIn(dir.path(), env, args);
}

// A command line as a failing case names it.
std::string quoted(const std::vector<std::string>& args) {
    // Each argument gets its own quotes and a space after it, so an empty argument still shows as
    // '' and a command line with no arguments gives an empty string.
    std::string shown;
    for (const auto& a : args)
        shown += "'" + a + "' ";
    return shown;
}

// The log most tests here share: three day headers and six samples, one of them before the first
// header. The samples of 3.6.2024 stand out of time order (21:47, 9:05, 23:10), so log order and
// sorted order differ. Expected texts below spell these values out, so a change here must be
// carried into them.
LogBytes fixtureLog() {
    LogBytes log;
    log.sample(1, 8, 0, 0, 0, 5, 5); // before any header
    log.day(3, 6, 2024);
    log.sample(0, 21, 47, 48, 50, 900, 300);
    // The greatest 16-bit reading, with an average of 100 * 256 + 100 = 25700, the number the
    // expected lines show.
    log.sample(3, 9, 5, 0, 7, 65535, 100 << 8 | 100);
    log.sample(2, 23, 10, 0, 0, 100, 1000);
    log.day(4, 6, 2024);
    log.sample(1, 2, 30, 15, 99, 32768, 30);
    log.day(1, 1, 2999); // after today
    log.sample(0, 12, 0, 0, 0, 7, 7);
    return log;
}

// The lines the library's search lists for the window, as the window shows them.
std::string libraryLines(const std::string& path, const light::SearchWindow& window, bool sorted) {
    // The result stays in a named variable because sorting and reading the lines both go back to
    // the log through its descriptor.
    const light::SearchResult result = light::searchLog(path, window);
    // Left as constructed, the order means the lines stay as they stand in the log; only a sorted
    // case fills it.
    light::LineOrder order;
    if (sorted)
        order = light::sortLines(result.log.fd(), result.hits).order;
    std::string lines;
    for (const std::string& line : logtest::listedTexts(result.log.fd(), result.hits, order))
        lines += line + "\n";
    return lines;
}

// A window from the default start to the last day of the year. With 2998 it takes in all the
// fixture's days but that of 2999, so it lists the same lines as a window ending on the day the
// test runs.
light::SearchWindow allUpTo(int year) {
    return light::defaultWindow(DateStamp{.year = year, .day = 31, .month = 12});
}

TEST(HavakkoLogList, PrintsTheSearchWindowsLinesForEachWindow) {
    TempDir dir;
    fixtureLog().writeTo(dir.file("light.dat"));
    // The start is later in the day than the end, so this window runs past midnight: 23:10:00 and
    // 2:30:15 lie inside it, 21:47:48 outside. Its end falls on the very second of the sample at
    // 9:05:00,07.
    light::SearchWindow night = allUpTo(2998);
    night.startHour = 22, night.startMin = 0, night.startSec = 0;
    night.endHour = 9, night.endMin = 5, night.endSec = 0;
    light::SearchWindow oneDay = allUpTo(2998);
    // Both ends name the same day and both are included, which leaves only the sample under the
    // header of 4.6.2024.
    oneDay.fromYear = oneDay.toYear = 2024;
    oneDay.fromMonth = oneDay.toMonth = 6;
    oneDay.fromDay = oneDay.toDay = 4;
    // Each case says one window twice, as command line arguments and as the library's own
    // structure, so a slip in reading the options shows up as a difference in the lines.
    const struct {
        const char* name;
        std::vector<std::string> args;
        light::SearchWindow window;
        bool sorted;
    } cases[] = {
        // The default end is today: the header of 2999 is not reached.
        {"every option left out", {"list"}, allUpTo(2998), false},
        {"sorted", {"list", "--sort"}, allUpTo(2998), true},
        {"a night past midnight, the file named",
         {"list", "--start", "22:00:00", "--end=9:05:00", "light.dat"},
         night,
         false},
        {"one day written two ways, sorted",
         {"list", "--from", "4.6.2024", "--to", "04.06.2024", "--sort"},
         oneDay,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = run(dir, c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, libraryLines(dir.file("light.dat"), c.window, c.sorted));
    }
    // The cases above compare the tool with the library, so a change in both would pass them;
    // these literal lines pin the format itself. They stand in log order, 21:47 before 9:05, show
    // the channel as stored, counted from 0, and leave out the sample that has no day header.
    EXPECT_EQ(run(dir, {"list", "--to", "31.12.2998"}).out,
              "  0    |   3. 6.2024   |   21:47.48,50   |     900    |    300\n"
              "  3    |   3. 6.2024   |   09:05.00,07   |   65535    |    25700\n"
              "  2    |   3. 6.2024   |   23:10.00,00   |     100    |    1000\n"
              "  1    |   4. 6.2024   |   02:30.15,99   |   32768    |    30\n");
}

// list --sort and csv --sort give the search window's order, whether the
// rows are sorted a sensor's day at a time or, where a day holds too many
// channels for that (each is read on its own), all at once; csv --sort's
// rows are csv's rows in that order.
TEST(HavakkoLogList, SortedRowsAreTheSearchWindowsOrderEitherWay) {
    logtest::RandomLog random = logtest::RandomLogWriter(5).make(3 << 20);
    LogBytes manyChannels;
    std::mt19937 shuffle(3);
    for (int d = 0; d < 30; ++d) {
        manyChannels.day(d % 28 + 1, 1 + d / 28, 2024);
        std::vector<int> order(255 * 3);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), shuffle);
        for (const int i : order) {
            const int channel = i / 3 < light::kDayTag ? i / 3 : i / 3 + 1;
            manyChannels.sample(channel, i % 24, i % 60, 0, i % 3, static_cast<std::uint16_t>(i),
                                static_cast<std::uint16_t>(999 + i % 2));
        }
    }
    light::SearchWindow night = allUpTo(2998);
    night.startHour = 22, night.startMin = 0, night.startSec = 0;
    night.endHour = 1, night.endMin = 59, night.endSec = 59;
    const struct {
        const char* name;
        logtest::Bytes log;
        std::vector<std::string> window;
        light::SearchWindow searched;
    } cases[] = {
        {"a random log", random.bytes, {"--to", "31.12.2998"}, allUpTo(2998)},
        {"its nights", random.bytes, {"--to", "31.12.2998", "--start", "22", "--end", "1"}, night},
        {"every channel byte on each day",
         manyChannels.bytes,
         {"--to", "31.12.2998"},
         allUpTo(2998)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        logtest::writeFile(dir.file("light.dat"), c.log);
        const auto withWindow = [&](std::vector<std::string> args) {
            args.insert(args.end(), c.window.begin(), c.window.end());
            return run(dir, args);
        };
        const ToolRun sorted = withWindow({"list", "--sort"});
        EXPECT_EQ(sorted.status, 0);
        EXPECT_EQ(sorted.err, "");
        EXPECT_TRUE(sorted.out == libraryLines(dir.file("light.dat"), c.searched, true));

        const light::SearchResult result = light::searchLog(dir.file("light.dat"), c.searched);
        const light::LineOrder order = light::sortLines(result.log.fd(), result.hits).order;
        ASSERT_GT(order.size(), 1000u);
        std::vector<std::string> rows;
        std::istringstream csv(withWindow({"csv"}).out);
        for (std::string row; std::getline(csv, row);)
            rows.push_back(row + "\n");
        ASSERT_EQ(rows.size(), order.size() + 1);
        std::string expected = rows[0];
        for (std::uint64_t r = 0; r < order.size(); ++r)
            expected += rows[1 + order[r]];
        const ToolRun sortedCsv = withWindow({"csv", "--sort"});
        EXPECT_EQ(sortedCsv.status, 0);
        EXPECT_TRUE(sortedCsv.out == expected);
    }
}

TEST(HavakkoLogCsv, WritesHeaderAndOneRowASample) {
    TempDir dir;
    fixtureLog().writeTo(dir.file("log.dat"));
    // The end is given because the default one is today, which would leave out the row of 2999.
    const ToolRun r = run(dir, {"csv", "--to", "31.12.9999", "log.dat"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The sensor column is the stored channel plus one. The percent is the value's share of 65535
    // as a whole number: 900 * 100 / 65535 is about 1.37 and gives 1, 32768 gives 50, and 100
    // gives 0.
    EXPECT_EQ(r.out, "date,time,sensor,value,average,percent\n"
                     "2024-06-03,21:47:48.50,1,900,300,1\n"
                     "2024-06-03,09:05:00.07,4,65535,25700,100\n"
                     "2024-06-03,23:10:00.00,3,100,1000,0\n"
                     "2024-06-04,02:30:15.99,2,32768,30,50\n"
                     "2999-01-01,12:00:00.00,1,7,7,0\n");
    // A window without samples still gives the header line, so a reader of the CSV finds its
    // columns even then.
    EXPECT_EQ(run(dir, {"csv", "--from", "1.1.9999", "log.dat"}).out,
              "date,time,sensor,value,average,percent\n");
}

// A database refuses a whole file for one impossible date: such a date or
// time goes out as an empty field, the row's numbers as they are.
TEST(HavakkoLogCsv, WritesImpossibleDatesAndTimesAsEmptyFields) {
    TempDir dir;
    LogBytes log;
    // Real dates and times stand among the impossible ones, at the edges of what is accepted:
    // 29.2. of a leap year, the years 1 and 9999, and 23:59:59.99.
    const struct {
        int day, month, year; // the header
        // These pass through casts to one byte each, so 255 is the most a case can use; 256 would
        // be stored as 0 and test a different time.
        int hour, minute, second, hundredths;
        const char* row;
    } cases[] = {
        {13, 1, 2024, 12, 0, 0, 0, "2024-01-13,12:00:00.00,1,900,300,1"},
        {0, 13, 2024, 5, 59, 59, 99, ",05:59:59.99,1,900,300,1"}, // month 13, day 0
        {31, 2, 2024, 23, 0, 0, 0, ",23:00:00.00,1,900,300,1"},   // 31.2.
        {29, 2, 2023, 0, 0, 0, 0, ",00:00:00.00,1,900,300,1"},    // not a leap year
        {29, 2, 2024, 0, 0, 0, 0, "2024-02-29,00:00:00.00,1,900,300,1"},
        {1, 1, 0, 12, 0, 0, 0, ",12:00:00.00,1,900,300,1"}, // the year 0
        {31, 12, 9999, 23, 59, 59, 99, "9999-12-31,23:59:59.99,1,900,300,1"},
        {1, 6, 2024, 24, 0, 0, 0, "2024-06-01,,1,900,300,1"},   // hour 24
        {1, 6, 2024, 12, 60, 0, 0, "2024-06-01,,1,900,300,1"},  // minute 60
        {1, 6, 2024, 12, 0, 60, 0, "2024-06-01,,1,900,300,1"},  // second 60
        {1, 6, 2024, 12, 0, 0, 100, "2024-06-01,,1,900,300,1"}, // hundredths 100
        {1, 13, 2024, 200, 100, 150, 255, ",,1,900,300,1"},     // both
        {1, 1, 1, 0, 0, 0, 0, "0001-01-01,00:00:00.00,1,900,300,1"},
    };
    // The wanted text grows in the same loop as the log, one row for each header and sample
    // written, so the two keep the same order.
    std::string want = "date,time,sensor,value,average,percent\n";
    for (const auto& c : cases) {
        // Every case writes its own header, even where the date repeats, so no row depends on the
        // case before it.
        log.day(c.day, c.month, c.year);
        log.sample(0, c.hour, c.minute, c.second, c.hundredths, 900, 300);
        want += std::string(c.row) + "\n";
    }
    log.writeTo(dir.file("light.dat"));
    // A time window that wraps past midnight from 0:00:01 to 0:00:00 lists
    // every time, impossible ones too.
    const ToolRun r = run(dir, {"csv", "--to", "31.12.9999", "--start", "0:0:1", "--end", "0:0:0"});
    // Impossible dates are reported but are no failure: the status stays 0 and the notice goes to
    // standard error, out of the data.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, want);
    // The count is of emptied fields, not of rows: four cases have a bad date, four a bad time,
    // and one has both, so nine rows give 4 + 4 + 2 = 10.
    EXPECT_EQ(r.err, "havakko-log: 10 dates or times that are no real date or time were written "
                     "as empty fields\n");
}

// A log of every kind of sample a window leaves out: before the first day
// header, on impossible dates, at impossible times, after today.
LogBytes everyKindOfSample() {
    LogBytes log;
    log.sample(1, 8, 0, 0, 0, 5, 5); // before any header
    log.day(3, 6, 2024);
    log.sample(0, 21, 47, 48, 50, 900, 300);
    log.sample(2, 24, 0, 0, 0, 100, 1000); // an hour 24
    log.sample(3, 12, 60, 0, 0, 200, 100); // a minute 60
    log.day(0, 13, 2024);                  // a month 13, a day 0
    log.sample(0, 12, 0, 0, 0, 7, 7);
    log.day(1, 1, 0); // the year 0
    log.sample(1, 0, 0, 0, 0, 8, 8);
    log.day(1, 1, 2999); // after today
    log.sample(0, 12, 0, 0, 0, 9, 9);
    return log;
}

// csv --all writes a row for each sample check counts, whatever its date and
// time; the default window leaves several of them out.
TEST(HavakkoLogCsv, AllWritesEverySampleCheckCounts) {
    TempDir dir;
    LogBytes log = everyKindOfSample();
    log.bytes.insert(log.bytes.end(), {0, 1, 2, 3}); // a torn last record: no row
    log.writeTo(dir.file("light.dat"));
    const ToolRun r = run(dir, {"csv", "--all"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "date,time,sensor,value,average,percent\n"
                     ",08:00:00.00,2,5,5,0\n"
                     "2024-06-03,21:47:48.50,1,900,300,1\n"
                     "2024-06-03,,3,100,1000,0\n"
                     "2024-06-03,,4,200,100,0\n"
                     ",12:00:00.00,1,7,7,0\n"
                     ",00:00:00.00,2,8,8,0\n"
                     "2999-01-01,12:00:00.00,1,9,9,0\n");
    EXPECT_EQ(r.err, "havakko-log: 5 dates or times that are no real date or time were written "
                     "as empty fields\n");
    EXPECT_NE(run(dir, {"check"}).out.find("samples: 7\n"), std::string::npos);
    // The window up to today has no room for the hour 24, nor for the samples
    // before the first header or after today.
    EXPECT_EQ(run(dir, {"csv"}).out, "date,time,sensor,value,average,percent\n"
                                     "2024-06-03,21:47:48.50,1,900,300,1\n"
                                     "2024-06-03,,4,200,100,0\n"
                                     ",12:00:00.00,1,7,7,0\n"
                                     ",00:00:00.00,2,8,8,0\n");

    // A log large enough that check counts it in parts, with and without its
    // index: the counts agree.
    const logtest::RandomLog random = logtest::RandomLogWriter(5).make(5 << 20);
    logtest::writeFile(dir.file("random.dat"), random.bytes);
    struct Count {
        std::uint64_t samples = 0;
        void day(const light::DateStamp&) {}
        void sample(const light::Sample&) { ++samples; }
    } count;
    light::walkBytes(random.bytes.data(), random.bytes.size(), count);
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "with its index" : "without an index");
        if (indexed) {
            ASSERT_EQ(run(dir, {"index", "random.dat"}).status, 0);
        }
        const ToolRun all = run(dir, {"csv", "--all", "random.dat"});
        EXPECT_EQ(all.status, 0);
        EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 1 + count.samples);
        EXPECT_NE(run(dir, {"check", "random.dat"})
                      .out.find("samples: " + std::to_string(count.samples) + "\n"),
                  std::string::npos);
    }
}

// openmetrics --all writes every sample it can place in time and counts the
// others, those before the first day header among them.
TEST(HavakkoLogOpenMetrics, AllWritesEverySampleWithATime) {
    TempDir dir;
    logtest::Zone zone("UTC"); // the tool inherits it
    everyKindOfSample().writeTo(dir.file("light.dat"));
    const ToolRun r = run(dir, {"openmetrics", "--all", "--host", "h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "# TYPE havakko_light_value gauge\n"
                     "# HELP havakko_light_value Raw reading of a light sensor, 0 to 65535.\n"
                     "havakko_light_value{sensor=\"1\",host=\"h\"} 900 1717451268.50\n"
                     "havakko_light_value{sensor=\"1\",host=\"h\"} 9 32472187200.00\n"
                     "# EOF\n");
    EXPECT_EQ(r.err, "havakko-log: 5 samples with no real date or time were left out\n");
}

// Channel bytes past the four sensors' are no sensor of the monitor's: the
// list shows them as the log has them; the exports write no sensor 5 to 256,
// and say how many they left out or wrote without a sensor.
TEST(HavakkoLog, ChannelsPastTheFourSensorsAreNoSensor) {
    TempDir dir;
    logtest::Zone zone("UTC"); // the tool inherits it
    LogBytes log;
    log.day(3, 6, 2024);
    log.sample(0, 12, 0, 0, 0, 100, 1);
    log.sample(4, 12, 0, 1, 0, 200, 2);
    log.sample(3, 12, 0, 2, 0, 300, 3);
    log.sample(200, 12, 0, 3, 0, 400, 4);
    log.sample(255, 12, 0, 4, 0, 500, 5);
    log.writeTo(dir.file("light.dat"));

    const ToolRun list = run(dir, {"list", "--to", "31.12.2024"});
    EXPECT_EQ(list.out, libraryLines(dir.file("light.dat"), allUpTo(2024), false));
    EXPECT_NE(list.out.find("\n255 "), std::string::npos) << list.out;
    EXPECT_EQ(list.err, "");

    const ToolRun csv = run(dir, {"csv", "--to", "31.12.2024"});
    EXPECT_EQ(csv.status, 0);
    EXPECT_EQ(csv.out, "date,time,sensor,value,average,percent\n"
                       "2024-06-03,12:00:00.00,1,100,1,0\n"
                       "2024-06-03,12:00:01.00,,200,2,0\n"
                       "2024-06-03,12:00:02.00,4,300,3,0\n"
                       "2024-06-03,12:00:03.00,,400,4,0\n"
                       "2024-06-03,12:00:04.00,,500,5,0\n");
    EXPECT_EQ(csv.err, "havakko-log: 3 samples of channels other than sensors 1 to 4 were "
                       "written with an empty sensor field\n");

    const ToolRun open = run(dir, {"openmetrics", "--to", "31.12.2024", "--host", "h"});
    EXPECT_EQ(open.status, 0);
    EXPECT_EQ(open.out, "# TYPE havakko_light_value gauge\n"
                        "# HELP havakko_light_value Raw reading of a light sensor, 0 to 65535.\n"
                        "havakko_light_value{sensor=\"1\",host=\"h\"} 100 1717416000.00\n"
                        "havakko_light_value{sensor=\"4\",host=\"h\"} 300 1717416002.00\n"
                        "# EOF\n");
    EXPECT_EQ(open.err,
              "havakko-log: 3 samples of channels other than sensors 1 to 4 were left out\n");

    const ToolRun metrics = run(dir, {"metrics"});
    EXPECT_EQ(metrics.status, 0);
    EXPECT_NE(metrics.out.find("havakko_light_value{sensor=\"4\"} 300\n"), std::string::npos);
    EXPECT_EQ(metrics.out.find("sensor=\"5\""), std::string::npos) << metrics.out;
    EXPECT_EQ(metrics.out.find("sensor=\"201\""), std::string::npos) << metrics.out;
    EXPECT_EQ(metrics.out.find("sensor=\"256\""), std::string::npos) << metrics.out;
    EXPECT_EQ(metrics.err, "havakko-log: 3 channels other than sensors 1 to 4 were left out\n");
}

TEST(HavakkoLogOpenMetrics, WritesOneSeriesPerSensorInTimeOrder) {
    TempDir dir;
    // This must come before run(), which copies the environment for the tool. The expected Unix
    // times hold for UTC only: 21:47:48.50 on 3.6.2024 is 1717451268.50 there and another number
    // in other zones.
    logtest::Zone zone("UTC"); // the tool inherits it
    LogBytes log = fixtureLog();
    log.day(1, 1, 1900); // before 1970: a negative time
    // Hundredths count forwards from the second even before 1970: midnight is -2208988800, and
    // five hundredths later is -2208988799.95, not -2208988800.05.
    log.sample(1, 0, 0, 0, 5, 12, 0);
    log.writeTo(dir.file("light.dat"));
    // The host holds two quotes and a backslash, the characters that would end or alter a label's
    // value; each must come out with a backslash before it.
    const ToolRun r = run(dir, {"openmetrics", "--to", "31.12.9999", "--host", "lab \"3\"\\x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Series follow the sensor's number and samples follow time within each: the sample of 1900,
    // written last in the log, is the first of sensor 2. The sample before any header has no date
    // and is missing here, without a notice on standard error.
    EXPECT_EQ(r.out,
              "# TYPE havakko_light_value gauge\n"
              "# HELP havakko_light_value Raw reading of a light sensor, 0 to 65535.\n"
              "havakko_light_value{sensor=\"1\",host=\"lab \\\"3\\\"\\\\x\"} 900 1717451268.50\n"
              "havakko_light_value{sensor=\"1\",host=\"lab \\\"3\\\"\\\\x\"} 7 32472187200.00\n"
              "havakko_light_value{sensor=\"2\",host=\"lab \\\"3\\\"\\\\x\"} 12 -2208988799.95\n"
              "havakko_light_value{sensor=\"2\",host=\"lab \\\"3\\\"\\\\x\"} 32768 1717468215.99\n"
              "havakko_light_value{sensor=\"3\",host=\"lab \\\"3\\\"\\\\x\"} 100 1717456200.00\n"
              "havakko_light_value{sensor=\"4\",host=\"lab \\\"3\\\"\\\\x\"} 65535 1717405500.07\n"
              "# EOF\n");
    // The window of list, and the machine's name by default.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    // Without --host the label must be the name this process gets for the same machine. The
    // one-day window leaves a single sample, and the sensors without one get no line at all.
    EXPECT_EQ(run(dir, {"openmetrics", "--from", "4.6.2024", "--to", "4.6.2024"}).out,
              "# TYPE havakko_light_value gauge\n"
              "# HELP havakko_light_value Raw reading of a light sensor, 0 to 65535.\n"
              "havakko_light_value{sensor=\"2\",host=\"" +
                  std::string(host) +
                  "\"} 32768 1717468215.99\n"
                  "# EOF\n");
}

// Two copies of the program writing one log, and a strange file: each sensor's
// samples go out once each and in order, for promtool drops any sample not
// later than the one before it in its series.
TEST(HavakkoLogOpenMetrics, PutsSamplesInOrderAndWritesEachTimeOnce) {
    TempDir dir;
    logtest::Zone zone("UTC"); // the tool inherits it
    LogBytes log;
    log.day(3, 6, 2024);
    log.sample(0, 12, 0, 0, 50, 1);
    log.sample(0, 12, 0, 0, 25, 2); // out of order
    log.sample(1, 12, 0, 0, 0, 3);
    // Of two samples with the same sensor and time the earlier in the log is kept: value 1 goes
    // out and value 4 does not.
    log.sample(0, 12, 0, 0, 50, 4); // the time of the first again: left out
    log.day(2, 6, 2024);            // a header back in time
    log.sample(0, 23, 0, 0, 0, 5);
    log.day(31, 6, 2024); // no such date: left out
    log.sample(0, 12, 0, 0, 0, 6);
    log.day(3, 6, 2024);
    // A second header for 3.6.2024 puts this sample on the same day as the first ones, so the
    // series has to be ordered across headers and not just within one day.
    log.sample(0, 12, 0, 0, 75, 7);
    log.sample(1, 11, 59, 59, 0, 8);
    // Second 60 is not carried over into 12:01:00; the sample counts as having no real time.
    log.sample(1, 12, 0, 60, 0, 9); // second 60: left out
    log.writeTo(dir.file("light.dat"));
    const ToolRun r = run(dir, {"openmetrics", "--to", "31.12.2024", "--host", "h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "# TYPE havakko_light_value gauge\n"
                     "# HELP havakko_light_value Raw reading of a light sensor, 0 to 65535.\n"
                     "havakko_light_value{sensor=\"1\",host=\"h\"} 5 1717369200.00\n"
                     "havakko_light_value{sensor=\"1\",host=\"h\"} 2 1717416000.25\n"
                     "havakko_light_value{sensor=\"1\",host=\"h\"} 1 1717416000.50\n"
                     "havakko_light_value{sensor=\"1\",host=\"h\"} 7 1717416000.75\n"
                     "havakko_light_value{sensor=\"2\",host=\"h\"} 8 1717415999.00\n"
                     "havakko_light_value{sensor=\"2\",host=\"h\"} 3 1717416000.00\n"
                     "# EOF\n");
    // Nine samples went in and six came out: values 6 and 9 have no real date or time, and value 4
    // repeats one. Each kind has its own notice, with singular and plural wording.
    EXPECT_EQ(r.err, "havakko-log: 2 samples with no real date or time were left out\n"
                     "havakko-log: 1 sample repeated a time already written for its sensor "
                     "and was left out\n");
}

TEST(HavakkoLogMetrics, GivesEachSensorsLastValueAndTheLogsState) {
    TempDir dir;
    logtest::Zone zone("UTC"); // the tool inherits it
    LogBytes log = fixtureLog();
    log.sample(3, 12, 0, 0, 0, 40000, 3);
    log.day(31, 2, 2025); // a last sample with no real date keeps the one before
    log.sample(1, 1, 0, 0, 0, 5);
    log.bytes.insert(log.bytes.end(), {0, 1, 2}); // a torn record
    log.writeTo(dir.file("light.dat"));
    const std::string want =
        "# HELP havakko_light_value Last logged raw reading of a light sensor, 0 to 65535.\n"
        "# TYPE havakko_light_value gauge\n"
        "havakko_light_value{sensor=\"1\"} 7\n"
        "havakko_light_value{sensor=\"2\"} 32768\n"
        "havakko_light_value{sensor=\"3\"} 100\n"
        "havakko_light_value{sensor=\"4\"} 40000\n"
        "# HELP havakko_light_last_sample_timestamp_seconds Unix time of the last logged sample "
        "of a light sensor.\n"
        "# TYPE havakko_light_last_sample_timestamp_seconds gauge\n"
        "havakko_light_last_sample_timestamp_seconds{sensor=\"1\"} 32472187200.00\n"
        "havakko_light_last_sample_timestamp_seconds{sensor=\"2\"} 1717468215.99\n"
        "havakko_light_last_sample_timestamp_seconds{sensor=\"3\"} 1717456200.00\n"
        "havakko_light_last_sample_timestamp_seconds{sensor=\"4\"} 32472187200.00\n"
        "# HELP havakko_light_log_size_bytes Size of the light log.\n"
        "# TYPE havakko_light_log_size_bytes gauge\n"
        "havakko_light_log_size_bytes " +
        std::to_string(log.bytes.size()) +
        "\n"
        "# HELP havakko_light_log_ends_inside_record 1 when the light log ends inside a record, "
        "as after a crash in the middle of a write; else 0.\n"
        "# TYPE havakko_light_log_ends_inside_record gauge\n"
        "havakko_light_log_ends_inside_record 1\n"
        "# HELP havakko_light_recorder_up 1 while a program records into the light log; else "
        "0.\n"
        "# TYPE havakko_light_recorder_up gauge\n"
        "havakko_light_recorder_up 0\n";
    const ToolRun r = run(dir, {"metrics"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, want);

    // Into a file by rename, readable by the collector whatever the umask.
    ::mkdir(dir.file("textfile").c_str(), 0755);
    const std::string prom = dir.file("textfile/havakko.prom");
    logtest::writeFile(prom, logtest::Bytes{'o', 'l', 'd'});
    struct stat before {};
    ::stat(prom.c_str(), &before);
    const mode_t mask = ::umask(077);
    const ToolRun toFile = run(dir, {"metrics", "--output", prom});
    ::umask(mask);
    EXPECT_EQ(toFile.status, 0);
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(readAll(prom), want);
    struct stat after {};
    ASSERT_EQ(::stat(prom.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0644u);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not renamed over";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("textfile")))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"havakko.prom"});

    const ToolRun missing = run(dir, {"metrics", "--output", dir.file("none/havakko.prom")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err.rfind("havakko-log: cannot write ", 0), 0u) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("none")));
}

// havakko_light_recorder_up follows the recording mark of the log: 1 while a
// program holds it (a lock of this test's own here; the real program, killed,
// in tests/app/headless_test.sh), 0 at once after; the log stays as it was.
TEST(HavakkoLogMetrics, RecorderUpWhileAProgramMarksTheLog) {
    TempDir dir;
    fixtureLog().writeTo(dir.file("light.dat"));
    const auto up = [&dir] {
        const std::string out = run(dir, {"metrics", "light.dat"}).out;
        const std::size_t at = out.find("\nhavakko_light_recorder_up ");
        return at == std::string::npos ? std::string("?") : out.substr(at + 27, 2);
    };
    EXPECT_EQ(up(), "0\n");
    const int fd = ::open(dir.file("light.dat").c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        light::RecordingLock mark;
        ASSERT_TRUE(mark.hold(fd));
        EXPECT_EQ(up(), "1\n");
    }
    EXPECT_EQ(up(), "0\n");
    ::close(fd);
    EXPECT_EQ(logtest::readFile(dir.file("light.dat")), fixtureLog().bytes);
}

TEST(HavakkoLogCheck, CountsRecordsAndFindsATornTail) {
    TempDir dir;
    LogBytes log = fixtureLog();
    log.writeTo(dir.file("whole.dat"));
    const ToolRun whole = run(dir, {"check", "whole.dat"});
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.out, "day headers: 3\n"
                         "samples: 6\n"
                         "samples before the first day header: 1\n"
                         "first date: 3.6.2024\n"
                         "last date: 1.1.2999\n"
                         "end: whole\n"
                         "index: none\n");
    const std::size_t complete = log.bytes.size();
    log.bytes.insert(log.bytes.end(), {0, 1, 2, 3}); // a sample's first four bytes
    log.writeTo(dir.file("light.dat"));
    const ToolRun torn = run(dir, {"check"});
    EXPECT_EQ(torn.status, 1);
    EXPECT_NE(torn.out.find("end: incomplete record at offset " + std::to_string(complete) + "\n"),
              std::string::npos)
        << torn.out;

    LogBytes{}.writeTo(dir.file("empty.dat"));
    const ToolRun empty = run(dir, {"check", "empty.dat"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "day headers: 0\n"
                         "samples: 0\n"
                         "samples before the first day header: 0\n"
                         "first date: none\n"
                         "last date: none\n"
                         "end: whole\n"
                         "index: none\n");
}

// index writes the index, and only it; every other command reads it and
// gives what it gives without one, whatever state the index is in.
TEST(HavakkoLogIndex, IsWrittenByIndexAloneAndChangesNoOutput) {
    const logtest::Zone helsinki("Europe/Helsinki");
    TempDir dir;
    const logtest::RandomLog log = logtest::RandomLogWriter(21).make(5 << 20);
    logtest::writeFile(dir.file("light.dat"), log.bytes);
    const std::vector<std::vector<std::string>> commands = {
        {"list", "--from", "1.1.2000", "--to", "31.12.2040", "--start", "10:00:00", "--end",
         "11:59:59"},
        {"csv", "--from", "1.1.2000", "--to", "31.12.2040"},
        {"list", "--sort", "--from", "1.1.2000", "--to", "31.12.2040", "--start", "22:00:00",
         "--end", "02:00:00"},
        {"openmetrics", "--host", "h", "--from", "1.1.2024", "--to", "31.12.2024"},
        {"metrics"},
    };
    std::vector<ToolRun> without;
    for (const auto& args : commands)
        without.push_back(run(dir, args));
    EXPECT_FALSE(std::filesystem::exists(dir.file("light.idx"))); // no reader makes one
    const auto sameAsWithout = [&](const char* state) {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const ToolRun with = run(dir, commands[i]);
            EXPECT_EQ(with.status, without[i].status) << state << ": " << quoted(commands[i]);
            EXPECT_TRUE(with.out == without[i].out) << state << ": " << quoted(commands[i]);
            EXPECT_EQ(with.err, without[i].err) << state << ": " << quoted(commands[i]);
        }
    };

    const ToolRun built = run(dir, {"index"});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.out + built.err, "");
    const logtest::Bytes index = logtest::readFile(dir.file("light.idx"));
    const ToolRun checked = run(dir, {"check"});
    struct Nothing {
        void day(const light::DateStamp&) {}
        void sample(const light::Sample&) {}
    } nothing;
    const std::size_t whole = light::walkBytes(log.bytes.data(), log.bytes.size(), nothing);
    EXPECT_NE(
        checked.out.find("index: agrees with the log up to offset " + std::to_string(whole) + "\n"),
        std::string::npos)
        << checked.out;
    sameAsWithout("fresh");
    EXPECT_EQ(logtest::readFile(dir.file("light.idx")), index); // read, never written

    logtest::Bytes damaged = index;
    damaged[damaged.size() / 2] ^= 1;
    logtest::writeFile(dir.file("light.idx"), damaged);
    const ToolRun stale = run(dir, {"check"});
    EXPECT_EQ(stale.status, checked.status);
    EXPECT_NE(stale.out.find("index: stale or damaged, not used"), std::string::npos) << stale.out;
    sameAsWithout("damaged");

    std::filesystem::remove(dir.file("light.idx"));
    std::filesystem::create_directory(dir.file("light.idx"));
    const ToolRun refused = run(dir, {"index"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err,
              "havakko-log: cannot write the index 'light.idx': it is not a regular file\n");
    sameAsWithout("a directory");
}

TEST(HavakkoLog, HelpPrintsTheUsage) {
    TempDir dir;
    for (const auto& args : {std::vector<std::string>{"--help"}, {"list", "--help"}}) {
        SCOPED_TRACE(args.front());
        const ToolRun r = run(dir, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("Usage: havakko-log", 0), 0u);
        // The usage names the forms a window's dates and times take.
        EXPECT_NE(r.out.find("\nWINDOW: [--from DATE] [--to DATE] [--start TIME] [--end TIME]\n"
                             "DATE: D.M.YYYY or YYYY-MM-DD; TIME: H, H:M or H:M:S\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// The name and the version, with or without a command, and no log needed.
TEST(HavakkoLog, VersionPrintsTheNameAndTheVersion) {
    TempDir dir;
    for (const auto& args : {std::vector<std::string>{"--version"}, {"check", "--version"}}) {
        SCOPED_TRACE(args.front());
        const ToolRun r = run(dir, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "havakko-log " HAVAKKO_VERSION "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(HavakkoLog, BadCommandLinesSayOneLineAndExit2) {
    TempDir dir;
    fixtureLog().writeTo(dir.file("light.dat"));
    ::mkdir(dir.file("folder").c_str(), 0700);
    const std::vector<std::string> cases[] = {
        {},
        {"show"},
        {"list", "missing.dat"},
        {"list", "folder"},
        {"list", "--frm", "1.1.2024"},
        {"list", "-x"},
        {"list", "--from"},
        {"list", "light.dat", "other.dat"},
        {"check", "--sort"},
        {"check", "--from", "1.1.2024"},
        {"csv", "--sort=yes"},
        {"list", "--from", "32.1.2024"},
        {"list", "--from", "29.2.2023"},
        {"list", "--from", "29.2.1900"},
        {"list", "--to", "1.13.2024"},
        {"list", "--to", "0.1.2024"},
        {"list", "--to", "1.1.2024x"},
        {"list", "--to", "1.1"},
        {"list", "--to", "1.1.2024.1"},
        {"list", "--to", "+1.1.2024"},
        {"list", "--to="},
        {"list", "--start", "24:00:00"},
        {"list", "--start", "12:60:00"},
        {"list", "--end", "12:00:60"},
        {"list", "--end", " 1:2:3"},
        {"list", "--end", "-1:0:0"},
        {"list", "--end", "001:0:0"},
        {"list", "--start", "1:2:3:4"},
        {"list", "--start", "1:"},
        {"list", "--start", ":1"},
        {"list", "--start", "1::2"},
        {"list", "--start", ""},
        {"list", "--from", "2025-5"},
        {"list", "--from", "2025--05-05"},
        {"list", "--from", "-05-05"},
        {"list", "--from", "2025-05-05-"},
        {"list", "--from", "2025-005-05"},
        {"list", "--from", "1.1.--5"},
        {"list", "--from", "1.1.-"},
        {"list", "--from", "1.1.2147483648"},
        {"list", "--from", "-2147483649-01-01"},
        {"list", "--from", "1.1.12345678901"},
        {"list", "--from", "5.5.2025", "--to", "1.5.2025"},
        {"csv", "--to", "2025-01-01", "--from", "2.1.2025"},
        {"plot", "--from", "2.1.2025", "--to", "1.1.2025", "--output", "x.png"},
        // Control bytes in what was typed must not break the one line.
        {"li\nst"},
        {"list", "--from", "1.1.\n2024"},
        {"list", "--end", "1:2:3\x1b[2J"},
        {"list", "missing\nfile.dat"},
        {"openmetrics", "--sort"},
        {"openmetrics", "--host"},
        {"openmetrics", "--host", ""},
        {"openmetrics", "--host", "caf\xc3"},
        {"openmetrics", "--host", "\xc0\xaf"}, // an overlong "/"
        {"openmetrics", "--output", "x.prom"},
        {"list", "--host", "h"},
        {"metrics", "--from", "1.1.2024"},
        {"metrics", "--host", "h"},
        {"metrics", "--output", ""},
        {"metrics", "--sort"},
        // --all is every sample: no window with it, and only where it means something.
        {"csv", "--all", "--from", "1.1.2024"},
        {"csv", "--to=1.1.2024", "--all"},
        {"csv", "--all", "--start", "1:0:0"},
        {"openmetrics", "--end", "1:0:0", "--all"},
        {"csv", "--all", "--sort"},
        {"csv", "--all=yes"},
        {"list", "--all"},
        {"check", "--all"},
        {"metrics", "--all"},
        {"plot", "--all", "--output", "x.png"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(quoted(args));
        const ToolRun r = run(dir, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.err.rfind("havakko-log: ", 0), 0u) << r.err;
    }
    struct stat st {};
    EXPECT_NE(::stat(dir.file("missing.dat").c_str(), &st), 0) << "the tool created a file";
}

// Each refused date or time says what is wrong with it.
TEST(HavakkoLog, RefusedDatesAndTimesSayWhy) {
    TempDir dir;
    fixtureLog().writeTo(dir.file("light.dat"));
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--from", "31.2.2024"},
         "option --from: '31.2.2024' is not a date: month 2 of 2024 has "
         "the days 1 to 29"},
        {{"--to", "2023-02-29"},
         "option --to: '2023-02-29' is not a date: month 2 of 2023 has "
         "the days 1 to 28"},
        {{"--from", "0.1.2024"},
         "option --from: '0.1.2024' is not a date: month 1 of 2024 has "
         "the days 1 to 31"},
        {{"--from", "1.13.2024"}, "option --from: '1.13.2024' is not a date: a month is 1 to 12"},
        {{"--from", "2024-00-10"}, "option --from: '2024-00-10' is not a date: a month is 1 to 12"},
        {{"--from", "1.1.9999999999"},
         "option --from: '1.1.9999999999' is not a date: a year is -2147483648 to 2147483647"},
        {{"--from", "1/1/2024"}, "option --from: '1/1/2024' is not a date D.M.YYYY or YYYY-MM-DD"},
        {{"--start", "24"}, "option --start: '24' is not a time: an hour is 0 to 23"},
        {{"--end", "7:60"}, "option --end: '7:60' is not a time: a minute is 0 to 59"},
        {{"--end", "7:5:99"}, "option --end: '7:5:99' is not a time: a second is 0 to 59"},
        {{"--start", "7.05"}, "option --start: '7.05' is not a time H, H:M or H:M:S"},
        {{"--from", "5.5.2025", "--to", "1.5.2025"},
         "the last date --to 1.5.2025 is before the first date --from 5.5.2025: the window "
         "holds no day"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"list"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(quoted(args));
        const ToolRun r = run(dir, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "havakko-log: " + std::string(c.says) + "\n");
    }
}

// The forms a date and a time take, and the window each makes; the parts of
// a time left out are 0 in --start and 59 in --end.
TEST(HavakkoLog, AcceptedDateAndTimeForms) {
    const DateStamp today{.year = 2025, .day = 15, .month = 6};
    const struct {
        std::vector<std::string> args;
        std::array<std::int32_t, 6> dates; // from D, M, Y, to D, M, Y
        std::array<std::int32_t, 6> times; // start H, M, S, end H, M, S
    } cases[] = {
        {{}, {1, 1, 0, 15, 6, 2025}, {0, 0, 0, 23, 59, 59}},
        {{"--start", "10", "--end", "11"}, {1, 1, 0, 15, 6, 2025}, {10, 0, 0, 11, 59, 59}},
        {{"--start", "7:5", "--end", "07:05"}, {1, 1, 0, 15, 6, 2025}, {7, 5, 0, 7, 5, 59}},
        {{"--start", "7:5:3", "--end", "0:0:0"}, {1, 1, 0, 15, 6, 2025}, {7, 5, 3, 0, 0, 0}},
        {{"--start", "0", "--end", "23"}, {1, 1, 0, 15, 6, 2025}, {0, 0, 0, 23, 59, 59}},
        {{"--start=22", "--end=6"}, {1, 1, 0, 15, 6, 2025}, {22, 0, 0, 6, 59, 59}},
        {{"--from", "2025-05-05", "--to", "2025-5-6"},
         {5, 5, 2025, 6, 5, 2025},
         {0, 0, 0, 23, 59, 59}},
        {{"--from", "6.5.2025", "--to", "6.5.2025"},
         {6, 5, 2025, 6, 5, 2025},
         {0, 0, 0, 23, 59, 59}},
        {{"--from", "29.2.2024"}, {29, 2, 2024, 15, 6, 2025}, {0, 0, 0, 23, 59, 59}},
        {{"--from", "1.1.12345", "--to", "31.12.2147483647"},
         {1, 1, 12345, 31, 12, 2147483647},
         {0, 0, 0, 23, 59, 59}},
        {{"--from", "-2147483648-01-01", "--to", "-1-12-31"},
         {1, 1, -2147483648, 31, 12, -1},
         {0, 0, 0, 23, 59, 59}},
        {{"--from", "29.2.-4", "--to", "0-2-29"}, {29, 2, -4, 29, 2, 0}, {0, 0, 0, 23, 59, 59}},
        // Only both dates given are compared: a --from after today stands.
        {{"--from", "1.1.2999"}, {1, 1, 2999, 15, 6, 2025}, {0, 0, 0, 23, 59, 59}},
        {{"--to", "1.1.1999"}, {1, 1, 0, 1, 1, 1999}, {0, 0, 0, 23, 59, 59}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"list"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(quoted(args));
        const std::vector<std::string_view> views(args.begin(), args.end());
        const light::tool::Parsed parsed = light::tool::parseArguments(views, today);
        ASSERT_EQ(parsed.error, "");
        const light::SearchWindow& w = parsed.options.window;
        EXPECT_EQ((std::array{w.fromDay, w.fromMonth, w.fromYear, w.toDay, w.toMonth, w.toYear}),
                  c.dates);
        EXPECT_EQ((std::array{w.startHour, w.startMin, w.startSec, w.endHour, w.endMin, w.endSec}),
                  c.times);
    }
}

// Years a day header holds beyond 1 to 9999 are found from the tool too.
TEST(HavakkoLog, FindsYearsBeyondFourDigits) {
    TempDir dir;
    LogBytes log;
    log.day(1, 1, -5);
    log.sample(0, 12, 0, 0, 0, 1, 1);
    log.day(2, 2, 12345);
    log.sample(1, 12, 0, 0, 0, 2, 2);
    log.writeTo(dir.file("light.dat"));
    const ToolRun before = run(dir, {"csv", "--from", "-5-1-1", "--to", "1.1.-5"});
    EXPECT_EQ(before.status, 0);
    EXPECT_EQ(before.out, "date,time,sensor,value,average,percent\n,12:00:00.00,1,1,1,0\n");
    const ToolRun after = run(dir, {"list", "--from", "12345-02-02", "--to", "2.2.12345"});
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.out, libraryLines(
                             dir.file("light.dat"),
                             [] {
                                 light::SearchWindow w = allUpTo(12345);
                                 w.fromYear = 12345, w.fromMonth = 2, w.fromDay = 2;
                                 w.toMonth = 2, w.toDay = 2;
                                 return w;
                             }(),
                             false));
    EXPECT_NE(after.out, "");
}

TEST(HavakkoLog, AcceptsRealDatesAtTheirEdges) {
    TempDir dir;
    fixtureLog().writeTo(dir.file("light.dat"));
    // The year 0 is allowed as the edge of a window although csv does not write it as a real date.
    // 31.12.9999 lies after the default end, today, and such an empty window is still no error.
    for (const char* date : {"29.2.2024", "29.2.2000", "31.12.9999", "1.1.0", "31.1.2024"}) {
        const ToolRun r = run(dir, {"list", "--from", date});
        EXPECT_EQ(r.status, 0) << date << r.err;
    }
    // A start later than the end is a window past midnight and not a mistake, even when it is only
    // about two seconds long.
    EXPECT_EQ(run(dir, {"list", "--start", "23:59:59", "--end", "0:0:0"}).status, 0);
}

TEST(HavakkoLog, MissingLogIsNotCreated) {
    TempDir dir;
    // Neither dir nor the data folder under HOME, which is dir too, holds a log here, so the tool
    // has to fail and name the file it looked for.
    const ToolRun r = run(dir, {"check"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("light.dat"), std::string::npos);
    struct stat st {};
    EXPECT_NE(::stat(dir.file("light.dat").c_str(), &st), 0);
}

TEST(HavakkoLog, WithoutAFileReadsTheWorkingLogElseTheMonitorsLog) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file(".local").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.file(".local/share").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.file(".local/share/havakko").c_str(), 0700), 0);
    LogBytes monitors;
    // A single header is enough: the date that check prints tells which of the two logs was read,
    // 2.3.2024 for this one and 3.6.2024 for the fixture's.
    monitors.day(2, 3, 2024);
    monitors.writeTo(dir.file(".local/share/havakko/light.dat"));

    ToolRun r = run(dir, {"check"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("first date: 2.3.2024\n"), std::string::npos) << r.out;

    // Now both logs exist, and the one in the working directory must win.
    fixtureLog().writeTo(dir.file("light.dat"));
    r = run(dir, {"check"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("first date: 3.6.2024\n"), std::string::npos) << r.out;
}

// Where the log lies without a FILE: the working directory's, the monitor's
// in the data directory placed by XDG's base directory rules, or the
// service's, whichever exists first.
TEST(HavakkoLog, DefaultLogFile) {
    const std::string service = light::tool::kServiceLogFile;
    struct Case {
        const char* name;
        std::vector<std::string> existing;
        const char *xdgDataHome, *home;
        std::string expected;
    } cases[] = {
        {"the working directory's log first",
         {"light.dat", "/x/havakko/light.dat", service},
         "/x",
         "/h",
         "light.dat"},
        {"XDG_DATA_HOME",
         {"/x/data/havakko/light.dat"},
         "/x/data",
         "/h",
         "/x/data/havakko/light.dat"},
        {"HOME without XDG_DATA_HOME",
         {"/h/.local/share/havakko/light.dat", service},
         nullptr,
         "/h",
         "/h/.local/share/havakko/light.dat"},
        {"an empty XDG_DATA_HOME", {}, "", "/h", "/h/.local/share/havakko/light.dat"},
        {"a relative XDG_DATA_HOME", {}, "data", "/h", "/h/.local/share/havakko/light.dat"},
        {"the service's when the user has none", {service}, nullptr, "/h", service},
        {"the service's without HOME", {service}, nullptr, nullptr, service},
        {"none: the user's, which the error names", {}, "/x", "/h", "/x/havakko/light.dat"},
        {"neither variable nor log", {}, nullptr, nullptr, "light.dat"},
        {"an empty HOME", {}, nullptr, "", "light.dat"},
    };
    for (const Case& c : cases) {
        const auto exists = [&c](const std::string& path) {
            return std::find(c.existing.begin(), c.existing.end(), path) != c.existing.end();
        };
        EXPECT_EQ(light::tool::defaultLogFile(exists, c.xdgDataHome, c.home), c.expected) << c.name;
    }
}

// Runs the tool in dir with its standard output on the file at outPath,
// opened with flags, as a shell's "> outPath" or ">> outPath" does. A run
// that would hang is ended after 20 s and shows as status -1.
ToolRun runWithOutput(const TempDir& dir, const std::vector<std::string>& args,
                      const std::string& outPath, int flags = O_WRONLY | O_APPEND) {
    const std::string errPath = dir.file(".err");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), flags | O_CLOEXEC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::chdir(dir.path().c_str()) != 0)
            ::_exit(127);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::alarm(20);
        std::vector<char*> argv{const_cast<char*>(HAVAKKO_LOG_PATH)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(HAVAKKO_LOG_PATH, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ToolRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", readAll(errPath)};
    std::filesystem::remove(errPath);
    return r;
}

// The names in dir.
std::vector<std::string> namesIn(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

void expectOneLineRefusal(const ToolRun& r) {
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.rfind("havakko-log: ", 0), 0u) << r.err;
}

// An output that is the log or its index would replace or damage it, by its
// own name, another path, a symlink, a hard link, or standard output opened
// on it: refused, and the log, its index and the folder stay as they were.
TEST(HavakkoLog, RefusesAnOutputThatIsTheLogOrItsIndex) {
    TempDir dir;
    const LogBytes log = fixtureLog();
    log.writeTo(dir.file("light.dat"));
    ASSERT_EQ(run(dir, {"index"}).status, 0);
    ::mkdir(dir.file("sub").c_str(), 0700);
    log.writeTo(dir.file("sub/pic.png"));
    ASSERT_EQ(::symlink("light.dat", dir.file("link.prom").c_str()), 0);
    ASSERT_EQ(::symlink("light.idx", dir.file("index.prom").c_str()), 0);
    ASSERT_EQ(::link(dir.file("light.dat").c_str(), dir.file("hard.prom").c_str()), 0);
    const logtest::Bytes index = logtest::readFile(dir.file("light.idx"));
    const logtest::Bytes picture = logtest::readFile(dir.file("sub/pic.png"));
    const std::vector<std::string> names = namesIn(dir);
    const std::vector<std::string> cases[] = {
        {"metrics", "--output", "light.dat"},
        {"metrics", "--output", "./light.dat", "light.dat"},
        {"metrics", "--output", dir.file("light.dat"), "sub/../light.dat"},
        {"metrics", "--output", "link.prom"},
        {"metrics", "--output", "hard.prom"},
        {"metrics", "--output", "light.idx"},
        {"metrics", "--output", "index.prom"},
        {"metrics", "--output", "light.dat", "link.prom"},
        {"plot", "--output", "sub/pic.png", "sub/pic.png"},
        {"plot", "--output", "sub/./pic.png", "sub/../sub/pic.png"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(quoted(args));
        expectOneLineRefusal(run(dir, args));
    }
    // No index yet: its name is refused all the same.
    expectOneLineRefusal(run(dir, {"metrics", "--output", "sub/pic.png.idx", "sub/pic.png"}));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"csv"}, {"list", "--sort"}, {"check"}, {"openmetrics"}, {"metrics"}}) {
        for (const char* target : {"light.dat", "hard.prom", "light.idx"}) {
            SCOPED_TRACE(quoted(args) + "> " + target);
            expectOneLineRefusal(runWithOutput(dir, args, dir.file(target)));
        }
    }
    EXPECT_EQ(logtest::readFile(dir.file("light.dat")), log.bytes);
    EXPECT_EQ(logtest::readFile(dir.file("light.idx")), index);
    EXPECT_EQ(logtest::readFile(dir.file("sub/pic.png")), picture);
    EXPECT_EQ(namesIn(dir), names);
    // Another file in the same folder is written as before.
    EXPECT_EQ(runWithOutput(dir, {"csv"}, dir.file("out.csv"), O_WRONLY | O_CREAT).status, 0);
    EXPECT_EQ(run(dir, {"metrics", "--output", "light.prom"}).status, 0);
}

// A log is a regular file. A FIFO without a writer, a device that never ends,
// a folder: refused at once with one line, whatever the command.
TEST(HavakkoLog, RefusesALogThatIsNotARegularFile) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ::mkdir(dir.file("folder").c_str(), 0700);
    for (const std::string& log : {dir.file("fifo"), std::string("/dev/zero"),
                                   std::string("/dev/urandom"), dir.file("folder")}) {
        for (const auto& command :
             std::vector<std::vector<std::string>>{{"check"},
                                                   {"list"},
                                                   {"list", "--sort"},
                                                   {"csv"},
                                                   {"metrics"},
                                                   {"openmetrics"},
                                                   {"index"},
                                                   {"plot", "--output", "x.png"}}) {
            std::vector<std::string> args = command;
            args.push_back(log);
            SCOPED_TRACE(quoted(args));
            const ToolRun r = runWithOutput(dir, args, dir.file("out"), O_WRONLY | O_CREAT);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
            EXPECT_NE(r.err.find("regular file"), std::string::npos) << r.err;
            EXPECT_EQ(readAll(dir.file("out")), "");
        }
    }
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"fifo", "folder", "out"}));
}

// The usage and the version to a full disk: a failure, told in one line.
TEST(HavakkoLog, HelpAndVersionToAFullDiskFail) {
    TempDir dir;
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const ToolRun r = runWithOutput(dir, {option}, "/dev/full", O_WRONLY);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "havakko-log: cannot write the output: No space left on device\n");
    }
}

// The rows are read back after the search has found them. A log cut short,
// or rewritten in place, meanwhile loses rows the output then lacks: said on
// standard error with their count, exit status 1. The tool writes into a
// pipe this test reads only after changing the log, so the change comes
// while nearly every row is still to be made. A sorted list reads each
// sensor's day shortly before its rows: the log has a hundred days.
TEST(HavakkoLog, RowsTheLogLostMeanwhileAreCountedAndExit1) {
    constexpr int kSamples = 1000000;
    LogBytes log;
    for (int i = 0; i < kSamples; ++i) {
        if (i % 10000 == 0)
            log.day(1 + i / 10000 % 25, 1 + i / 250000, 2024);
        log.sample(i % 4, 12, i / 6000 % 60, i / 100 % 60, i % 100, static_cast<std::uint16_t>(i),
                   1);
    }
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool rewrite; // else cut to a tenth
        std::size_t header;
    } cases[] = {
        {"list, cut short", {"list"}, false, 0},
        {"csv, cut short", {"csv"}, false, 1},
        {"sorted list, rewritten in place", {"list", "--sort"}, true, 0},
        {"sorted csv, cut short", {"csv", "--sort"}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        log.writeTo(dir.file("light.dat"));
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const std::string errPath = dir.file(".err");
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipeFds[0]);
            ::dup2(pipeFds[1], STDOUT_FILENO);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(err, STDERR_FILENO);
            ::alarm(60);
            std::vector<char*> argv{const_cast<char*>(HAVAKKO_LOG_PATH)};
            for (const std::string& a : c.args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(const_cast<char*>("--to=31.12.2024"));
            argv.push_back(const_cast<char*>("light.dat"));
            argv.push_back(nullptr);
            if (::chdir(dir.path().c_str()) != 0)
                ::_exit(127);
            ::execv(HAVAKKO_LOG_PATH, argv.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        // The first byte out: the search is over, the rows are being made.
        std::string out(1, '\0');
        ASSERT_EQ(::read(pipeFds[0], out.data(), 1), 1);
        const int fd = ::open(dir.file("light.dat").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        if (c.rewrite) {
            // Day headers where the samples were, in the same file.
            const std::vector<std::uint8_t> tags(log.bytes.size(), light::kDayTag);
            ASSERT_EQ(::pwrite(fd, tags.data(), tags.size(), 0), static_cast<ssize_t>(tags.size()));
        } else {
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(log.bytes.size() / 10)), 0);
        }
        ::close(fd);
        char buffer[1 << 16];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<std::size_t>(n));
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string err = readAll(errPath);
        const std::size_t rows =
            static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) - c.header;
        EXPECT_LT(rows, static_cast<std::size_t>(kSamples));
        EXPECT_EQ(err, "havakko-log: " + std::to_string(kSamples - rows) +
                           " lines the search found could not be read back: the log 'light.dat' "
                           "was cut short or rewritten meanwhile, and the output lacks them\n");
    }
}

// A log that ends inside a record lists its whole records as ever: status 0.
TEST(HavakkoLog, ATornTailAloneKeepsTheStatus) {
    TempDir dir;
    LogBytes log = fixtureLog();
    log.bytes.insert(log.bytes.end(), {0, 1, 2, 3});
    log.writeTo(dir.file("light.dat"));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"list"}, {"list", "--sort"}, {"csv"}, {"openmetrics"}, {"metrics"}}) {
        SCOPED_TRACE(quoted(args));
        const ToolRun r = run(dir, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
}

TEST(HavakkoLog, ClosedPipeEndsTheOutputQuietly) {
    TempDir dir;
    LogBytes log;
    log.day(1, 1, 2024);
    // At some 60 bytes a line this lists to about 12 MB, far more than a pipe holds, so the tool
    // is still writing when the reader goes. The values wrap round after 65535, which does no harm
    // here.
    for (int i = 0; i < 200000; ++i)
        log.sample(i % 4, 12, 0, 0, 0, static_cast<std::uint16_t>(i), 1);
    log.writeTo(dir.file("light.dat"));
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const std::string errPath = dir.file(".err");
    // The test forks by itself because it must hold the reading end of the pipe and close it while
    // the tool runs.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        // Standard error goes to a file, which the test can read after the tool has ended and
        // which does not close along with the pipe.
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, STDERR_FILENO);
        if (::chdir(dir.path().c_str()) != 0)
            ::_exit(127);
        ::execl(HAVAKKO_LOG_PATH, HAVAKKO_LOG_PATH, "list", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char first[64];
    // This waits until the tool has written something. A result of 0 would mean that it ended
    // without any output, and the test would then prove nothing.
    ASSERT_GT(::read(pipeFds[0], first, sizeof first), 0);
    ::close(pipeFds[0]); // the reader goes, as "| head" does
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A process killed by SIGPIPE, the default fate of a writer whose reader has gone, has not
    // exited in this sense. The tool has to notice the closed pipe and end by itself with status
    // 0; the child's own 127 fails the next check.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readAll(errPath), "");
}

} // namespace
