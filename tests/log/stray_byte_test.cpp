// A stray byte in a large log shifts the records after it, so the parts of a
// walk in parts no longer join where the log was cut. Every reader that walks
// in parts then still gives what one walk gives, and reads the log about once
// and a part more: never once in parts and then again whole.
#include "log/index_builder.h"
#include "log/index_file.h"
#include "log/log_index.h"
#include "log/log_parts.h"
#include "log/recorder.h"
#include "log/search.h"
#include "log/walker.h"
#include "plot/chart_span.h"
#include "plot/log_scan.h"
#include "support/bytes_read.h"
#include "support/log_fixture.h"
#include "support/time_zone.h"
#include "tool/commands.h"
#include "tool/last_samples.h"
#include "tool/options.h"
#include "tool/output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using light::SearchWindow;
using logtest::TempDir;

using support::bytesRead;

// Days of a sample a minute from each of four sensors, large enough that
// every reader walks it in two parts or more, with a stray byte a little
// before the cut between the first two parts: the first part ends off the
// records there.
struct StrayLog {
    std::string path;
    logtest::Bytes bytes;
    std::uint64_t stray = 0;
    std::uint64_t firstHeaderAfter = 0; // a record start past the first day's header
};

StrayLog makeStrayLog(const std::string& path) {
    StrayLog log;
    log.path = path;
    logtest::LogBytes days;
    std::mt19937 random(11);
    for (int d = 0; days.bytes.size() < (std::uint64_t(72) << 20); ++d) {
        days.day(d % 28 + 1, d / 28 % 12 + 1, 2000 + d / 336);
        for (int minute = 0; minute < 1440; ++minute)
            for (int sensor = 0; sensor < 4; ++sensor)
                days.sample(sensor, minute / 60, minute % 60, 0, 0,
                            static_cast<std::uint16_t>(random() % 3000),
                            static_cast<std::uint16_t>(1 + random() % 3000));
    }
    log.bytes = std::move(days.bytes);
    log.firstHeaderAfter = light::kDayHeaderSize + 10 * light::kSampleSize;
    // Just before the middle, where the cut is looked for after it: the
    // shifted walk meets a few headers before it is back on the records.
    log.stray = (log.bytes.size() + 4) / 2 - 1000;
    log.bytes.insert(log.bytes.begin() + static_cast<std::ptrdiff_t>(log.stray), std::uint8_t{7});
    log.bytes.insert(log.bytes.end(), {1, 2, 3}); // a torn tail
    logtest::writeFile(path, log.bytes);
    return log;
}

struct Reader {
    const char* name;
    // Checks the reader in parts against one walk; returns the bytes the
    // reader read in parts.
    std::function<std::uint64_t(int fd, const StrayLog&)> check;
};

template <class F> std::uint64_t readWhile(F&& f) {
    const std::uint64_t before = bytesRead();
    f();
    return bytesRead() - before;
}

std::string runsText(const light::HitList& hits) {
    std::string text;
    hits.forEachRun([&](const light::HitRun& r) {
        text += std::to_string(r.offset) + "+" + std::to_string(r.count) + " " +
                std::to_string(r.date.day) + "." + std::to_string(r.date.month) + "\n";
    });
    return text;
}

std::string lastText(const light::tool::LastSamples& last) {
    std::string text;
    for (std::size_t c = 0; c < last.sensors.size(); ++c)
        if (last.sensors[c].seen)
            text += std::to_string(c) + " " + std::to_string(last.sensors[c].value) + " " +
                    std::to_string(last.sensors[c].time) + "\n";
    return text;
}

// A window after the log's last day: the levels are carried over all of it.
SearchWindow afterTheLog() {
    SearchWindow w = light::everyDateAndTime();
    w.fromYear = 2030;
    return w;
}

