#include "log/walker.h"

#include "support/bytes_read.h"
#include "support/case_name.h"
#include "support/log_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sched.h>
#include <unistd.h>

using namespace light;
using namespace logtest;

namespace {

const DateStamp kJune3{.year = 2024, .day = 3, .month = 6};
const DateStamp kJune4{.year = 2024, .day = 4, .month = 6};

// A sample of the reading and the average before it, as the shared log
// builder takes them, at 21:47:48,50.
Sample sampleOf(std::uint8_t channel, std::uint16_t value, std::uint16_t average) {
    return Sample{.channel = channel,
                  .time = TimeStamp{.minute = 47, .hour = 21, .hundredths = 50, .second = 48},
                  .average = average,
                  .value = value};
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

// Threads of this process and the bytes it has read, from the kernel.
std::size_t threadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}
// A joined thread leaves /proc a moment after the join returns.
bool threadsBackTo(std::size_t count) {
    for (int i = 0; i < 2000 && threadCount() != count; ++i)
        ::usleep(1000);
    return threadCount() == count;
}
using support::bytesRead;

Log mixedLog() {
    Log log;
    // Samples before the first header, repeated headers, and the byte 100 in
    // every place of the average and the value.
    log.add(sampleOf(1, 8, 7))
        .add(kJune3)
        .add(kJune3)
        .add(sampleOf(0, 100, 100))
        .add(sampleOf(2, 0x6464, 0x6400))
        .add(sampleOf(3, 0x6400, 0x0064))
        .add(kJune4)
        .add(sampleOf(7, 2, 1)); // any tag but 100 reads as a sample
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
    EXPECT_FALSE(r.failed());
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
};

class WalkerTornTail : public testing::TestWithParam<TornCase> {};

TEST_P(WalkerTornTail, EndsAtTheLastCompleteRecord) {
    const Log log = Log{}.add(kJune3).add(sampleOf(0, 900, 300));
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
    support::caseName);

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
        log.add(sampleOf(std::uint8_t(i % 4), std::uint16_t(i * 7), std::uint16_t(i)));
        if (i % 1000 == 999)
            log.add(DateStamp{.year = 2024, .day = std::uint8_t(1 + i / 1000 % 28), .month = 6});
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
    EXPECT_FALSE(r.failed());
}

TEST(Walker, ReadErrorIsReported) {
    TempDir dir;
    writeFile(dir.file("light.dat"), mixedLog().bytes);
    const int fd = ::open(dir.file("light.dat").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Collect c;
    const WalkResult r = walkFile(fd, c);
    ::close(fd);
    EXPECT_TRUE(r.failed());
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
        log.add(sampleOf(0, 2, 1));
    TempDir dir;
    writeFile(dir.file("light.dat"), log.bytes);
    FileFd fd(dir.file("light.dat"));
    StopAfterFirstBlock c;
    const std::size_t alone = threadCount();
    const WalkResult r = walkFile(fd.get(), c);
    EXPECT_TRUE(threadsBackTo(alone));
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.fileBytes, kWalkBlockSize);
    ASSERT_FALSE(c.events.empty());
    EXPECT_LT(c.events.size(), log.events.size());
    EXPECT_EQ(r.completeBytes, log.ends[c.events.size() - 1]);
}

// The walk over many blocks: every other block is read on a thread of the
// walk's own, and the records around each block end, a day header included,
// are carried over from one thread's block to the other's.

constexpr std::uint64_t B = kWalkBlockSize;

// Samples whose bytes hold no 100 and some that do, a day header straddling
// the end of block 1, a block crowded with bytes 100 (every average and value
// 0x6464, too many to list), and a torn tail.
struct BigLog {
    Log log;
    Bytes bytes; // log.bytes and the torn tail

