// A log walked in parts gives what one walk gives, and where a stray byte
// shifts the records, only the bytes after the part that holds it are walked
// again, up to the next cut where the one walk's records start, if any.
#include "log/log_parts.h"

#include "support/case_name.h"
#include "support/log_fixture.h"

#include <gtest/gtest.h>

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
};

class WalkInParts : public testing::TestWithParam<StrayCase> {};

TEST_P(WalkInParts, GivesOneWalkAndWalksAgainOnlyToTheNextCutThatJoins) {
    std::mt19937 random(3);
    logtest::LogBytes log;
    for (int d = 1; d <= 60; ++d) {
        log.day(d % 28 + 1, 1 + d / 28, 2024);
        for (int i = 0; i < 400; ++i)
            log.sample(static_cast<int>(random() % 4), i / 60 % 24, i % 60, 0, 0,
                       static_cast<std::uint16_t>(random() % 3 ? random() : 100));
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
    std::vector<Recorded> parts(cuts.size());
    const std::vector<light::WalkResult> walks =
        light::walkParts(fd, cuts, end, [&](std::size_t j) -> Recorded& { return parts[j]; });
    std::uint64_t walkedAgain = 0;
    const auto joined = light::joinParts(
        cuts, walks, end, [&](std::size_t j, std::uint64_t from, std::uint64_t to) {
            const light::WalkResult on = light::walkFileRange(fd, from, to, parts[j]);
            walkedAgain += on.fileBytes - from;
            return on;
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
    if (GetParam().strayAt < 0) {
        EXPECT_EQ(joined->kept.size(), cuts.size());
        EXPECT_EQ(walkedAgain, 0u);
    } else {
        // The parts up to the one with the stray byte stay, and the walk
        // goes on from the end of that one (a record the cuts split is read
        // twice), never from the start.
        std::size_t before = 0;
        while (before < cuts.size() && cuts[before] <= stray)
            ++before;
        ASSERT_LT(before, cuts.size());
        EXPECT_GE(joined->kept.size(), before);
        EXPECT_GT(walkedAgain, 0u);
        EXPECT_LE(walkedAgain, end - cuts[before] + light::kSampleSize * cuts.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Logs, WalkInParts,
                         testing::Values(StrayCase{"clean", -1, false},
                                         StrayCase{"torn_tail", -1, true},
                                         StrayCase{"stray_byte_early", 0.1, false},
                                         StrayCase{"stray_byte_late", 0.6, true}),
                         support::caseName);

} // namespace
