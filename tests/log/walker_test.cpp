#include "log/walker.h"

#include "log_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace light;
using namespace logtest;

namespace {

const DateStamp kJune3{2024, 3, 6};
const DateStamp kJune4{2024, 4, 6};

Sample sampleOf(std::uint8_t channel, std::uint16_t average, std::uint16_t value) {
    return Sample{channel, TimeStamp{47, 21, 50, 48}, average, value};
}

// Writes the records to bytes and lists what a walk must give back.
struct Log {
    Bytes bytes;
    std::vector<Event> events;
    std::vector<std::size_t> ends; // where each record ends

    template <class Record> Log& add(const Record& r) {
        put(bytes, r);
        events.emplace_back(r);
        ends.push_back(bytes.size());
        return *this;
    }
};

class FileFd {
public:
    explicit FileFd(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~FileFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

Log mixedLog() {
    Log log;
    // Samples before the first header, repeated headers, and the byte 100 in
    // every place of the average and the value.
    log.add(sampleOf(1, 7, 8))
        .add(kJune3)
        .add(kJune3)
        .add(sampleOf(0, 100, 100))
        .add(sampleOf(2, 0x6400, 0x6464))
        .add(sampleOf(3, 0x0064, 0x6400))
        .add(kJune4)
        .add(sampleOf(7, 1, 2)); // any tag but 100 reads as a sample
    return log;
}

TEST(Walker, EmptyDataHoldsNoRecords) {
    std::size_t complete = 1;
    EXPECT_TRUE(walkAll({}, &complete).empty());
    EXPECT_EQ(complete, 0u);

    TempDir dir;
    writeFile(dir.file("light.dat"), {});
    FileFd fd(dir.file("light.dat"));
    Collect c;
    const WalkResult r = walkFile(fd.get(), c);
    EXPECT_TRUE(c.events.empty());
    EXPECT_EQ(r.fileBytes, 0u);
    EXPECT_FALSE(r.torn());
    EXPECT_FALSE(r.readError);
}

TEST(Walker, GivesBackWhatWasWrittenWhateverTheBytes) {
    const Log log = mixedLog();
    std::size_t complete = 0;
    EXPECT_EQ(walkAll(log.bytes, &complete), log.events);
    EXPECT_EQ(complete, log.bytes.size());
}

struct TornCase {
    const char* name;
    Bytes tail;

    friend void PrintTo(const TornCase& c, std::ostream* out) { *out << c.name; }
};

class WalkerTornTail : public testing::TestWithParam<TornCase> {};

TEST_P(WalkerTornTail, EndsAtTheLastCompleteRecord) {
    const Log log = Log{}.add(kJune3).add(sampleOf(0, 300, 900));
    Bytes bytes = log.bytes;
    bytes.insert(bytes.end(), GetParam().tail.begin(), GetParam().tail.end());

    std::size_t complete = 0;
    EXPECT_EQ(walkAll(bytes, &complete), log.events);
    EXPECT_EQ(complete, log.bytes.size());

    TempDir dir;
    writeFile(dir.file("light.dat"), bytes);
    FileFd fd(dir.file("light.dat"));
    Collect c;
    const WalkResult r = walkFile(fd.get(), c);
    EXPECT_EQ(c.events, log.events);
    EXPECT_EQ(r.completeBytes, log.bytes.size());
    EXPECT_EQ(r.fileBytes, bytes.size());
    EXPECT_TRUE(r.torn());
}

INSTANTIATE_TEST_SUITE_P(
    Tails, WalkerTornTail,
    testing::Values(TornCase{"header_tag_only", {100}}, TornCase{"sample_tag_only", {2}},
                    TornCase{"inside_header_body", {100, 0xE8, 0x07, 0x00}},
                    TornCase{"header_lacks_last_byte", {100, 0xE8, 0x07, 0x00, 0x00, 4}},
                    TornCase{"inside_sample_body", {1, 10, 11, 12, 13}},
                    TornCase{"sample_lacks_last_byte", {3, 10, 11, 12, 13, 100, 100, 100}}),
    [](const testing::TestParamInfo<TornCase>& info) { return info.param.name; });

TEST(Walker, EveryPrefixWalksToAPrefixOfTheWhole) {
    const Log log = mixedLog();
    TempDir dir;
    writeFile(dir.file("light.dat"), log.bytes);
    FileFd fd(dir.file("light.dat"));

    for (std::size_t n = 0; n <= log.bytes.size(); ++n) {
        SCOPED_TRACE(n);
        std::size_t complete = 0;
        const std::vector<Event> got =
            walkAll(Bytes(log.bytes.begin(), log.bytes.begin() + std::ptrdiff_t(n)), &complete);
        // The records that end within the prefix, exactly.
        std::size_t whole = 0;
        while (whole < log.ends.size() && log.ends[whole] <= n)
            ++whole;
        EXPECT_EQ(got, std::vector<Event>(log.events.begin(),
                                          log.events.begin() + std::ptrdiff_t(whole)));
        EXPECT_EQ(complete, whole ? log.ends[whole - 1] : 0u);

        // A bounded walk of the file sees the same as the prefix.
        Collect c;
        const WalkResult r = walkFileRange(fd.get(), 0, n, c);
        EXPECT_EQ(c.events, got);
        EXPECT_EQ(r.completeBytes, complete);
        EXPECT_EQ(r.fileBytes, n);
    }
}

TEST(Walker, RangeFromARecordStartGivesTheRest) {
    const Log log = mixedLog();
    TempDir dir;
    writeFile(dir.file("light.dat"), log.bytes);
    FileFd fd(dir.file("light.dat"));
    for (std::size_t i = 0; i < log.ends.size(); ++i) {
        Collect c;
        const WalkResult r = walkFileRange(fd.get(), log.ends[i], UINT64_MAX, c);
        EXPECT_EQ(c.events,
                  std::vector<Event>(log.events.begin() + std::ptrdiff_t(i) + 1, log.events.end()));
        EXPECT_EQ(r.completeBytes, log.bytes.size());
        EXPECT_EQ(r.fileBytes, log.bytes.size());
    }
}

TEST(Walker, FileLargerThanABlockWalksAcrossTheBoundary) {
    Log log;
    log.add(kJune3);
    for (std::uint32_t i = 0; log.bytes.size() < kWalkBlockSize + 100; ++i) {
        log.add(sampleOf(std::uint8_t(i % 4), std::uint16_t(i), std::uint16_t(i * 7)));
        if (i % 1000 == 999)
            log.add(DateStamp{2024, std::uint8_t(1 + i / 1000 % 28), 6});
    }
    // The test means something only if a record straddles the block end.
    bool straddles = false;
    for (std::size_t i = 0; i + 1 < log.ends.size(); ++i)
        straddles |= log.ends[i] < kWalkBlockSize && log.ends[i + 1] > kWalkBlockSize;
    ASSERT_TRUE(straddles);

    Bytes bytes = log.bytes;
    bytes.insert(bytes.end(), {2, 1, 2}); // and a torn tail
    TempDir dir;
    writeFile(dir.file("light.dat"), bytes);
    FileFd fd(dir.file("light.dat"));
    Collect c;
    const WalkResult r = walkFile(fd.get(), c);
    EXPECT_TRUE(c.events == log.events);
    EXPECT_EQ(c.events.size(), log.events.size());
    EXPECT_EQ(r.completeBytes, log.bytes.size());
    EXPECT_EQ(r.fileBytes, bytes.size());
    EXPECT_FALSE(r.readError);
}

TEST(Walker, ReadErrorIsReported) {
    TempDir dir;
    writeFile(dir.file("light.dat"), mixedLog().bytes);
    const int fd = ::open(dir.file("light.dat").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Collect c;
    const WalkResult r = walkFile(fd, c);
    ::close(fd);
    EXPECT_TRUE(r.readError);
    EXPECT_EQ(r.error, EBADF);
    EXPECT_TRUE(c.events.empty());
}

// A visitor that asks to stop is asked once per block: the walk of a file of
// three blocks ends after the first, at a record boundary.
TEST(Walker, StopsWhenTheVisitorAsks) {
    struct StopAfterFirstBlock : Collect {
        bool stopped() const { return !events.empty(); }
    };
    Log log;
    log.add(kJune3);
    while (log.bytes.size() < 3 * kWalkBlockSize)
        log.add(sampleOf(0, 1, 2));
    TempDir dir;
    writeFile(dir.file("light.dat"), log.bytes);
    FileFd fd(dir.file("light.dat"));
    StopAfterFirstBlock c;
    const WalkResult r = walkFile(fd.get(), c);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.fileBytes, kWalkBlockSize);
    ASSERT_FALSE(c.events.empty());
    EXPECT_LT(c.events.size(), log.events.size());
    EXPECT_EQ(r.completeBytes, log.ends[c.events.size() - 1]);
}

} // namespace
