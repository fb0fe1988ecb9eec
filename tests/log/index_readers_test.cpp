// Every reader of the log gives the same output with the index as without
// it: for random logs, windows and indexes as they are found, fresh, stale,
// damaged, forged to point into samples, or another file's.
#include "log/calendar.h"
#include "log/index_file.h"
#include "log/line_reader.h"
#include "log/log_index.h"
#include "log/search.h"
#include "log/walker.h"
#include "plot/log_scan.h"
#include "support/case_name.h"
#include "support/log_fixture.h"
#include "support/random_log.h"
#include "support/time_zone.h"
#include "tool/commands.h"
#include "tool/last_samples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using light::SearchWindow;
using logtest::Bytes;
using logtest::TempDir;

// Dates go in as day, month, year, and the times default to 00:00:00 and 23:59:59, so a call with
// dates alone takes whole days.
SearchWindow window(int fromDay, int fromMonth, int fromYear, int toDay, int toMonth, int toYear,
                    int startHour = 0, int startMin = 0, int startSec = 0, int endHour = 23,
                    int endMin = 59, int endSec = 59) {
    SearchWindow w;
    w.fromYear = fromYear, w.fromMonth = fromMonth, w.fromDay = fromDay;
    w.toYear = toYear, w.toMonth = toMonth, w.toDay = toDay;
    w.startHour = startHour, w.startMin = startMin, w.startSec = startSec;
    w.endHour = endHour, w.endMin = endMin, w.endSec = endSec;
    return w;
}

// Windows over the random logs' years (2019 to 2032): every date, a month, a
// day, the hours 10 and 11, a night, a time that ends inside an hour, the
// days the clock changes on, and one after every date.
std::vector<SearchWindow> windowsOf(const logtest::RandomLog& log) {
    // The middle entry of the log's own dates, so the month and day windows built from it ask for
    // a date the log names. The log must have at least one.
    const light::DateStamp some = log.dates[log.dates.size() / 2];
    return {
        window(1, 1, 0, 31, 12, 9999),
        window(1, some.month, some.year, 31, some.month, some.year),
        window(some.day, some.month, some.year, some.day, some.month, some.year),
        window(1, 1, 0, 31, 12, 9999, 10, 0, 0, 11, 59, 59),
        window(1, 1, 2019, 31, 12, 2032, 22, 0, 0, 6, 0, 0),
        window(1, 1, 0, 31, 12, 9999, 10, 30, 15, 13, 15, 45),
        window(31, 3, 2024, 27, 10, 2024, 2, 0, 0, 4, 30, 0),
        window(1, 1, 9999, 31, 12, 9999),
    };
}

