// Reads at an offset and from a pipe: the end of the file told apart from a
// failed read, short reads carried on, and a read that a signal interrupts
// tried again.
#include "log/file_io.h"
#include "support/log_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using logtest::Bytes;

struct ReadCase {
    std::uint64_t offset;
    std::size_t size;
    std::size_t count; // of a file of 10,000 bytes
};

TEST(ReadAt, ReadsUpToTheEndOfTheFileAndLeavesThePositionAlone) {
    const logtest::TempDir dir;
    Bytes bytes(10000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    logtest::writeFile(dir.file("f"), bytes);
    const int fd = ::open(dir.file("f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 123, SEEK_SET), 123);
    const ReadCase cases[] = {
        {0, 10000, 10000}, {0, 4096, 4096}, {4095, 2, 2},  {9991, 9, 9}, {9991, 10, 9},
        {9999, 100, 1},    {10000, 9, 0},   {50000, 9, 0}, {3, 0, 0},    {0, 20000, 10000},
    };
    for (const ReadCase& c : cases) {
        Bytes into(c.size + 1, 0xee);
        const light::BytesRead read = light::readAt(fd, into.data(), c.size, c.offset);
        EXPECT_EQ(read.count, c.count) << c.offset << " +" << c.size;
        EXPECT_FALSE(read.failed()) << c.offset << " +" << c.size;
        EXPECT_TRUE(std::equal(into.begin(), into.begin() + read.count,
                               bytes.begin() + std::min<std::uint64_t>(c.offset, bytes.size())));
        EXPECT_EQ(into[read.count], 0xee) << "wrote past what it read";
    }
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 123);
    ::close(fd);
}

TEST(ReadAt, SaysWhyAReadFailed) {
    const logtest::TempDir dir;
    logtest::writeFile(dir.file("f"), Bytes(100, 1));
    std::uint8_t byte;
    const int writeOnly = ::open(dir.file("f").c_str(), O_WRONLY | O_CLOEXEC);
    const int directory = ::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC);
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    const struct {
        int fd;
        int error;
    } cases[] = {{writeOnly, EBADF}, {directory, EISDIR}, {pipe[0], ESPIPE}, {-1, EBADF}};
    for (const auto& c : cases) {
        const light::BytesRead read = light::readAt(c.fd, &byte, 1, 0);
        EXPECT_EQ(read.count, 0u);
        EXPECT_EQ(read.error, c.error) << c.fd;
    }
    for (const int fd : {writeOnly, directory, pipe[0], pipe[1]})
        ::close(fd);
}

std::atomic<int> gSignals{0};
void countSignal(int) {
    ++gSignals;
}

// Whether the thread tid sleeps in a system call, as a read of an empty pipe does.
bool asleep(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

// A reader blocked on a pipe, a signal without SA_RESTART at each wait, and
// the bytes arriving in pieces: the read goes on until it has them all.
TEST(ReadOn, GoesOnThroughSignalsAndShortReadsUntilTheEnd) {
    struct sigaction action {
    }, old{};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // interrupted calls fail with EINTR
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);

    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    light::BytesRead first, second;
    std::uint8_t into[32] = {};
    std::thread reader([&] {
        tid = static_cast<pid_t>(::syscall(SYS_gettid));
        first = light::readOn(pipe[0], into, 12);
        second = light::readOn(pipe[0], into + 12, 20);
        done = true;
    });
    const pthread_t handle = reader.native_handle();
    // Interrupts the reader while it waits in the read, then writes a piece.
    const auto waitForTheRead = [&] {
        while (!done && (tid == 0 || !asleep(tid)))
            std::this_thread::yield();
    };
    const auto interruptThenWrite = [&](const char* piece) {
        waitForTheRead();
        if (done)
            return; // a read gave up: the checks below fail
        const int before = gSignals;
        ::pthread_kill(handle, SIGUSR1);
        while (gSignals == before)
            std::this_thread::yield();
        ASSERT_EQ(::write(pipe[1], piece, std::strlen(piece)),
                  static_cast<ssize_t>(std::strlen(piece)));
    };
    interruptThenWrite("light");   // 5 of the 12
    interruptThenWrite("monitor"); // the other 7
    interruptThenWrite("log");     // 3 of the next 20, then the end
    waitForTheRead();
    ::close(pipe[1]);
    reader.join();
    ::close(pipe[0]);
    ::sigaction(SIGUSR1, &old, nullptr);

    EXPECT_EQ(gSignals, 3);
    EXPECT_EQ(first.count, 12u);
    EXPECT_EQ(first.error, 0);
    EXPECT_EQ(second.count, 3u);
    EXPECT_EQ(second.error, 0) << "the end of the pipe is no failure";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(into), 15), "lightmonitorlog");
}

TEST(WriteAll, WritesTheWholeBufferOrSaysWhyNot) {
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    const std::string text(100000, 'x'); // more than a pipe holds at once
    std::string got;
    std::thread drain([&] {
        char block[4096];
        ssize_t n;
        while ((n = ::read(pipe[0], block, sizeof block)) > 0)
            got.append(block, static_cast<std::size_t>(n));
    });
    EXPECT_EQ(light::writeAll(pipe[1], text.data(), text.size()), 0);
    ::close(pipe[1]);
    drain.join();
    ::close(pipe[0]);
    EXPECT_EQ(got, text);

    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
        EXPECT_EQ(light::writeAll(full, "x", 1), ENOSPC);
        ::close(full);
    }
    EXPECT_EQ(light::writeAll(-1, "x", 1), EBADF);
}

} // namespace
