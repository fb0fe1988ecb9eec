/*
 * Runs recorders against real files in a temporary folder and compares the bytes or decoded events
 * left there with the expected ones. Opening a log cuts a torn tail and appends a day header;
 * after that, readings move a per-channel average and are written only when they lie far enough
 * from it. Records go out on a writer's thread, so a test calls waitWritten, or lets the recorder
 * go out of scope, before it reads the file. Later tests cover the index, failed writes, paths
 * that cannot be opened and two recorders on one log.
 */
#include "log/recorder.h"

#include "log/index_file.h"
#include "support/case_name.h"
#include "support/log_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace light;
using namespace logtest;

namespace {

const DateStamp kToday{.year = 2024, .day = 3, .month = 6};

// Four ticks make a second, so tick(5) is 12:00:01,25. The hour is fixed, so the times repeat
// after 14400 ticks.
TimeStamp tick(unsigned n) {
    return TimeStamp{.minute = std::uint8_t(n / 240 % 60),
                     .hour = 12,
                     .hundredths = std::uint8_t(n % 4 * 25),
                     .second = std::uint8_t(n / 4 % 60)};
}

Bytes header(const DateStamp& d) {
    Bytes b;
    put(b, d);
    return b;
}

class RecorderTest : public testing::Test {
protected:
    // Declared before path, whose initializer calls dir.file().
    TempDir dir;
    const std::string path = dir.file("light.dat");