    BigLog() {
        log.add(kJune3);
        bool straddled = false;
        for (std::uint32_t i = 0; log.bytes.size() < 5 * B + B / 3; ++i) {
            const std::uint64_t toEnd = B - log.bytes.size() % B;
            if (!straddled && log.bytes.size() / B == 1 && toEnd < 128) {
                // Samples and headers up to 4 bytes before the end, then a
                // header across it: 9a + 7b = toEnd - 4 has a solution here.
                std::uint64_t a = 0;
                while ((toEnd - 4 - 9 * a) % 7 != 0)
                    ++a;
                for (std::uint64_t k = 0; k < a; ++k)
                    log.add(sampleOf(1, 900, 300));
                for (std::uint64_t k = 0; k < (toEnd - 4 - 9 * a) / 7; ++k)
                    log.add(kJune4);
                log.add(DateStamp{.year = 2024, .day = 9, .month = 6});
                straddled = true;
            }
            const bool crowded = log.bytes.size() / B == 3;
            const auto v = crowded ? std::uint16_t(0x6464) : std::uint16_t(i * 7 % 25000);
            log.add(sampleOf(std::uint8_t(i % 4), v, v));
            if (i % 997 == 0)
                log.add(DateStamp{.year = 2024, .day = std::uint8_t(1 + i / 997 % 28), .month = 7});
        }
        bytes = log.bytes;
        bytes.insert(bytes.end(), {2, 1, 2});
    }

    // The records walked from from (a record start) when the bytes end at end.
    std::vector<Event> walked(std::uint64_t from, std::uint64_t end) const {
        std::vector<Event> events;
        for (std::size_t i = 0; i < log.ends.size() && log.ends[i] <= end; ++i)
            if (log.ends[i] > from)
                events.push_back(log.events[i]);
        return events;
    }
    // Where the last record that ends at or before end ends, from from on.
    std::uint64_t completeTo(std::uint64_t from, std::uint64_t end) const {
        std::uint64_t complete = from;
        for (std::size_t i = 0; i < log.ends.size() && log.ends[i] <= end; ++i)
            complete = std::max<std::uint64_t>(complete, log.ends[i]);
        return complete;
    }
    // The first record start after offset.
    std::uint64_t recordAfter(std::uint64_t offset) const {
        return *std::upper_bound(log.ends.begin(), log.ends.end(), offset);
    }
};

const BigLog& bigLog() {
    static const BigLog log;
    return log;
}

// Three copies of the big log without its torn tail: more blocks than the
// thread has room for, so that it waits for the caller now and then.
Bytes threeBigLogs() {
    const Bytes& one = bigLog().log.bytes;
    Bytes bytes;
    for (int i = 0; i < 3; ++i)
        bytes.insert(bytes.end(), one.begin(), one.end());
    return bytes;
}

// A visitor that takes runs of samples at once, as the search and the tool do.
struct CollectRuns : Collect {
    std::size_t runs = 0;
    void samples(const SampleRun& run) {
        ++runs;
        for (std::size_t i = 0; i < run.size(); ++i)
            sample(run[i]);
    }
};

struct RangeCase {
    const char* name;
    std::uint64_t from, to; // from: a record start at or after this offset
};

class WalkerBlocks : public testing::TestWithParam<RangeCase> {};

TEST_P(WalkerBlocks, GiveTheRecordsOfTheRangeReadingNothingPastIt) {
    const BigLog& big = bigLog();
    const std::uint64_t from = GetParam().from == 0 ? 0 : big.recordAfter(GetParam().from);
    const std::uint64_t to = GetParam().to;
    const std::uint64_t end = std::min<std::uint64_t>(to, big.bytes.size());
    TempDir dir;
    writeFile(dir.file("light.dat"), big.bytes);
    FileFd fd(dir.file("light.dat"));

    const std::uint64_t before = bytesRead();
    Collect one;
    const WalkResult r = walkFileRange(fd.get(), from, to, one);
    const std::uint64_t read = bytesRead() - before;
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.fileBytes, std::max(from, end));
    EXPECT_EQ(r.completeBytes, big.completeTo(from, end));
    EXPECT_TRUE(one.events == big.walked(from, end));
    // The bytes of the range, and the few of /proc/self/io itself.
    EXPECT_GE(read, r.fileBytes - from);
    EXPECT_LT(read, r.fileBytes - from + 1024);

    CollectRuns runs;
    EXPECT_EQ(walkFileRange(fd.get(), from, to, runs).completeBytes, r.completeBytes);
    EXPECT_TRUE(runs.events == one.events);
}

