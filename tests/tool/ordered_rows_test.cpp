// Rows made on worker threads come out in the walk's or the list's order,
// whole, however the lines fall into jobs and however many workers there
// are; a worker's failure reaches the caller.
#include "log/search.h"
#include "support/listed_lines.h"
#include "support/log_fixture.h"
#include "tool/ordered_rows.h"
#include "tool/sorted_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <new>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// A row of a hit's year, which numbers it here, and a count to merge.
struct NumberRows {
    // The most bytes put may write for one row. The longest 32-bit number, -2147483648, takes 11
    // and the newline one more, so 12 of the 16 are used at most and the result of to_chars needs
    // no check.
    static constexpr std::size_t kRoom = 16;
    std::uint64_t rows = 0;

    char* put(char* p, const light::Hit& hit) {
        ++rows;
        p = std::to_chars(p, p + 12, hit.year).ptr;
        *p++ = '\n';
        return p;
    }
    // Adds another object's count to this one, so that the total ends as the number of rows made
    // on all threads. The tests compare it with the number of hits, which shows a count merged
    // twice or left out even where the file is right.
    void merge(const NumberRows& other) { rows += other.rows; }
};

TEST(WalkRows, WritesEveryRowInOrder) {
    logtest::TempDir dir;
    const std::size_t chunk = light::tool::kJobRows;
    for (const unsigned workers : {0u, 1u, 3u}) {
        // No row at all, a single one, a number that fills its jobs exactly, and one whose last
        // job holds only 123 rows.
        for (const std::size_t hits :
             {std::size_t(0), std::size_t(1), 5 * chunk, 7 * chunk + 123}) {
            const std::string path = dir.file("out");
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            NumberRows total;
            {
                // The scope ends before fd is closed and the file read: walkRows, declared after
                // out and writing to it, goes first, then out.
                light::tool::Output out(fd);
                light::tool::WalkRows<NumberRows> walkRows(out, total, workers);
                for (std::size_t i = 0; i < hits; ++i) {
                    light::Hit hit{};
                    hit.year = static_cast<std::int32_t>(i);
                    walkRows(hit);
                }
                // The rows of a job that is not yet full reach out only here, so finish has to
                // come before flush.
                walkRows.finish();
                out.flush();
            }
            ::close(fd);
            std::string want;
            for (std::size_t i = 0; i < hits; ++i)
                want += std::to_string(i) + "\n";
            const logtest::Bytes got = logtest::readFile(path);
            // Compared as a bool, since EXPECT_EQ would print both texts, many thousands of lines,
            // on a mismatch.
            EXPECT_TRUE(std::string(got.begin(), got.end()) == want)
                << workers << " workers, " << hits << " hits";
            EXPECT_EQ(total.rows, hits) << workers << " workers";
        }
    }
}

// A row of each line from a list, numbered by its value and average.
struct ListedNumberRows : NumberRows {
    // Hides the put of NumberRows, which is not virtual: the row writers call it through their
    // template argument, so they must be given this type and not its base.
    char* put(char* p, const light::Hit& hit) {
        light::Hit numbered = hit;
        numbered.year = hit.average << 16 | hit.value;
        return NumberRows::put(p, numbered);
    }
    void merge(const ListedNumberRows& other) { NumberRows::merge(other); }
};