const Reader kReaders[] = {
    {"search",
     [](int fd, const StrayLog&) {
         light::SearchLimits whole;
         whole.minPart = UINT64_MAX;
         const light::SearchResult one = light::searchFile(fd, light::everyDateAndTime(), whole);
         light::SearchResult parts;
         const std::uint64_t read =
             readWhile([&] { parts = light::searchFile(fd, light::everyDateAndTime()); });
         EXPECT_FALSE(parts.full || parts.failed() || parts.stopped);
         EXPECT_EQ(parts.hits.size(), one.hits.size());
         EXPECT_EQ(runsText(parts.hits), runsText(one.hits));
         return read;
     }},
    {"index",
     [](int fd, const StrayLog&) {
         light::IndexBuilder builder;
         light::walkFile(fd, builder);
         const light::IndexData walked = builder.finish();
         const auto one = light::continueIndex(fd, walked, walked.checkpoint);
         std::optional<light::IndexData> parts;
         struct stat st {};
         ::fstat(fd, &st);
         const std::uint64_t read = readWhile(
             [&] { parts = light::buildIndex(fd, static_cast<std::uint64_t>(st.st_size)); });
         EXPECT_TRUE(one && parts);
         if (one && parts) {
             EXPECT_EQ(light::encodeIndex(*parts), light::encodeIndex(*one));
         }
         return read;
     }},
    {"last_samples",
     [](int fd, const StrayLog&) {
         const light::tool::LastSamples one = light::tool::lastSamples(fd, {0});
         light::tool::LastSamples parts;
         const std::uint64_t read = readWhile([&] { parts = light::tool::lastSamples(fd); });
         EXPECT_EQ(lastText(parts), lastText(one));
         EXPECT_EQ(parts.walk.completeBytes, one.walk.completeBytes);
         return read;
     }},
    {"plot_carried_levels",
     [](int fd, const StrayLog&) {
         light::plot::ChartSpan one = light::plot::windowSpan(afterTheLog(), true, false);
         light::plot::carryLevelsInParts(fd, one, {0});
         light::plot::ChartSpan parts = light::plot::windowSpan(afterTheLog(), true, false);
         const std::uint64_t read = readWhile([&] { light::plot::carryLevels(fd, parts); });
         EXPECT_EQ(parts.carried, one.carried);
         return read;
     }},
    {"plot_scan",
     [](int fd, const StrayLog&) {
         const SearchWindow w = light::everyDateAndTime();
         const light::plot::ChartLines one = light::plot::scanChartInParts(fd, w, 300, {0}, {});
         light::plot::ChartLines parts;
         const std::uint64_t read = readWhile([&] { parts = light::plot::scanChart(fd, w, 300); });
         EXPECT_TRUE(parts.any && one.any);
         EXPECT_EQ(parts.trace.axisStart, one.trace.axisStart);
         EXPECT_EQ(parts.trace.axisEnd, one.trace.axisEnd);
         EXPECT_TRUE(parts.trace.cells == one.trace.cells);
         return read;
     }},
    {"check_with_its_index",
     [](int fd, const StrayLog& log) {
         const auto checked = [&](const std::string& file) {
             light::tool::Options options;
             options.file = file;
             const std::string text = log.path + ".check";
             const int to = ::open(text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
             {
                 light::tool::Output out(to);
                 light::tool::runCheck(options, fd, out);
             }
             ::close(to);
             const logtest::Bytes bytes = logtest::readFile(text);
             return std::string(bytes.begin(), bytes.end());
         };
         light::tool::Options options;
         options.file = log.path;
         EXPECT_EQ(light::tool::runIndex(options, fd), 0);
         const std::string one = checked(log.path + "-without-an-index");
         std::string parts;
         const std::uint64_t read = readWhile([&] { parts = checked(log.path); });
         // The counts, and the index the check built afresh agrees.
         EXPECT_EQ(parts.substr(0, parts.rfind("index:")), one.substr(0, one.rfind("index:")));
         EXPECT_EQ(parts.substr(parts.rfind("index:")).rfind("index: agrees with the log", 0), 0u)
             << parts;
         return read;
     }},
    // Last: it cuts the torn tail off.
    {"recorder_start_from_a_record",
     [](int fd, const StrayLog& log) {
         logtest::Collect ignore;
         const light::WalkResult one = light::walkFile(fd, ignore);
         light::WalkResult parts;
         const std::uint64_t read =
             readWhile([&] { parts = light::cutTornTail(fd, log.firstHeaderAfter); });
         EXPECT_FALSE(parts.failed());
         struct stat st {};
         EXPECT_EQ(::fstat(fd, &st), 0);
         EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), one.completeBytes);
         return read;
     }},
};

TEST(StrayByte, EveryReaderGivesOneWalkReadingTheLogOnceAndAPartMore) {
    logtest::Zone zone("UTC");
    TempDir dir;
    const std::string path = dir.file("light.dat");
    if (light::processorCount() < 2)
        GTEST_SKIP() << "one processor: the log is not cut";
    const StrayLog log = makeStrayLog(path);
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const std::uint64_t size = log.bytes.size();
    for (const Reader& reader : kReaders) {
        SCOPED_TRACE(reader.name);
        const std::uint64_t read = reader.check(fd, log);
        // In two parts: once, the part after the stray byte again (half
        // the log), and the few bytes that find the cuts.
        EXPECT_LT(read, size + size / 2 + (2 << 20)) << read << " of " << size;
    }
    ::close(fd);
}

} // namespace
