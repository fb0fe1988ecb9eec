/*
 * Runs a LogWriter on real files and a pipe and checks which bytes arrive, when they are synced
 * and when a checkpoint follows. Records pass from hand through the writer's queue to the
 * descriptor, while the sync and checkpoint hooks note times and sizes in Seen, or hang on a latch
 * to hold the writer up. Those hooks run on the writer's threads, so tests poll with eventually,
 * and state that a hook refers to must outlive its last call, even past the writer's own end.
 */
#include "log/log_writer.h"

#include "log/record.h"
#include "support/log_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <latch>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace light;
using namespace logtest;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t sizeOf(int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    return static_cast<std::uint64_t>(st.st_size);
}

// Gives record n recognisable bytes: n = 130 has channel 2, time 12:10 and value 130. The value
// alone tells records apart up to 65535, so a lost or swapped record shows when contents are
// compared.
SampleBytes sample(unsigned n) {
    return encodeSample(Sample{.channel = std::uint8_t(n % 4),
                               .time = {.minute = std::uint8_t(n % 60), .hour = 12},
                               .value = std::uint16_t(n)});
}

// What the hooks saw, from the writer's threads.
struct Seen {
    // Guards the three lists below, which the hooks append to while a test may be polling them.
    std::mutex m;
    std::vector<Clock::time_point> syncTimes;
    std::vector<std::uint64_t> syncSizes; // the file's size as each sync began
    std::vector<std::uint64_t> checkpoints;

    std::size_t syncs() {
        const std::lock_guard lock(m);
        return syncSizes.size();
    }
};

class LogWriterTest : public testing::Test {
protected:
    TempDir dir;
    const std::string path = dir.file("light.dat");
    Seen seen;

    int openLog() const {
        return ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }

    // Builds options whose sync hook records into seen before it really syncs. The hook keeps a
    // pointer to the fixture, which outlives a writer local to a test body.
    LogWriter::Options options(std::chrono::milliseconds interval, std::uint64_t checkpointBytes) {
        LogWriter::Options o;
        o.syncInterval = interval;
        o.checkpointBytes = checkpointBytes;
        o.sync = [this](int fd) {
            // Held until fdatasync has returned, so whoever then takes the lock, as syncs() does,
            // sees no entry of a sync still running.
            const std::lock_guard lock(seen.m);
            seen.syncTimes.push_back(Clock::now());
            // Taken before fdatasync: bytes appended while it runs are not counted as covered by
            // this sync.
            seen.syncSizes.push_back(sizeOf(fd));
            return ::fdatasync(fd);
        };
        return o;
    }
    LogWriter::Checkpoint checkpoint() {
        return [this](int, std::uint64_t synced) {
            const std::lock_guard lock(seen.m);
            seen.checkpoints.push_back(synced);
            return true;
        };
    }
};