INSTANTIATE_TEST_SUITE_P(Ranges, WalkerBlocks,
                         testing::Values(RangeCase{"whole_file", 0, UINT64_MAX},
                                         RangeCase{"from_inside_block_one", B + B / 2, UINT64_MAX},
                                         RangeCase{"to_inside_the_crowded_block", 0, 3 * B + 5000},
                                         RangeCase{"to_at_a_block_end", 0, 4 * B},
                                         RangeCase{"from_and_to_in_one_block", 2 * B + 100,
                                                   2 * B + 900},
                                         RangeCase{"to_before_from", 2 * B, B}),
                         support::caseName);

TEST(WalkerBlocks, TheFixtureHasWhatTheWalkMustCarry) {
    const BigLog& big = bigLog();
    bool headerStraddles = false;
    for (std::size_t i = 1; i < big.log.ends.size(); ++i) {
        const std::uint64_t start = big.log.ends[i - 1];
        headerStraddles |= std::holds_alternative<DateStamp>(big.log.events[i]) &&
                           start / B != (big.log.ends[i] - 1) / B;
    }
    EXPECT_TRUE(headerStraddles);
    EXPECT_GT(std::count(big.bytes.begin() + 3 * B, big.bytes.begin() + 4 * B, kDayTag), B / 8);
}

// Asks, once per block, how many threads the process has.
struct CountThreads : Collect {
    std::size_t most = 0;
    bool stopped() {
        most = std::max(most, threadCount());
        return false;
    }
};

struct SizeCase {
    const char* name;
    std::uint64_t size;
    bool thread;
};

class WalkerThread : public testing::TestWithParam<SizeCase> {};

TEST_P(WalkerThread, IsStartedOnlyForMoreThanOneBlock) {
    cpu_set_t processors;
    ASSERT_EQ(::sched_getaffinity(0, sizeof processors, &processors), 0);
    if (GetParam().thread && CPU_COUNT(&processors) < 2)
        GTEST_SKIP() << "one processor: the walk reads alone";
    // The thread is still there when the caller asks before block 1.
    Bytes bytes = threeBigLogs();
    bytes.resize(std::min<std::size_t>(bytes.size(), GetParam().size));
    TempDir dir;
    writeFile(dir.file("light.dat"), bytes);
    FileFd fd(dir.file("light.dat"));
    const std::size_t alone = threadCount();
    CountThreads c;
    walkFile(fd.get(), c);
    EXPECT_EQ(c.most, alone + (GetParam().thread ? 1 : 0));
    EXPECT_TRUE(threadsBackTo(alone));
}

INSTANTIATE_TEST_SUITE_P(Sizes, WalkerThread,
                         testing::Values(SizeCase{"a_few_kilobytes", 3000, false},
                                         SizeCase{"exactly_one_block", B, false},
                                         SizeCase{"many_blocks", UINT64_MAX, true}),
                         support::caseName);

