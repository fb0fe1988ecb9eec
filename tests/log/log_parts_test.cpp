// A log walked in parts gives what one walk gives, and where a stray byte
// shifts the records, no part walks much more than its own bytes: the part
// before walks on up to the next cut where the one walk's records start, and
// where there is none (readings of 0x6464 hold a shifted walk off the
// records to the end), the rest is cut where the shifted walk meets headers
// and walked in parts again.
#include "log/log_parts.h"
#include "log/passages.h"

#include "support/case_name.h"
#include "support/log_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Every record a walk met, as text.
struct Recorded {
    std::vector<std::string> records;
    void day(const light::DateStamp& d) {
        records.push_back("day " + std::to_string(d.day) + "." + std::to_string(d.month) + "." +
                          std::to_string(d.year));
    }
    void sample(const light::Sample& s) {
        records.push_back(std::to_string(s.channel) + " " + std::to_string(s.time.hour) + ":" +
                          std::to_string(s.time.minute) + " " + std::to_string(s.value));
    }
};

struct StrayCase {
    const char* name;
    double strayAt; // where in the log a stray byte goes, as a fraction; below 0: none
    bool tornTail;
    bool tagReadings = false; // every average and reading 0x6464, four day tags a sample
};

class WalkInParts : public testing::TestWithParam<StrayCase> {};

TEST_P(WalkInParts, GivesOneWalkAndNoPartWalksMuchMoreThanItsOwnBytes) {
    std::mt19937 random(3);
    logtest::LogBytes log;
    for (int d = 1; d <= 60; ++d) {
        log.day(d % 28 + 1, 1 + d / 28, 2024);
        for (int i = 0; i < 400; ++i) {
            const auto value = static_cast<std::uint16_t>(random() % 3 ? random() : 100);
            log.sample(static_cast<int>(random() % 4), i / 60 % 24, i % 60, 0,
                       static_cast<int>(random() % 100), GetParam().tagReadings ? 0x6464 : value,
                       GetParam().tagReadings ? 0x6464 : 300);
        }
    }
    std::uint64_t stray = UINT64_MAX;
    if (GetParam().strayAt >= 0) {
        stray = static_cast<std::uint64_t>(GetParam().strayAt * double(log.bytes.size()));
        log.bytes.insert(log.bytes.begin() + static_cast<std::ptrdiff_t>(stray), std::uint8_t{7});
    }
    if (GetParam().tornTail)
        log.bytes.insert(log.bytes.end(), {1, 2, 3});
    logtest::TempDir dir;
    log.writeTo(dir.file("light.dat"));
    const int fd = ::open(dir.file("light.dat").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::uint64_t end = log.bytes.size();

    Recorded whole;
    const light::WalkResult one = light::walkFileRange(fd, 0, end, whole);

    const std::vector<std::uint64_t> cuts = light::cutLog(fd, end, 8, end / 8);
    ASSERT_GT(cuts.size(), 3u) << "the log is not cut: one processor?";
    std::uint64_t longestPart = 0;
    for (std::size_t j = 0; j < cuts.size(); ++j)
        longestPart = std::max(longestPart, (j + 1 < cuts.size() ? cuts[j + 1] : end) - cuts[j]);
    std::vector<Recorded> parts(cuts.size());
    std::vector<std::uint64_t> walked(cuts.size()); // the bytes each part walked, in all
    const auto joined = light::walkJoined(
        fd, cuts, end,
        [&](std::size_t j, std::uint64_t from, std::uint64_t to) {
            const light::WalkResult on = light::walkFileRange(fd, from, to, parts[j]);
            walked[j] += on.fileBytes - from;
            return on;
        },
        [&](std::uint64_t) {
            parts.emplace_back();
            walked.push_back(0);
            return parts.size() - 1;
        });
    ::close(fd);
    ASSERT_TRUE(joined.has_value());
    Recorded together;
    for (const std::size_t j : joined->kept)
        together.records.insert(together.records.end(), parts[j].records.begin(),
                                parts[j].records.end());
    EXPECT_EQ(together.records, whole.records);
    EXPECT_EQ(joined->last.completeBytes, one.completeBytes);
    EXPECT_EQ(joined->last.fileBytes, one.fileBytes);
    ASSERT_EQ(joined->starts.size(), joined->kept.size());
    ASSERT_EQ(joined->walks.size(), joined->kept.size());
    for (std::size_t i = 0; i + 1 < joined->kept.size(); ++i)
        EXPECT_EQ(joined->walks[i].completeBytes, joined->starts[i + 1]);
    if (GetParam().strayAt < 0) {
        EXPECT_EQ(joined->kept.size(), cuts.size());
        EXPECT_EQ(parts.size(), cuts.size());
    } else {
        // The parts before the stray byte stay. A part walks on past its
        // end over one part at most, and then over one part of the rest cut
        // again, never over the rest in one piece.
        std::size_t before = 0;
        while (before < cuts.size() && cuts[before] <= stray)
            ++before;
        EXPECT_GE(joined->kept.size(), before);
        EXPECT_LE(*std::max_element(walked.begin(), walked.end()),
                  3 * longestPart + light::kSampleSize * cuts.size());
        if (GetParam().tagReadings) {
            EXPECT_GT(parts.size(), cuts.size()) << "the shifted walk met a cut: no test";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Logs, WalkInParts,
    testing::Values(StrayCase{"clean", -1, false}, StrayCase{"torn_tail", -1, true},
                    StrayCase{"stray_byte_early", 0.1, false},
                    StrayCase{"stray_byte_late", 0.6, true},
                    StrayCase{"readings_of_tags_clean", -1, false, true},
                    StrayCase{"readings_of_tags_stray_byte", 0.05, true, true}),
    support::caseName);

} // namespace

namespace {

// The passages of a stretch, found from its day tags, against walks stepped
// record by record from each of the nine ways in: on bytes where tags are
// rare, where they crowd (past one in 64, stepped), and both in one stretch.
TEST(Passages, AreThoseOfTheWalksSteppedOneByOne) {
    struct Case {
        const char* name;
        int tagsInAThousand; // of the first half; the second half has 4
    };
    for (const Case c :
         {Case{"sparse", 4}, Case{"crowded", 300}, Case{"crowded_then_sparse", 150}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(9);
        logtest::Bytes bytes(3 << 20);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const int inAThousand = i < bytes.size() / 2 ? c.tagsInAThousand : 4;
            bytes[i] = static_cast<int>(random() % 1000) < inAThousand
                           ? light::kDayTag
                           : static_cast<std::uint8_t>(random() % 100);
        }
        logtest::TempDir dir;
        logtest::writeFile(dir.file("light.dat"), bytes);
        const int fd = ::open(dir.file("light.dat").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const std::uint64_t first = 12345, end = bytes.size() - 54321;
        const light::Passages found = light::passagesOf(fd, first, end);
        ::close(fd);
        ASSERT_TRUE(found.known);
        for (std::size_t r = 0; r < light::kSampleSize; ++r) {
            std::uint64_t at = first + r;
            std::optional<std::uint64_t> header;
            while (at < end) {
                const bool day = bytes[at] == light::kDayTag;
                if (day && !header)
                    header = at;
                at += day ? light::kDayHeaderSize : light::kSampleSize;
            }
            EXPECT_EQ(found.exit[r], at) << "entry " << r;
            EXPECT_EQ(found.header[r], header) << "entry " << r;
        }
    }
}

} // namespace