struct OpenLog {
    explicit OpenLog(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenLog() { ::close(fd); }
    int fd;
};

std::string textOf(const std::string& path) {
    const Bytes bytes = logtest::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// What each reader gives for one window, as text (openmetrics, which walks
// the window once for each sensor, only where asked).
std::string readersOutput(const TempDir& dir, const std::string& log, const SearchWindow& w,
                          bool useIndex, bool openMetrics = true) {
    const OpenLog file(log);
    std::optional<light::LogIndex> index;
    if (useIndex)
        index = light::LogIndex::load(file.fd, light::indexPathOf(log));
    // Null both when no index is wanted and when load gives none, so a refused index sends the
    // readers down the same path as no index at all.
    const light::LogIndex* const in = index ? &*index : nullptr;
    std::string out;

    const light::SearchResult found = light::searchFile(file.fd, w, {}, in);
    light::LineReader lines(file.fd, found.hits, 1 << 20);
    // The count and the full and failed states go into the text, so a reader that fails only with
    // the index shows up even if the lines it found agree.
    out += "search " + std::to_string(found.hits.size()) + (found.full ? " full" : "") +
           (found.failed() ? " error" : "") + "\n";
    for (std::uint64_t i = 0; i < found.hits.size(); ++i) {
        const auto hit = lines.hit(i);
        // The bytes of the hit go in as they stand in memory, which compares all its fields
        // without naming them.
        out.append(reinterpret_cast<const char*>(&*hit), sizeof *hit);
    }

    light::plot::ChartSpan span = light::plot::windowSpan(w, true, true);
    // carryLevels takes the index's data where searchFile and scanChart take the LogIndex itself,
    // so the null has to be handled before data() is called. The levels are read from span after
    // the call.
    const light::WalkResult carried =
        light::plot::carryLevels(file.fd, span, in ? &in->data() : nullptr);
    out += "\ncarried " + std::to_string(carried.failed());
    for (const int reading : span.carried)
        out += " " + std::to_string(reading);
    const light::plot::ChartLines chart = light::plot::scanChart(file.fd, w, 200, in);
    out += "\nplot " + std::to_string(chart.any) + " " + std::to_string(chart.walk.completeBytes);
    if (chart.any) {
        const light::plot::Trace& t = chart.trace;
        out += " " + std::to_string(t.axisStart) + " " + std::to_string(t.axisEnd) + " " +
               std::to_string(t.shift) + " " + std::to_string(t.buckets);
        for (const bool has : t.hasSamples)
            out += has ? "1" : "0";
        for (std::size_t c = 0; c < t.cells.size(); ++c)
            t.cells[c].forEachPart([&](int lo, int hi) {
                out +=
                    " " + std::to_string(c) + ":" + std::to_string(lo) + "-" + std::to_string(hi);
            });
    }

    if (!openMetrics)
        return out;
    light::tool::Options options;
    // The log is read through file.fd either way; the name serves to find the index beside it. A
    // name with no index next to it gives the run without one.
    options.file = useIndex ? log : dir.file("no-index-here.dat");
    options.window = w;
    options.host = "h";
    const std::string om = dir.file("openmetrics");
    {
        // The windows share this one file, so O_TRUNC is needed: a shorter output would otherwise
        // keep the tail of the one before it.
        const int fd = ::open(om.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        light::tool::Output text(fd);
        out +=
            "\nopenmetrics " + std::to_string(light::tool::runOpenMetrics(options, file.fd, text));
        ::close(fd);
    }
    return out + "\n" + textOf(om);
}

std::string metricsOutput(const std::string& log, bool useIndex) {
    const OpenLog file(log);
    std::optional<light::LogIndex> index;
    if (useIndex)
        index = light::LogIndex::load(file.fd, light::indexPathOf(log));
    const light::tool::LastSamples last =
        index ? light::tool::lastSamples(file.fd, *index) : light::tool::lastSamples(file.fd);
    std::string out = std::to_string(last.walk.fileBytes) + " " + std::to_string(last.walk.torn());
    for (std::size_t c = 0; c < last.sensors.size(); ++c)
        if (last.sensors[c].seen)
            out += " " + std::to_string(c) + ":" + std::to_string(last.sensors[c].value) + "@" +
                   std::to_string(last.sensors[c].time);
    return out;
}

// Rewrites the index with a valid checksum after changing it.
void forge(const std::string& path, const std::function<void(light::IndexData&)>& change) {
    // The second decode proves that the changed index still passes the format's own checks.
    // Without it a forgery refused at load would leave the readers on the plain walk, and the
    // comparison would prove nothing about the index. A failed ASSERT returns from forge only, not
    // from its caller.
    const Bytes bytes = logtest::readFile(path);
    std::optional<light::IndexData> index = light::decodeIndex(bytes.data(), bytes.size());
    ASSERT_TRUE(index.has_value());
    change(*index);
    const auto forged = light::encodeIndex(*index);
    ASSERT_TRUE(light::decodeIndex(forged.data(), forged.size()).has_value());
    logtest::writeFile(path, forged);
}

struct Damage {
    const char* name;
    void (*apply)(const std::string& log, const std::string& index, std::mt19937_64& random);
};

bool refresh(const std::string& log, const std::string& index, std::uint64_t synced) {
    const OpenLog file(log);
    return light::refreshIndex(file.fd, index, synced);
}

// Each entry starts from a fresh index of the whole log. They draw from one generator in turn, so
// adding or moving an entry changes the damage the later ones do.
const Damage kDamage[] = {
    {"none", [](const std::string&, const std::string&, std::mt19937_64&) {}},
    {"stale",
     [](const std::string& log, const std::string& index, std::mt19937_64& random) {
         // The index of a part of the log: the rest is walked.
         std::filesystem::remove(index);
         // The old index is removed first because a refresh would go on from it and not come out
         // shorter. The cut may be any byte from 0 to size, so it can fall inside a record.
         const auto size = std::filesystem::file_size(log);
         refresh(log, index, std::uniform_int_distribution<std::uint64_t>(0, size)(random));
     }},
    {"cut_short",
     [](const std::string&, const std::string& index, std::mt19937_64& random) {
         Bytes b = logtest::readFile(index);
         b.resize(std::uniform_int_distribution<std::size_t>(0, b.size() - 1)(random));
         logtest::writeFile(index, b);
     }},
    {"flipped_byte",
     [](const std::string&, const std::string& index, std::mt19937_64& random) {
         Bytes b = logtest::readFile(index);
         b[std::uniform_int_distribution<std::size_t>(0, b.size() - 1)(random)] ^= 0x40;
         logtest::writeFile(index, b);
     }},
    {"marks_into_samples",
     [](const std::string&, const std::string& index, std::mt19937_64& random) {
         forge(index, [&](light::IndexData& data) {
             // Every mark a little off: into its sample, or a whole record off.
             constexpr int kShifts[] = {1, 2, 4, 8, -1, -5, 9, -9, 18};
             for (std::size_t k = 0; k < data.stretches.size(); ++k) {
                 const light::Stretch& s = data.stretches[k];
                 // The first and the last mark of a stretch stay as they are: with 24 marks,
                 // numbers 1 to 22 move. Writing the test as i + 1 < hourCount keeps a stretch
                 // without marks from wrapping below zero.
                 for (std::uint32_t i = 1; i + 1 < s.hourCount; ++i) {
                     light::HourMark& m = data.hours[s.firstHour + i];
                     m.offset += kShifts[random() % std::size(kShifts)];
                 }
             }
         });
     }},
    {"stretches_into_samples",
     [](const std::string&, const std::string& index, std::mt19937_64& random) {
         forge(index, [&](light::IndexData& data) {
             for (std::size_t k = 1; k < data.stretches.size(); ++k) {
                 light::Stretch& s = data.stretches[k];
                 // Moves the start 1 to 8 bytes on, which lands inside the 7-byte header, on the
                 // record after it or one byte into that.
                 const std::uint64_t moved = s.start + 1 + random() % 8;
                 const std::uint64_t firstMark =
                     s.hourCount > 0 ? data.hours[s.firstHour].offset : data.endOf(k);
                 // The offsets must stay in order: 7 bytes have to fit before the first mark, or
                 // before the stretch's end if it has none, and the start may not pass the last
                 // real header. A day at 1000 whose first mark is at 1007 is left alone, since
                 // 1001 + 7 is 1008.
                 if (moved + 7 <= firstMark && (!s.lastReal.any() || moved <= s.lastReal.header))
                     s.start = moved;
             }
         });
     }},
    {"another_files",
     [](const std::string& log, const std::string& index, std::mt19937_64&) {
         // The index of a copy of the log, put beside it.
         const std::string copy = log + ".copy";
         // copy_file throws if the target is there, so this entry can run only once in a
         // directory. The copy holds the same bytes, so its index has the right offsets and
         // differs only in the file it belongs to.
         std::filesystem::copy_file(log, copy);
         std::filesystem::remove(index);
         refresh(copy, index, std::filesystem::file_size(copy));
     }},
};

struct LogCase {
    const char* name;
    int seed;
};

const LogCase kLogs[] = {{"a", 11}, {"b", 12}};

class IndexReadersTest : public testing::TestWithParam<LogCase> {};

TEST_P(IndexReadersTest, GiveTheSameOutputWithTheIndexAsWithout) {
    // The window from 31 March to 27 October 2024 meets the clock changes only in a zone that has
    // them on those days, so the zone is fixed before the windows are used.
    const logtest::Zone helsinki("Europe/Helsinki");
    TempDir dir;
    const std::string log = dir.file("light.dat"), index = dir.file("light.idx");
    const logtest::RandomLog made = logtest::RandomLogWriter(GetParam().seed).make(9 << 20);
    logtest::writeFile(log, made.bytes);
    const std::vector<SearchWindow> windows = windowsOf(made);
    std::vector<std::string> expected;
    const auto withOpenMetrics = [](std::size_t i) { return i == 3 || i == 6; };
    for (std::size_t i = 0; i < windows.size(); ++i)
        expected.push_back(readersOutput(dir, log, windows[i], false, withOpenMetrics(i)));
    const std::string expectedMetrics = metricsOutput(log, false);

    std::mt19937_64 random(GetParam().seed);
    for (const Damage& damage : kDamage) {
        SCOPED_TRACE(damage.name);
        std::filesystem::remove(index);
        ASSERT_TRUE(refresh(log, index, made.bytes.size()));
        damage.apply(log, index, random);
        // The test does not ask whether the damaged index is used or refused, only that the output
        // is the one made without it.
        for (std::size_t i = 0; i < windows.size(); ++i)
            EXPECT_EQ(readersOutput(dir, log, windows[i], true, withOpenMetrics(i)), expected[i])
                << "window " << i;
        EXPECT_EQ(metricsOutput(log, true), expectedMetrics);
    }
}

INSTANTIATE_TEST_SUITE_P(RandomLogs, IndexReadersTest, testing::ValuesIn(kLogs), support::caseName);

// A valid index is used: what it passes over is not read. (A lie about a
// part no reader reads is one no check can see; its checksum and every check
// where a reader does read hold.)
TEST(IndexReaders, PassOverWhatTheIndexSaysTheWindowDoesNotHold) {
    TempDir dir;
    const std::string log = dir.file("light.dat"), index = dir.file("light.idx");
    const logtest::RandomLog made = logtest::RandomLogWriter(5).make(4 << 20);
    logtest::writeFile(log, made.bytes);
    ASSERT_TRUE(refresh(log, index, made.bytes.size()));
    const SearchWindow all = window(1, 1, 0, 31, 12, 9999);
    const std::string honest = readersOutput(dir, log, all, true);
    EXPECT_EQ(honest, readersOutput(dir, log, all, false));
    forge(index, [](light::IndexData& data) {
        // k + 1 < size leaves the last stretch out and also holds for an empty index. All three
        // dates go to the year -5, below the year 0 where the window starts, so the readers can
        // rule the stretch out by its dates.
        for (std::size_t k = 0; k + 1 < data.stretches.size(); ++k)
            if (light::Stretch& s = data.stretches[k]; !s.mixed)
                s.date = s.minDate = s.maxDate = light::DateStamp{-5, 1, 1};
    });
    // Now every stretch but groups and the last lies outside every window.
    EXPECT_NE(readersOutput(dir, log, window(1, 1, 0, 31, 12, 9999), true), honest);

    // metrics takes a sensor's last sample where its mark points.
    ASSERT_TRUE(refresh(log, index, made.bytes.size()));
    const std::string metrics = metricsOutput(log, true);
    EXPECT_EQ(metrics, metricsOutput(log, false));
    struct Earlier {
        // at is the start of the current record, last the latest real-time sample of channel 0 and
        // before the one ahead of it. With such samples at 100, 127 and 154 the walk ends with
        // last 154 and before 127. It takes two of them for before to point at a sample.
        std::uint64_t at = 0, last = 0, before = light::kNoOffset;
        void day(const light::DateStamp&) { at += light::kDayHeaderSize; }
        void sample(const light::Sample& s) {
            if (s.channel == 0 && light::isRealTime(s.time)) {
                before = last;
                last = at;
            }
            at += light::kSampleSize;
        }
    } earlier;
    light::walkBytes(made.bytes.data(), made.bytes.size(), earlier);
    forge(index, [&](light::IndexData& data) {
        ASSERT_EQ(data.channels[0].channel, 0);
        data.channels[0].sample.offset = earlier.before; // an earlier sample of sensor 1
    });
    // If the mark were ignored and the log searched instead, the output would still be the honest
    // one.
    EXPECT_NE(metricsOutput(log, true), metrics);
}

} // namespace