// With one processor to run on there is no thread: the caller reads every
// block itself.
TEST(WalkerThread, IsNotStartedOnOneProcessor) {
    cpu_set_t all, one;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    CPU_SET(::sched_getcpu(), &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const BigLog& big = bigLog();
    TempDir dir;
    writeFile(dir.file("light.dat"), big.bytes);
    FileFd fd(dir.file("light.dat"));
    const std::size_t alone = threadCount();
    CountThreads c;
    const WalkResult r = walkFile(fd.get(), c);
    ::sched_setaffinity(0, sizeof all, &all);
    EXPECT_EQ(c.most, alone);
    EXPECT_EQ(r.completeBytes, big.log.bytes.size());
    EXPECT_EQ(r.fileBytes, big.bytes.size());
    EXPECT_TRUE(c.events == big.log.events);
}

TEST(WalkerThread, IsStoppedWhenTheVisitorThrows) {
    struct ThrowInBlockTwo : Collect {
        void sample(const Sample& s) {
            if (events.size() == 2 * B / kSampleSize)
                throw std::bad_alloc();
            Collect::sample(s);
        }
    };
    const Bytes bytes = threeBigLogs();
    TempDir dir;
    writeFile(dir.file("light.dat"), bytes);
    FileFd fd(dir.file("light.dat"));
    const std::size_t alone = threadCount();
    ThrowInBlockTwo c;
    EXPECT_THROW(walkFile(fd.get(), c), std::bad_alloc);
    EXPECT_TRUE(threadsBackTo(alone));
    // And the next walk is whole.
    Collect again;
    EXPECT_EQ(walkFile(fd.get(), again).completeBytes, bytes.size());
}

TEST(WalkerBlocks, ReadErrorMidFileEndsAfterTheBlocksBeforeIt) {
    // At the first record the descriptor is made write-only: the read of a
    // later block fails, by the thread or by the caller.
    struct BreakTheDescriptor : Collect {
        int fd, writeOnly;
        void day(const DateStamp& d) {
            if (events.empty())
                ::dup2(writeOnly, fd);
            Collect::day(d);
        }
    };
    const BigLog& big = bigLog();
    TempDir dir;
    writeFile(dir.file("light.dat"), big.bytes);
    FileFd fd(dir.file("light.dat"));
    const int writeOnly = ::open(dir.file("light.dat").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writeOnly, 0);
    BreakTheDescriptor c;
    c.fd = fd.get();
    c.writeOnly = writeOnly;
    const WalkResult r = walkFile(fd.get(), c);
    ::close(writeOnly);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.error, EBADF);
    EXPECT_TRUE(r.fileBytes == B || r.fileBytes == 2 * B) << r.fileBytes;
    EXPECT_EQ(r.completeBytes, big.completeTo(0, r.fileBytes));
    EXPECT_TRUE(c.events == big.walked(0, r.fileBytes));
}

// The file changes at the walk's first record, while the thread may be
// reading ahead: the walk ends where a read first finds the end, whole up
// to there, and never reads past the end of its range.
TEST(WalkerBlocks, FileCutShortDuringTheWalkEndsWhereItWasCut) {
    struct Cut : Collect {
        int fd;
        void day(const DateStamp& d) {
            if (events.empty()) {
                EXPECT_EQ(::ftruncate(fd, 2 * B + B / 2), 0);
            }
            Collect::day(d);
        }
    };
    const BigLog& big = bigLog();
    TempDir dir;
    writeFile(dir.file("light.dat"), big.bytes);
    const int fd = ::open(dir.file("light.dat").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Cut c;
    c.fd = fd;
    const WalkResult r = walkFile(fd, c);
    ::close(fd);
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.fileBytes, 2 * B + B / 2);
    EXPECT_EQ(r.completeBytes, big.completeTo(0, r.fileBytes));
    EXPECT_TRUE(c.events == big.walked(0, r.fileBytes));
}

// Once the thread's block came back short, the file grows: the caller's next
// block would be whole, but the walk ends where the short read did, leaving
// no gap.
TEST(WalkerBlocks, FileGrowingDuringTheWalkEndsWhereAReadFoundTheEnd) {
    struct Grow : Collect {
        int fd;
        std::size_t before; // records before the end of the file as it was
        const Bytes* rest;
        void day(const DateStamp& d) {
            Collect::day(d);
            grownAfter();
        }
        void sample(const Sample& s) {
            Collect::sample(s);
            grownAfter();
        }
        void grownAfter() {
            if (events.size() == before) {
                EXPECT_EQ(::write(fd, rest->data(), rest->size()), ssize_t(rest->size()));
            }
        }
    };
    const BigLog& big = bigLog();
    const std::uint64_t first = big.recordAfter(B + B / 2);
    const Bytes rest(big.bytes.begin() + std::ptrdiff_t(first), big.bytes.end());
    TempDir dir;
    writeFile(dir.file("light.dat"),
              Bytes(big.bytes.begin(), big.bytes.begin() + std::ptrdiff_t(first)));
    const int fd = ::open(dir.file("light.dat").c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Grow c;
    c.fd = fd;
    c.before = big.walked(0, first).size();
    c.rest = &rest;
    const WalkResult r = walkFile(fd, c);
    EXPECT_EQ(::lseek(fd, 0, SEEK_END), off_t(big.bytes.size())); // it did grow
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.fileBytes, first);
    EXPECT_EQ(r.completeBytes, first);
    EXPECT_TRUE(c.events == big.walked(0, first));
    ::close(fd);
}

} // namespace