TEST(ListedRows, WritesEveryRowInOrder) {
    logtest::TempDir dir;
    const std::string log = dir.file("light.dat");
    const std::uint64_t chunk = light::tool::kJobRows;
    const struct {
        const char* name;
        std::uint64_t lines;
        bool reversed;
        // Equal to lines where nothing is cut. In the last case the cut falls seven lines into the
        // second job, so one job is whole, one is short and the rest have no records.
        std::uint64_t cutAfter; // lines whose records stay in the log
    } cases[] = {
        {"none", 0, false, 0},
        {"one", 1, false, 1},
        {"many_chunks", 3 * chunk + 5, false, 3 * chunk + 5},
        {"many_chunks_in_an_order", 3 * chunk + 5, true, 3 * chunk + 5},
        {"log_cut_short_under_the_list", 3 * chunk + 5, false, chunk + 7},
    };
    for (const auto& c : cases) {
        logtest::LogBytes bytes;
        bytes.day(1, 2, 2024);
        for (std::uint64_t i = 0; i < c.lines; ++i)
            bytes.sample(0, 10, 0, 0, 0, static_cast<std::uint16_t>(i),
                         static_cast<std::uint16_t>(i >> 16));
        bytes.writeTo(log);
        const light::SearchResult found = light::searchLog(log, logtest::everything());
        // The search must run before the log is cut, so that the list still names the lines whose
        // records are gone.
        ASSERT_EQ(found.hits.size(), c.lines);
        // The log is one day header and then samples of 9 bytes each, so this size ends right
        // after the record of line cutAfter - 1. Where cutAfter equals lines, the size stays as it
        // is.
        ASSERT_EQ(::truncate(log.c_str(), off_t(light::kDayHeaderSize + c.cutAfter * 9)), 0);
        // An order without rows stands for the log's own order; only the reversed case fills one
        // in.
        auto rows = light::MappedArray<std::uint32_t>::allocate(c.reversed ? c.lines : 0);
        for (std::uint64_t r = 0; r < rows.size(); ++r)
            rows[r] = static_cast<std::uint32_t>(c.lines - 1 - r);
        const light::LineOrder order(std::move(rows));
        std::string want;
        for (std::uint64_t r = 0; r < c.lines; ++r) {
            const std::uint64_t line = c.reversed ? c.lines - 1 - r : r;
            // A line whose record is gone leaves no row and no gap: the rows around it follow each
            // other directly.
            if (line < c.cutAfter)
                want += std::to_string(line) + "\n";
        }
        for (const unsigned workers : {0u, 1u, 3u}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(workers) + " workers");
            const std::string path = dir.file("out");
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            ListedNumberRows total;
            {
                light::tool::Output out(fd);
                light::tool::writeListedRows(found.log.fd(), found.hits, order, out, total,
                                             workers);
                out.flush();
            }
            ::close(fd);
            const logtest::Bytes got = logtest::readFile(path);
            EXPECT_TRUE(std::string(got.begin(), got.end()) == want);
            EXPECT_EQ(total.rows, std::min(c.lines, c.cutAfter));
        }
    }
}

