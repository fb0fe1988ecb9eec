// The mark of a log being recorded: seen by readers while held, gone as soon
// as the holder lets go or is killed, and never a change to the log.

#include "log/recording_lock.h"
#include "support/log_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A descriptor closed when it goes.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

class RecordingLockTest : public ::testing::Test {
protected:
    logtest::TempDir dir;
    std::string log = dir.file("light.dat");

    void SetUp() override { logtest::writeFile(log, {100, 0xe8, 0x07, 0, 0, 1, 1}); }
    bool recorded() const {
        const Fd reader(::open(log.c_str(), O_RDONLY | O_CLOEXEC));
        return light::isRecorded(reader.fd);
    }
};

// Held through the recorder's kind of descriptor (write-only here, so the
// mark cannot rely on the recorder's mode); seen through a read-only one.
TEST_F(RecordingLockTest, ReadersSeeTheMarkOnlyWhileItIsHeld) {
    struct stat before {};
    ASSERT_EQ(::stat(log.c_str(), &before), 0);
    const Fd writer(::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_GE(writer.fd, 0);
    EXPECT_FALSE(recorded());
    {
        light::RecordingLock lock;
        ASSERT_TRUE(lock.hold(writer.fd));
        EXPECT_TRUE(recorded());
        EXPECT_FALSE(lock.recordedByAnother());
        lock.release();
        EXPECT_FALSE(recorded());
        ASSERT_TRUE(lock.hold(writer.fd));
        EXPECT_TRUE(recorded());
    }
    EXPECT_FALSE(recorded());
    struct stat after {};
    ASSERT_EQ(::stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(logtest::readFile(log), (logtest::Bytes{100, 0xe8, 0x07, 0, 0, 1, 1}));
}

// Two holders of one log (two copies of the program) each see the other.
TEST_F(RecordingLockTest, EachOfTwoHoldersSeesTheOther) {
    const Fd first(::open(log.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    const Fd second(::open(log.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    light::RecordingLock a, b;
    ASSERT_TRUE(a.hold(first.fd));
    EXPECT_FALSE(a.recordedByAnother());
    ASSERT_TRUE(b.hold(second.fd));
    EXPECT_TRUE(a.recordedByAnother());
    EXPECT_TRUE(b.recordedByAnother());
    b.release();
    EXPECT_FALSE(a.recordedByAnother());
    EXPECT_TRUE(recorded());
}

// A holder killed with SIGKILL leaves no mark behind.
TEST_F(RecordingLockTest, AKilledHolderLeavesNoMark) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(log.c_str(), O_RDWR | O_APPEND);
        light::RecordingLock lock;
        const char ok = lock.hold(fd) ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(ok, '1');
    EXPECT_TRUE(recorded());
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(recorded());
}

TEST(RecordingLock, NothingToHoldWithoutALog) {
    light::RecordingLock lock;
    EXPECT_FALSE(lock.hold(-1));
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(lock.recordedByAnother());
    EXPECT_FALSE(light::isRecorded(-1));
}

} // namespace
