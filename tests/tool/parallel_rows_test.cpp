// Rows made on worker threads come out in the walk's order, whole, however
// the hits fall into chunks and however many workers there are.
#include "log/tool/parallel_rows.h"
#include "support/log_fixture.h"

#include <gtest/gtest.h>

#include <charconv>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// A row of a hit's year, which numbers it here, and a count to merge.
struct NumberRows {
    // The longest row put() can make is 12 characters of number and a newline, 13 bytes, so it
    // fits within this room.
    static constexpr std::size_t kRoom = 16;
    std::uint64_t rows = 0;

    char* put(char* p, const light::Hit& hit) {
        ++rows;
        p = std::to_chars(p, p + 12, hit.year).ptr;
        *p++ = '\n';
        return p;
    }
    // The test compares the merged count with the number of hits, so a worker's rows left out or
    // added twice would show even if the text were right.
    void merge(const NumberRows& other) { rows += other.rows; }
};

TEST(ParallelRows, WritesEveryRowInOrder) {
    logtest::TempDir dir;
    // The hit counts are built from this: 5 * 65536 = 327680 is an exact multiple, while 7 * 65536
    // + 123 = 458875 leaves a remainder of 123.
    const std::size_t chunk = 65536;
    for (const unsigned workers : {0u, 1u, 3u}) {
        for (const std::size_t hits :
             {std::size_t(0), std::size_t(1), 5 * chunk, 7 * chunk + 123}) {
            const std::string path = dir.file("out");
            // The same path serves each round, so without O_TRUNC a shorter output would keep the
            // tail of a longer one before it.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            NumberRows total;
            {
                // The inner block ends the lives of out and parallel before fd is closed and the
                // file is read back.
                havakko_log::Output out(fd);
                havakko_log::ParallelRows<NumberRows> parallel(out, total, workers);
                for (std::size_t i = 0; i < hits; ++i) {
                    light::Hit hit{};
                    hit.year = static_cast<std::int32_t>(i);
                    parallel(hit);
                }
                parallel.finish();
                out.flush();
            }
            ::close(fd);
            std::string want;
            for (std::size_t i = 0; i < hits; ++i)
                want += std::to_string(i) + "\n";
            const logtest::Bytes got = logtest::readFile(path);
            // Comparing inside EXPECT_TRUE keeps a failure from printing both strings, which run
            // to hundreds of thousands of lines.
            EXPECT_TRUE(std::string(got.begin(), got.end()) == want)
                << workers << " workers, " << hits << " hits";
            EXPECT_EQ(total.rows, hits) << workers << " workers";
        }
    }
}

} // namespace
