// Every reader goes on through interrupted and short reads: this program's
// own pread stands in front of the C library's, failing or shortening calls
// by a script, so that readAt, the walk and the search for the cuts of a
// large log meet what a signal or a slow file system does to them.
#undef _FORTIFY_SOURCE // our pread must be the one called, not a checking wrapper

#include "log/file_io.h"
#include "log/log_parts.h"
#include "log/walker.h"
#include "support/log_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// A step of the script: a negative errno to fail with, or the most bytes to
// read. Once the script is done, every other call fails with EINTR when
// gInterruptEveryOther is set, the others read at most gMostBytes.
std::mutex gMutex;
std::vector<int> gScript;
std::size_t gStep = 0;
std::atomic<bool> gInterruptEveryOther{false};
std::atomic<std::size_t> gMostBytes{SIZE_MAX};
std::atomic<unsigned> gCalls{0};

struct Script {
    explicit Script(std::vector<int> steps, bool everyOther = false,
                    std::size_t mostBytes = SIZE_MAX) {
        const std::lock_guard<std::mutex> lock(gMutex);
        gScript = std::move(steps);
        gStep = 0;
        gCalls = 0;
        gInterruptEveryOther = everyOther;
        gMostBytes = mostBytes;
    }
    ~Script() {
        const std::lock_guard<std::mutex> lock(gMutex);
        gScript.clear();
        gInterruptEveryOther = false;
        gMostBytes = SIZE_MAX;
    }
};

} // namespace

extern "C" ssize_t pread(int fd, void* into, size_t size, off_t offset) {
    const unsigned call = gCalls++;
    {
        const std::lock_guard<std::mutex> lock(gMutex);
        if (gStep < gScript.size()) {
            const int step = gScript[gStep++];
            if (step < 0) {
                errno = -step;
                return -1;
            }
            size = std::min<size_t>(size, static_cast<size_t>(step));
        } else if (gInterruptEveryOther && call % 2 == 0) {
            errno = EINTR;
            return -1;
        }
    }
    size = std::min<size_t>(size, gMostBytes);
    return ::syscall(SYS_pread64, fd, into, size, offset);
}

namespace {

using logtest::Bytes;

class InterruptedReads : public testing::Test {
protected:
    void SetUp() override {
        bytes.resize(50000);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
        logtest::writeFile(dir.file("f"), bytes);
        fd = ::open(dir.file("f").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override { ::close(fd); }

    logtest::TempDir dir;
    Bytes bytes;
    int fd = -1;
};

TEST_F(InterruptedReads, ReadAtGoesOnUntilItHasTheBytesTheEndOrAFailure) {
    const struct {
        const char* name;
        std::vector<int> script;
        std::uint64_t offset;
        std::size_t size, count;
        int error;
    } cases[] = {
        {"interrupted twice", {-EINTR, -EINTR}, 100, 1000, 1000, 0},
        {"short reads", {3, 2, 1}, 100, 1000, 1000, 0},
        {"short, interrupted, short", {4, -EINTR, 7}, 49990, 100, 10, 0},
        {"interrupted at the end", {-EINTR}, 50000, 10, 0, 0},
        {"failed at once", {-EIO}, 0, 100, 0, EIO},
        {"failed after a short read", {5, -EINTR, 6, -EIO}, 0, 100, 11, EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes into(c.size);
        light::BytesRead read;
        {
            const Script script(c.script);
            read = light::readAt(fd, into.data(), c.size, c.offset);
        }
        EXPECT_EQ(read.count, c.count);
        EXPECT_EQ(read.error, c.error);
        EXPECT_TRUE(std::equal(into.begin(), into.begin() + read.count, bytes.begin() + c.offset));
    }
}

// A log of many days, cut into parts and walked while every other read is
// interrupted and none brings more than 1000 bytes: the same cuts and the
// same walk as with whole reads.
TEST(InterruptedWalks, CutAndWalkTheLogAsWithWholeReads) {
    logtest::LogBytes log;
    std::mt19937 random(3);
    for (int d = 1; d <= 60; ++d) {
        log.day(d % 28 + 1, 1 + d / 28, 2024);
        for (int i = 0; i < 3000; ++i)
            log.sample(static_cast<int>(random() % 4), i / 150 % 24, i / 60 % 60, i % 60, 0,
                       static_cast<std::uint16_t>(random()));
    }
    const logtest::TempDir dir;
    log.writeTo(dir.file("light.dat"));
    const int fd = ::open(dir.file("light.dat").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::uint64_t size = log.bytes.size();
    const std::vector<std::uint64_t> cuts = light::cutLog(fd, size, 4, 64 << 10);
    logtest::Collect whole;
    const light::WalkResult walked = light::walkFile(fd, whole);
    if (light::processorCount() > 1) {
        EXPECT_GT(cuts.size(), 1u) << "the log is not cut";
    }

    std::vector<std::uint64_t> cutsInterrupted;
    logtest::Collect interrupted;
    light::WalkResult walkedInterrupted;
    {
        const Script script({}, true, 1000);
        cutsInterrupted = light::cutLog(fd, size, 4, 64 << 10);
        walkedInterrupted = light::walkFile(fd, interrupted);
    }
    ::close(fd);
    EXPECT_EQ(cutsInterrupted, cuts);
    EXPECT_FALSE(walkedInterrupted.failed());
    EXPECT_EQ(walkedInterrupted.completeBytes, walked.completeBytes);
    EXPECT_EQ(walkedInterrupted.completeBytes, size);
    EXPECT_TRUE(interrupted.events == whole.events);
}

} // namespace