// Sorted a channel day at a time, the rows come out in the sort's order
// however many workers there are, with channel days of one line and of
// several jobs, each day out of time order; a row that fails reaches the
// caller, and the workers that wait for a day's keys are stopped too.
TEST(SortedRows, WritesEveryRowInTheSortsOrder) {
    logtest::TempDir dir;
    const std::string log = dir.file("light.dat");
    const std::uint64_t chunk = light::tool::kJobRows;
    // The fixed seed gives the same numbers in every run, so a failure can be repeated.
    std::mt19937 random(5);
    logtest::LogBytes bytes;
    std::uint64_t lines = 0;
    for (const std::uint64_t perDay :
         {std::uint64_t(1), std::uint64_t(5), 3 * chunk + 3, std::uint64_t(100), 2 * chunk}) {
        for (int d = 0; d < 3; ++d) {
            // The day is at most 1 + 18 + 6 = 25, which February has. The dates also go back
            // between sizes: one line a day gives the days 2, 11 and 20, and the next size, five,
            // starts at 6.
            bytes.day(static_cast<std::uint8_t>(1 + d * 9 + perDay % 7), 2, 2024);
            // lines runs on over all the days, so each sample carries a number of its own and a
            // row in the wrong place shows.
            for (std::uint64_t i = 0; i < perDay; ++i, ++lines)
                bytes.sample(static_cast<std::uint8_t>(random() % 3), random() % 60, random() % 24,
                             random() % 100, random() % 60, static_cast<std::uint16_t>(lines),
                             static_cast<std::uint16_t>(lines >> 16));
        }
    }
    bytes.writeTo(log);
    const light::SearchResult found = light::searchLog(log, logtest::everything());
    ASSERT_EQ(found.hits.size(), lines);
    // The expected order comes from sorting the whole list at once, a different way from the plan
    // by channel days that is tested against it.
    const light::LineOrder order = light::sortLines(found.log.fd(), found.hits).order;
    std::string want;
    for (const auto& hit : logtest::listedHits(found.log.fd(), found.hits, order))
        want += std::to_string(hit->average << 16 | hit->value) + "\n";
    const light::ChannelDayPlan plan = light::ChannelDayPlan::make(found.log.fd(), found.hits);
    ASSERT_EQ(plan.status(), light::ChannelDayPlan::Status::planned);
    for (const unsigned workers : {0u, 1u, 3u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        const std::string path = dir.file("out");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ListedNumberRows total;
        {
            light::tool::Output out(fd);
            // The result counts the lines that could not be read back; nothing cuts this log, so
            // there are none.
            EXPECT_EQ(
                light::tool::writeSortedRows(found.log.fd(), found.hits, plan, out, total, workers),
                0u);
            out.flush();
        }
        ::close(fd);
        const logtest::Bytes got = logtest::readFile(path);
        EXPECT_TRUE(std::string(got.begin(), got.end()) == want);
        EXPECT_EQ(total.rows, lines);

        struct Failing : ListedNumberRows {
            char* put(char* p, const light::Hit& hit) {
                if (hit.value == 2 * 16384 + 1)
                    throw std::bad_alloc();
                return ListedNumberRows::put(p, hit);
            }
            void merge(const Failing& other) { ListedNumberRows::merge(other); }
        } failing;
        // Only the exception matters here, so the rows made before it go nowhere.
        const int null = ::open("/dev/null", O_WRONLY);
        ASSERT_GE(null, 0);
        {
            light::tool::Output out(null);
            EXPECT_THROW(light::tool::writeSortedRows(found.log.fd(), found.hits, plan, out,
                                                      failing, workers),
                         std::bad_alloc);
        }
        ::close(null);
    }
}

// Rows that run out of memory at one row, as a worker or the caller may.
struct FailingRows : NumberRows {
    // Static, so that every FailingRows object sees the same value, whichever thread uses it. It
    // is set before the workers start and not changed while they run; -1 matches no row, as the
    // rows count from 0.
    static inline std::int32_t failAt = -1;
    char* put(char* p, const light::Hit& hit) {
        if (hit.year == failAt)
            throw std::bad_alloc();
        return NumberRows::put(p, hit);
    }
    void merge(const FailingRows& other) { NumberRows::merge(other); }
};

// The failure comes out of the caller's call, whichever thread made the
// row, and nothing after the failed job is written; the workers are stopped
// and joined on the way out.
TEST(WalkRows, HandsAWorkersFailureToTheCaller) {
    const std::size_t chunk = light::tool::kJobRows;
    for (const unsigned workers : {0u, 1u, 3u}) {
        // The first row of the first job, the second row of the third, and the last row of the
        // ninth and last job.
        for (const std::size_t failAt : {std::size_t(0), 2 * chunk + 1, 9 * chunk - 1}) {
            SCOPED_TRACE(std::to_string(workers) + " workers, failing at " +
                         std::to_string(failAt));
            logtest::TempDir dir;
            const std::string path = dir.file("out");
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            FailingRows::failAt = static_cast<std::int32_t>(failAt);
            FailingRows total;
            bool thrown = false;
            // The exception may come out of a call for a later row or out of finish, so both stand
            // inside the try. Leaving it destroys walkRows and out before fd is closed.
            try {
                light::tool::Output out(fd);
                light::tool::WalkRows<FailingRows> walkRows(out, total, workers);
                for (std::size_t i = 0; i < 9 * chunk; ++i) {
                    light::Hit hit{};
                    hit.year = static_cast<std::int32_t>(i);
                    walkRows(hit);
                }
                walkRows.finish();
                out.flush();
            } catch (const std::bad_alloc&) {
                thrown = true;
            }
            ::close(fd);
            EXPECT_TRUE(thrown);
            // The rows of the jobs before the failed one are the most that may be counted: 0, 2 *
            // chunk and 8 * chunk for the three cases. The failed job's own rows, made before the
            // throw, must not be merged.
            EXPECT_LE(total.rows, failAt - failAt % chunk);
        }
    }
    // The static outlives this test, so it goes back to the value that no row has.
    FailingRows::failAt = -1;
}

} // namespace