// Polls for at least 10 s (2000 sleeps of 5 ms) before giving up, so a slow machine delays a test
// rather than failing it. The condition runs on the calling thread and must take any lock it needs
// itself.
template <class Condition> bool eventually(Condition condition) {
    for (int i = 0; i < 2000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST_F(LogWriterTest, SyncsAtMostOnceAnIntervalOnlyAfterWritesAndAllAtClose) {
    constexpr auto kInterval = 100ms;
    LogWriter w(openLog(), 0, checkpoint(), options(kInterval, 1 << 20));
    Bytes expected;
    // 120 records at least 5 ms apart take 600 ms or more, several intervals of 100 ms, so more
    // than one sync must fall due.
    for (unsigned n = 0; n < 120; ++n) {
        const SampleBytes s = sample(n);
        ASSERT_TRUE(w.hand(s.data(), s.size()));
        expected.insert(expected.end(), s.begin(), s.end());
        std::this_thread::sleep_for(5ms);
    }
    // Idle: the last records are synced once, then nothing more.
    ASSERT_TRUE(eventually([&] {
        const std::lock_guard lock(seen.m);
        return !seen.syncSizes.empty() && seen.syncSizes.back() == expected.size();
    }));
    const std::size_t syncsWhenIdle = seen.syncs();
    std::this_thread::sleep_for(3 * kInterval);
    EXPECT_EQ(seen.syncs(), syncsWhenIdle);
    w.close();

    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(seen.syncs(), syncsWhenIdle) << "a sync at close with nothing new written";
    EXPECT_GE(syncsWhenIdle, 2u);
    for (std::size_t i = 1; i < seen.syncTimes.size(); ++i) {
        // The hook reads the clock only once it runs and has the lock, so a late start of one sync
        // can make the measured gap shorter than the interval; 10 ms are allowed for that.
        EXPECT_GE(seen.syncTimes[i] - seen.syncTimes[i - 1], kInterval - 10ms) << "sync " << i;
        EXPECT_GT(seen.syncSizes[i], seen.syncSizes[i - 1]) << "sync " << i << " had nothing new";
    }
    // The quit's checkpoint takes the whole log.
    ASSERT_FALSE(seen.checkpoints.empty());
    EXPECT_EQ(seen.checkpoints.back(), expected.size());
}

TEST_F(LogWriterTest, ADayChangeIsSyncedAndCheckpointedAtOnce) {
    // With an interval of an hour and a checkpoint size of 1 MiB, neither can fall due during the
    // test: the second sync and the checkpoint can only come from the day change.
    LogWriter w(openLog(), 0, checkpoint(), options(std::chrono::hours(1), 1 << 20));
    const DayHeaderBytes today = encodeDayHeader({2024, 3, 6});
    ASSERT_TRUE(w.hand(today.data(), today.size()));
    ASSERT_TRUE(eventually([&] { return seen.syncs() == 1; })); // the first write
    // The array from sample(n) lives only to the end of this statement, so the test counts on hand
    // being done with the pointer when it returns.
    for (unsigned n = 0; n < 3; ++n)
        w.hand(sample(n).data(), kSampleSize);
    const DayHeaderBytes tomorrow = encodeDayHeader({2024, 4, 6});
    w.hand(tomorrow.data(), tomorrow.size(), true);
    ASSERT_TRUE(eventually([&] { return seen.syncs() == 2; }));
    const std::uint64_t withHeader = kDayHeaderSize * 2 + kSampleSize * 3;
    {
        const std::lock_guard lock(seen.m);
        EXPECT_EQ(seen.syncSizes[1], withHeader);
    }
    ASSERT_TRUE(eventually([&] {
        const std::lock_guard lock(seen.m);
        // Comparing the whole list also shows that the first sync brought no checkpoint.
        return seen.checkpoints == std::vector<std::uint64_t>{withHeader};
    }));
}

TEST_F(LogWriterTest, CheckpointsOnlySyncedSizesEveryCheckpointBytes) {
    constexpr std::uint64_t kEvery = 100;
    const int fd = openLog();
    LogWriter w(fd, 0, checkpoint(), options(20ms, kEvery));
    for (unsigned n = 0; n < 150; ++n) {
        w.hand(sample(n).data(), kSampleSize);
        std::this_thread::sleep_for(2ms);
    }
    w.close();
    const std::lock_guard lock(seen.m);
    ASSERT_GE(seen.checkpoints.size(), 3u);
    EXPECT_EQ(seen.checkpoints.back(), 150 * kSampleSize);
    for (std::size_t i = 0; i < seen.checkpoints.size(); ++i) {
        const std::uint64_t at = seen.checkpoints[i];
        EXPECT_EQ(at % kSampleSize, 0u) << "checkpoint " << i << " inside a record";
        // A checkpoint may only name bytes known to be on disk, so its size must be one that some
        // sync began with, not one reached while it ran.
        EXPECT_NE(std::find(seen.syncSizes.begin(), seen.syncSizes.end(), at), seen.syncSizes.end())
            << "checkpoint " << i << " at " << at << ", a size no sync began with";
        // The last checkpoint is left out: close takes it for whatever remains, which may be less
        // than kEvery bytes after the one before.
        if (i > 0 && i + 1 < seen.checkpoints.size()) {
            EXPECT_GE(at, seen.checkpoints[i - 1] + kEvery) << "checkpoint " << i;
        }
    }
}

TEST_F(LogWriterTest, AHangingSyncHoldsBackNeitherTheCallerNorTheWrites) {
    std::latch release(1);
    std::atomic<int> calls = 0;
    LogWriter::Options o = options(10ms, 1 << 20);
    o.sync = [&](int fd) {
        if (calls++ == 0)
            release.wait();
        return ::fdatasync(fd);
    };
    LogWriter w(openLog(), 0, {}, o);
    w.hand(sample(0).data(), kSampleSize);
    // The first sync must be hanging before more is handed over, or it could cover some of the
    // later records.
    ASSERT_TRUE(eventually([&] { return calls == 1; }));
    for (unsigned n = 1; n < 200; ++n)
        ASSERT_TRUE(w.hand(sample(n).data(), kSampleSize));
    w.waitWritten(); // while the sync still hangs
    EXPECT_EQ(readFile(path).size(), 200 * kSampleSize);
    EXPECT_EQ(calls, 1);
    release.count_down();
    w.close();
    // One hanging sync and one for the other 199 records make two.
    EXPECT_EQ(calls, 2) << "the records written during the hanging sync were synced at close";
}

TEST_F(LogWriterTest, CloseGivesUpOnASyncThatHangs) {
    std::latch release(1);
    std::atomic<int> calls = 0;
    std::atomic<bool> descriptorOpen = false;
    LogWriter::Options o = options(10ms, 1 << 20);
    o.quitWait = 50ms;
    o.sync = [&](int fd) {
        // The first sync passes and the second hangs, so close meets a writer that has already
        // synced once.
        if (calls++ == 1) {
            release.wait();
            descriptorOpen = ::fcntl(fd, F_GETFD) != -1;
        }
        return 0;
    };
    {
        LogWriter w(openLog(), 0, {}, o);
        w.hand(sample(0).data(), kSampleSize);
        ASSERT_TRUE(eventually([&] { return calls == 1; }));
        w.hand(sample(1).data(), kSampleSize);
        ASSERT_TRUE(eventually([&] { return calls == 2; })); // it hangs
        w.close();
        EXPECT_EQ(readFile(path).size(), 2 * kSampleSize);
    }
    release.count_down();
    // Also keeps the latch and the flags alive until the late hook has used them.
    EXPECT_TRUE(eventually([&] { return descriptorOpen.load(); }));
}

TEST_F(LogWriterTest, AHangingCheckpointHoldsBackNoSyncAndCloseLeavesItTheDescriptor) {
    std::latch release(1);
    std::atomic<bool> descriptorOpen = false;
    std::atomic<int> checkpoints = 0;
    // A checkpoint size of one byte makes a checkpoint due after any sync with new records.
    LogWriter::Options o = options(10ms, 1);
    o.closeWait = 50ms;
    {
        LogWriter w(
            openLog(), 0,
            [&](int fd, std::uint64_t) {
                if (checkpoints++ == 0) {
                    release.wait();
                    descriptorOpen = ::fcntl(fd, F_GETFD) != -1;
                }
                return true;
            },
            o);
        w.hand(sample(0).data(), kSampleSize);
        ASSERT_TRUE(eventually([&] { return checkpoints == 1; }));
        for (unsigned n = 1; n < 20; ++n) {
            w.hand(sample(n).data(), kSampleSize);
            std::this_thread::sleep_for(15ms);
        }
        // Five syncs while the first checkpoint waits show that syncing does not queue behind it.
        EXPECT_TRUE(eventually([&] { return seen.syncs() >= 5; }));
        w.close(); // returns while the checkpoint still runs
        EXPECT_EQ(readFile(path).size(), 20 * kSampleSize);
    }
    release.count_down();
    EXPECT_TRUE(eventually([&] { return descriptorOpen.load(); }));
}

TEST_F(LogWriterTest, AFullQueueRefusesRecordsAndResumesWithTheDayHeader) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    // A full pipe holds the writer in its next write.
    ::fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK);
    std::size_t filled = 0;
    // Non-blocking mode ends this loop when the pipe is full; it is cleared afterwards so that the
    // writer's own write blocks instead of failing.
    for (char c = 0; ::write(pipeEnds[1], &c, 1) == 1;)
        ++filled;
    ::fcntl(pipeEnds[1], F_SETFL, 0);

    LogWriter::Options o;
    o.queueRecords = 4;
    LogWriter w(pipeEnds[1], 0, {}, o);
    const DayHeaderBytes header = encodeDayHeader({2024, 4, 6});
    w.resumeWith(header.data(), header.size());
    Bytes expected;
    unsigned accepted = 0;
    for (unsigned n = 0; n < 10; ++n) {
        const SampleBytes s = sample(n);
        if (w.hand(s.data(), s.size())) {
            EXPECT_EQ(n, accepted) << "a record accepted after one was refused";
            ++accepted;
            expected.insert(expected.end(), s.begin(), s.end());
        }
    }
    // Four if the queue filled before the writer took a record out, five if it already held one in
    // its blocked write.
    EXPECT_GE(accepted, 4u);
    EXPECT_LE(accepted, 5u); // the queue, and the one the writer holds
    EXPECT_EQ(w.counts().refused, 10u - accepted);

    std::thread drain([&] {
        // Takes exactly the filler bytes, leaving the records in the pipe for the comparison
        // below.
        std::vector<char> buffer(filled);
        for (std::size_t got = 0; got < filled;)
            got += static_cast<std::size_t>(::read(pipeEnds[0], buffer.data(), filled - got));
    });
    drain.join();
    // The queue must have emptied before the next record, or that one could be refused too.
    w.waitWritten();
    const SampleBytes after = sample(10);
    ASSERT_TRUE(w.hand(after.data(), after.size()));
    // The header comes only after the gap: the records accepted at the start have none before
    // them.
    expected.insert(expected.end(), header.begin(), header.end());
    expected.insert(expected.end(), after.begin(), after.end());
    w.waitWritten();

    Bytes out(expected.size());
    // A pipe may return fewer bytes than asked for, so reading goes on until the expected length
    // is reached.
    for (std::size_t got = 0; got < out.size();) {
        const ssize_t n = ::read(pipeEnds[0], out.data() + got, out.size() - got);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(out, expected);
    w.close();
    ::close(pipeEnds[0]);
}

} // namespace