    Bytes bytes() const { return readFile(path); }
    // Decodes the whole log and also fails the test when the last record is incomplete, so each
    // test that compares events checks the alignment of the file as well.
    std::vector<Event> events() const {
        std::size_t complete = 0;
        const Bytes b = bytes();
        auto e = walkAll(b, &complete);
        EXPECT_EQ(complete, b.size()) << "the log ends in a torn record";
        return e;
    }
    std::vector<Sample> samples() const {
        std::vector<Sample> out;
        for (const Event& e : events())
            if (auto s = std::get_if<Sample>(&e))
                out.push_back(*s);
        return out;
    }
};

TEST_F(RecorderTest, OpenCreatesAPrivateLogWithTodaysHeader) {
    // With an empty umask, the 0600 expected below can only come from the mode the recorder asks
    // for.
    const mode_t old = ::umask(0);
    {
        Recorder r;
        r.openLog(kToday, path);
        ::umask(old);
        ASSERT_GE(r.logfile(), 0);
        EXPECT_TRUE(::fcntl(r.logfile(), F_GETFL) & O_APPEND);
        EXPECT_TRUE(::fcntl(r.logfile(), F_GETFD) & FD_CLOEXEC);
        EXPECT_EQ(r.lastdate(), kToday);
        for (unsigned ch = 0; ch < 4; ++ch)
            EXPECT_EQ(r.average(ch), 0u);
    }
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing called waitWritten, so this also needs the destructor to have written the header
    // out.
    EXPECT_EQ(bytes(), header(kToday));
}

TEST_F(RecorderTest, EachStartAppendsAHeader) {
    writeFile(path, {1, 2, 3, 4, 5, 6, 7, 8, 9}); // a sample before any header stays
    // The date is the same both times, yet each start adds its own header.
    for (int start = 0; start < 2; ++start) {
        Recorder r;
        r.openLog(kToday, path);
    }
    Bytes expected{1, 2, 3, 4, 5, 6, 7, 8, 9};
    put(expected, kToday);
    put(expected, kToday);
    EXPECT_EQ(bytes(), expected);
}

TEST_F(RecorderTest, DestructorClosesTheLog) {
    int fd;
    {
        Recorder r;
        r.openLog(kToday, path);
        fd = r.logfile();
        ASSERT_GE(fd, 0);
    }
    // The descriptor is looked up straight after the recorder is gone, since a file opened in
    // between could take the same number and hide the close.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

struct Sequence {
    const char* name;
    std::vector<std::uint32_t> readings; // one channel, one per tick from start
    // The average is the one held before the reading, not the one the reading leads to.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> written; // average, value
    std::uint32_t finalAverage;
};

class RecorderSequence : public RecorderTest, public testing::WithParamInterface<Sequence> {};

TEST_P(RecorderSequence, WritesWhatLiesOutsideTheDeadBand) {
    Recorder r;
    r.openLog(kToday, path);
    for (unsigned i = 0; i < GetParam().readings.size(); ++i)
        r.recordSample(1, tick(i), GetParam().readings[i]);
    // The recorder is still alive when the file is read below, so its queued records have to be on
    // disk first.
    r.waitWritten();

    std::vector<std::pair<std::uint16_t, std::uint16_t>> written;
    for (const Sample& s : samples()) {
        EXPECT_EQ(s.channel, 1);
        written.emplace_back(s.average, s.value);
    }
    EXPECT_EQ(written, GetParam().written);
    EXPECT_EQ(r.average(1), GetParam().finalAverage);
}

// A reading is written when it differs from the average before it by more than 400; written or
// not, the average then becomes half the sum of both, rounded down. For 802 three times: 802
// against 0 is written, 802 against 401 is written, 802 against 601 is not, and the average ends
// at 701. Steady 65535 stops being written once the average reaches 65279, which is 256 away.
INSTANTIATE_TEST_SUITE_P(
    Readings, RecorderSequence,
    testing::Values(Sequence{"first_tick_400_against_0", {400}, {}, 200},
                    Sequence{"first_tick_401_against_0", {401}, {{0, 401}}, 200},
                    Sequence{"first_tick_0", {0}, {}, 0},
                    Sequence{"first_tick_65535", {65535}, {{0, 65535}}, 32767},
                    Sequence{"rise_of_exactly_400", {1600, 1200}, {{0, 1600}}, 1000},
                    Sequence{"rise_of_401", {1600, 1201}, {{0, 1600}, {800, 1201}}, 1000},
                    Sequence{"fall_of_exactly_400", {1600, 400}, {{0, 1600}}, 600},
                    Sequence{"fall_of_401", {1600, 399}, {{0, 1600}, {800, 399}}, 599},
                    Sequence{
                        "reading_802_three_times", {802, 802, 802}, {{0, 802}, {401, 802}}, 701},
                    Sequence{"steady_65535",
                             std::vector<std::uint32_t>(12, 65535),
                             {{0, 65535},
                              {32767, 65535},
                              {49151, 65535},
                              {57343, 65535},
                              {61439, 65535},
                              {63487, 65535},
                              {64511, 65535},
                              {65023, 65535}},
                             65519}),
    support::caseName);

TEST_F(RecorderTest, RecordHoldsChannelTimeAndTheAverageBeforeTheReading) {
    Recorder r;
    r.openLog(kToday, path);
    const TimeStamp at{.minute = 47, .hour = 21, .hundredths = 50, .second = 48};
    r.recordSample(2, at, 900);
    r.waitWritten();
    Bytes expected = header(kToday);
    // The average is left out and so is 0, the value before the reading; the one after it would be
    // 450.
    put(expected, Sample{.channel = 2, .time = at, .value = 900});
    EXPECT_EQ(bytes(), expected);
}

TEST_F(RecorderTest, ChannelNotFedKeepsItsAverage) {
    Recorder r;
    r.openLog(kToday, path);
    r.recordSample(0, tick(0), 2000);
    r.recordSample(3, tick(0), 2000);
    for (unsigned i = 1; i < 6; ++i)
        r.recordSample(0, tick(i), 60000); // channel 3's joystick fails from here
    EXPECT_EQ(r.average(3), 1000u);
    EXPECT_EQ(r.average(1), 0u);
    EXPECT_EQ(r.average(2), 0u);
    // The kept average is 1000, so 1400 is exactly 400 away and not written. Had the average
    // fallen towards 0 while the channel was silent, this reading would be in the log.
    r.recordSample(3, tick(6), 1400); // within the band of the kept average
    r.waitWritten();
    // Only channel 3's last reading carries this time, so finding it in the log means that reading
    // was written.
    for (const Sample& s : samples())
        EXPECT_NE(s.time, tick(6)) << s;
    EXPECT_EQ(r.average(3), 1200u);
}

struct DayCase {
    const char* name;
    DateStamp next;
    // Whether the change of date to next must add a day header.
    bool header;
};

class RecorderDay : public RecorderTest, public testing::WithParamInterface<DayCase> {};

TEST_P(RecorderDay, HeaderWhenTheWholeDateChanges) {
    Recorder r;
    r.openLog(kToday, path);
    r.checkDay(kToday);
    r.checkDay(GetParam().next);
    r.recordSample(0, tick(0), 5000);
    // A repeated check with the same date must add no second header.
    r.checkDay(GetParam().next);
    r.waitWritten();

    std::vector<Event> expected{kToday};
    if (GetParam().header)
        expected.emplace_back(GetParam().next);
    expected.emplace_back(Sample{.time = tick(0), .value = 5000});
    EXPECT_EQ(events(), expected);
    EXPECT_EQ(r.lastdate(), GetParam().next);
}

// The month and year cases keep the day number at 3, so comparing day numbers alone would miss
// them. A clock set back counts as a change too.
INSTANTIATE_TEST_SUITE_P(
    Dates, RecorderDay,
    testing::Values(
        DayCase{"same_date", kToday, false},
        DayCase{"next_day", DateStamp{.year = 2024, .day = 4, .month = 6}, true},
        DayCase{"a_month_later_same_day", DateStamp{.year = 2024, .day = 3, .month = 7}, true},
        DayCase{"a_year_later_same_day", DateStamp{.year = 2025, .day = 3, .month = 6}, true},
        DayCase{"back_a_day", DateStamp{.year = 2024, .day = 2, .month = 6}, true}),
    support::caseName);

TEST_F(RecorderTest, FirstTickAfterMidnightHeadsItsOwnSamples) {
    Recorder r;
    r.openLog(kToday, path);
    r.recordSample(0, tick(0), 3000);
    const DateStamp tomorrow{.year = 2024, .day = 4, .month = 6};
    // The check has to come before the reading: records keep the order of the calls, and a sample
    // belongs to the header in front of it.
    r.checkDay(tomorrow);
    r.recordSample(0, tick(1), 9000);
    r.waitWritten();
    // The average runs on over midnight: 3000 left 1500, which the next day's first sample
    // carries.
    EXPECT_EQ(events(),
              (std::vector<Event>{kToday, Sample{.time = tick(0), .value = 3000}, tomorrow,
                                  Sample{.time = tick(1), .average = 1500, .value = 9000}}));
}

struct TornCase {
    const char* name;
    Bytes tail;
};

class RecorderTornTail : public RecorderTest, public testing::WithParamInterface<TornCase> {};

TEST_P(RecorderTornTail, OpenCutsOnlyTheTornBytes) {
    Bytes complete = header(DateStamp{.year = 2024, .day = 2, .month = 6});
    put(complete, Sample{.channel = 1, .time = tick(3), .value = 700});
    // The value's last byte is 0x64, the same as a day header's tag, so a cut that searched back
    // for a tag instead of walking the records would go wrong here.
    put(complete, Sample{.channel = 2, .time = tick(4), .average = 100, .value = 0x6400});
    Bytes file = complete;
    file.insert(file.end(), GetParam().tail.begin(), GetParam().tail.end());
    writeFile(path, file);

    Recorder r;
    r.openLog(kToday, path);
    r.recordSample(0, tick(5), 1000);
    r.waitWritten();

    Bytes expected = complete;
    put(expected, kToday);
    put(expected, Sample{.time = tick(5), .value = 1000});
    EXPECT_EQ(bytes(), expected);
}

// Each tail is shorter than the record its first byte announces: 7 bytes after a tag of 100,
// otherwise 9. The last one has 8 bytes, with 100 twice among them as plain data.
INSTANTIATE_TEST_SUITE_P(
    Tails, RecorderTornTail,
    testing::Values(TornCase{"none", {}}, TornCase{"header_tag_only", {100}},
                    TornCase{"sample_tag_only", {3}},
                    TornCase{"inside_header_body", {100, 0xE8, 0x07}},
                    TornCase{"header_lacks_last_byte", {100, 0xE8, 0x07, 0x00, 0x00, 3}},
                    TornCase{"inside_sample_body", {0, 1, 2, 3}},
                    TornCase{"sample_lacks_last_byte", {0, 1, 2, 3, 4, 100, 0, 100}}),
    support::caseName);

// The walk at start-up reads such a log on two threads; the cut is the same.
TEST_F(RecorderTest, OpenCutsTheTornTailOfALogOfManyBlocks) {
    Bytes complete = header(DateStamp{2024, 2, 6});
    for (unsigned n = 0; complete.size() < 3 * kWalkBlockSize + 1000; ++n)
        put(complete, Sample{std::uint8_t(n % 4), tick(n), std::uint16_t(n), 0x6400});
    Bytes file = complete;
    file.insert(file.end(), {0, 1, 2, 3, 4});
    writeFile(path, file);

    Recorder r;
    r.openLog(kToday, path);
    r.waitWritten();

    Bytes expected = complete;
    put(expected, kToday);
    // Compared as a plain truth value, so a mismatch does not print both long logs.
    EXPECT_TRUE(bytes() == expected);
}

// The start walks from the index's checkpoint only: bytes before it that a
// walk from the first byte would misread (a sample's tag turned into a day
// header's, further back than the bytes the index keeps a copy of) are
// passed over, and the torn tail after it is cut exactly.
TEST_F(RecorderTest, OpenWalksFromTheCheckpointAndCutsTheTornTailAfterIt) {
    Bytes log = header(DateStamp{.year = 2024, .day = 2, .month = 6});
    for (unsigned n = 0; n < 100; ++n)
        put(log, Sample{std::uint8_t(n % 4), tick(n), std::uint16_t(n), 700});
    writeFile(path, log);
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // The checkpoint now stands at the end of this log: 7 bytes of header and 100 samples of 9
        // make 907.
        ASSERT_TRUE(refreshIndex(fd, indexPathOf(path), log.size()));
        ::close(fd);
    }
    Bytes file = log;
    // The first sample's tag becomes 100, so a walk from the start takes 7 bytes there instead of
    // 9 and is out of step by 2 from then on.
    file[kDayHeaderSize] = kDayTag;
    put(file, Sample{.channel = 1, .time = tick(100), .value = 900});
    file.insert(file.end(), {0, 1, 2, 3});
    writeFile(path, file); // the same file, rewritten in place
    const std::size_t complete = file.size() - 4;
    {
        const std::string copy = dir.file("copy.dat");
        // The control runs on a copy, because cutTornTail may shorten the file it is given, and
        // the original must keep its tail for the recorder.
        writeFile(copy, file);
        const int fd = ::open(copy.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_NE(cutTornTail(fd, 0).completeBytes, complete) << "a full walk cuts elsewhere";
        ::close(fd);
    }

    Recorder r;
    r.openLog(kToday, path);
    r.waitWritten();
    Bytes expected(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(complete));
    put(expected, kToday);
    EXPECT_EQ(bytes(), expected);
}

TEST_F(RecorderTest, TheIndexReachesTheWholeLogAtAQuit) {
    {
        Recorder r;
        r.openLog(kToday, path);
        r.recordSample(0, tick(0), 5000);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The checkpoint covers the header and the one sample, 16 bytes, although the test waited for
    // neither the write nor the index.
    EXPECT_EQ(verifiedCheckpoint(fd, indexPathOf(path)), bytes().size());
    ::close(fd);
}

// A log made before the index was: walked whole once, then indexed at the
// first sync, without waiting for a quit.
TEST_F(RecorderTest, ALongLogWithoutAnIndexGetsOneAtTheFirstSync) {
    Bytes log = header(DateStamp{.year = 2024, .day = 2, .month = 6});
    for (unsigned n = 0; log.size() < (std::size_t(1) << 20) + 1000; ++n)
        put(log, Sample{std::uint8_t(n % 4), tick(n), std::uint16_t(n), 700});
    writeFile(path, log);
    Recorder r;
    r.openLog(kToday, path);
    std::uint64_t checkpoint = 0;
    // Polls for up to about ten seconds with the recorder still open, so the index found here
    // cannot come from its destructor.
    for (int i = 0; i < 1000 && checkpoint < log.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        checkpoint = verifiedCheckpoint(r.logfile(), indexPathOf(path));
    }
    // The header added by this start is covered as well, hence the 7 bytes beyond the old log.
    EXPECT_EQ(checkpoint, log.size() + kDayHeaderSize);
}

TEST_F(RecorderTest, CutTornTailLeavesAnUnreadableLogAlone) {
    Bytes file = header(kToday);
    file.insert(file.end(), {1, 2, 3});
    writeFile(path, file);
    // Reading through a write-only descriptor fails with EBADF, which makes the walk fail on a
    // file that is otherwise in order.
    const int writeOnly = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writeOnly, 0);
    const WalkResult cut = cutTornTail(writeOnly);
    EXPECT_TRUE(cut.failed());
    EXPECT_EQ(cut.error, EBADF);
    ::close(writeOnly);
    // The three stray bytes are still there: a failed walk cannot tell where the last whole record
    // ends, so nothing may be cut.
    EXPECT_EQ(bytes(), file);
}

// Lowers the file size limit of this process, with SIGXFSZ ignored so that
// the limit acts like a full disk; restores both afterwards.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // Ignored before the limit drops, since the signal's default action would end the process
        // instead of letting the write return an error.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        // Only the soft limit changes; with the hard limit kept, the destructor may raise it again
        // without privileges.
        lower.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        // Put back after the limit, so no write meets the lowered limit with the default action in
        // force.
        std::signal(SIGXFSZ, oldHandler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};

TEST_F(RecorderTest, ShortWriteIsUndone) {
    Recorder r;
    r.openLog(kToday, path);
    r.recordSample(0, tick(0), 1000);
    r.waitWritten();
    const std::size_t before = bytes().size();
    {
        // Room for 4 bytes of the next record: the write comes out short.
        FileSizeLimit limit(before + 4);
        ASSERT_TRUE(limit.ok());
        r.recordSample(1, tick(1), 2000);
        // The limit holds only inside this block and the write happens on another thread, so the
        // wait has to end before the block does.
        r.waitWritten();
        EXPECT_EQ(bytes().size(), before);
        // A day header needs 7 bytes and does not fit in 4 either; its short write must be undone
        // in the same way.
        r.checkDay(DateStamp{.year = 2024, .day = 4, .month = 6});
        r.waitWritten();
        EXPECT_EQ(bytes().size(), before);
    }
    {
        // No room at all: the write fails and leaves nothing to undo.
        FileSizeLimit limit(before);
        ASSERT_TRUE(limit.ok());
        r.recordSample(2, tick(2), 3000);
        r.waitWritten();
        EXPECT_EQ(bytes().size(), before);
    }
    r.recordSample(3, tick(3), 4000);
    r.waitWritten();
    // Lost records are not retried, the averages moved on, and the log stays
    // aligned for the record after them.
    EXPECT_EQ(events(), (std::vector<Event>{kToday, Sample{.time = tick(0), .value = 1000},
                                            Sample{.channel = 3, .time = tick(3), .value = 4000}}));
    // Half of the lost 2000, and below it half of the lost 3000.
    EXPECT_EQ(r.average(1), 1000u);
    EXPECT_EQ(r.average(2), 1500u);
    EXPECT_EQ(r.lastdate(), (DateStamp{.year = 2024, .day = 4, .month = 6}));
}

struct BadLog {
    const char* name;
    // Makes the obstacle in dir and gives the path to open, or "" when the
    // case cannot be made here.
    std::string (*make)(const TempDir& dir);
};

class RecorderWithoutLog : public testing::TestWithParam<BadLog> {};

TEST_P(RecorderWithoutLog, RunsOnWritingNothing) {
    TempDir dir;
    const std::string path = GetParam().make(dir);
    if (path.empty())
        GTEST_SKIP() << "permissions do not bind root";
    Recorder r;
    r.openLog(kToday, path);
    EXPECT_LT(r.logfile(), 0);
    r.recordSample(0, tick(0), 5000);
    r.recordSample(0, tick(1), 5000);
    r.checkDay(DateStamp{.year = 2024, .day = 4, .month = 6});
    // The average moves without a log: 0 to 2500 to 3750.
    EXPECT_EQ(r.average(0), 3750u);
    EXPECT_EQ(r.lastdate(), (DateStamp{.year = 2024, .day = 4, .month = 6}));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RecorderWithoutLog,
    testing::Values(BadLog{"directory",
                           [](const TempDir& dir) {
                               ::mkdir(dir.file("light.dat").c_str(), 0700);
                               return dir.file("light.dat");
                           }},
                    BadLog{"fifo",
                           [](const TempDir& dir) {
                               ::mkfifo(dir.file("light.dat").c_str(), 0600);
                               // The test ends only if openLog neither waits for someone at the
                               // fifo's other end nor keeps it as a log.
                               return dir.file("light.dat");
                           }},
                    BadLog{"missing_folder",
                           [](const TempDir& dir) { return dir.file("gone/light.dat"); }},
                    BadLog{"read_only_folder",
                           [](const TempDir& dir) {
                               ::mkdir(dir.file("ro").c_str(), 0500);
                               // Root may write in spite of mode 0500, so the obstacle would not
                               // exist; the empty path makes the test skip.
                               return ::geteuid() == 0 ? std::string() : dir.file("ro/light.dat");
                           }}),
    support::caseName);

TEST_F(RecorderTest, TwoCopiesAppendingAtOnceStayAligned) {
    constexpr unsigned kTicks = 2000;
    Recorder first, second;
    first.openLog(kToday, path);
    second.openLog(kToday, path);
    auto feed = [](Recorder& r, unsigned channel) {
        // Swinging from one end to the other writes a record every tick.
        for (unsigned i = 0; i < kTicks; ++i)
            r.recordSample(channel, tick(i), i % 2 ? 0 : 65535);
    };
    // std::thread copies its arguments, so the recorder is passed by reference wrapper.
    std::thread a(feed, std::ref(first), 0u);
    std::thread b(feed, std::ref(second), 1u);
    a.join();
    b.join();
    first.waitWritten();
    second.waitWritten();

    unsigned perChannel[2] = {0, 0}, headers = 0;
    // Two interleaved or partly overwritten records would put the walk out of step, which shows as
    // a torn end or as wrong counts below.
    for (const Event& e : events()) {
        if (auto s = std::get_if<Sample>(&e))
            ++perChannel[s->channel];
        else
            ++headers;
    }
    EXPECT_EQ(headers, 2u);
    EXPECT_EQ(perChannel[0], kTicks);
    EXPECT_EQ(perChannel[1], kTicks);
}

TEST_F(RecorderTest, OpenNeverCutsARecordAnotherCopyIsWriting) {
    writeFile(path, header(kToday));
    const int other = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // The other copy is half way through a record, holding the lock.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    const SampleBytes record = encodeSample(Sample{.channel = 2, .time = tick(1), .value = 900});
    ASSERT_EQ(::write(other, record.data(), 4), 4);

    Recorder late;
    // Opened on a second thread because openLog has to block on the lock, while this thread still
    // has to finish the record and unlock.
    std::thread opening([&] { late.openLog(kToday, path); });
    // Give the opening copy time to find the torn-looking end; it must wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The remaining 5 of the 9 bytes. Had the opening copy cut the first 4, these would land in
    // the log without their tag.
    ASSERT_EQ(::write(other, record.data() + 4, record.size() - 4), 5);
    ::flock(other, LOCK_UN);
    opening.join();
    ::close(other);
    late.waitWritten(); // its day header goes out on the writer's thread

    EXPECT_EQ(events(), (std::vector<Event>{
                            kToday, Sample{.channel = 2, .time = tick(1), .value = 900}, kToday}));
}

} // namespace
