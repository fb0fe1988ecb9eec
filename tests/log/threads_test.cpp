// The threads beside the caller's: their count follows the CPU affinity
// under one cap, they take no signals, and what they throw reaches the
// thread that joins them instead of ending the program.
#include "log/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <stdexcept>
#include <thread>

namespace {

// The processors allowed change for the test and come back after.
class Affinity {
public:
    Affinity() { sched_getaffinity(0, sizeof before_, &before_); }
    ~Affinity() { sched_setaffinity(0, sizeof before_, &before_); }
    // Allows the first n processors of those allowed; false when fewer are.
    bool allowFirst(int n) {
        cpu_set_t set;
        CPU_ZERO(&set);
        int allowed = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && allowed < n; ++cpu)
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &set);
                ++allowed;
            }
        return allowed == n && sched_setaffinity(0, sizeof set, &set) == 0;
    }
    int count() const { return CPU_COUNT(&before_); }

private:
    cpu_set_t before_;
};

TEST(Threads, CountTheProcessorsAllowedUpToTheirCaps) {
    Affinity affinity;
    for (const int allowed : {1, 2, 3, 8, 9, affinity.count()}) {
        if (!affinity.allowFirst(allowed))
            continue;
        SCOPED_TRACE(std::to_string(allowed) + " processors allowed");
        EXPECT_EQ(light::processorCount(), unsigned(allowed));
        EXPECT_EQ(light::threadCount(), std::min(unsigned(allowed), light::kMaxThreads));
        EXPECT_EQ(light::computeThreadCount(),
                  std::min(unsigned(allowed), light::kMaxComputeThreads));
    }
}

TEST(Threads, StartedThreadsTakeNoSignalsAndTheCallerKeepsItsMask) {
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    bool blocked = false;
    light::JoinedThread thread([&] {
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        blocked = sigismember(&mask, SIGINT) && sigismember(&mask, SIGTERM) &&
                  sigismember(&mask, SIGHUP) && sigismember(&mask, SIGCHLD);
    });
    thread.join();
    EXPECT_TRUE(blocked);
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD})
        EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
}

TEST(JoinedThread, HandsWhatItThrewToJoin) {
    light::JoinedThread outOfMemory([] { throw std::bad_alloc(); });
    EXPECT_THROW(outOfMemory.join(), std::bad_alloc);
    EXPECT_NO_THROW(outOfMemory.join()); // once

    // Moved before it has ended, it still carries the failure.
    std::atomic<bool> go{false};
    light::JoinedThread moved([&] {
        while (!go)
            std::this_thread::yield();
        throw std::runtime_error("late");
    });
    light::JoinedThread carried(std::move(moved));
    go = true;
    EXPECT_THROW(carried.join(), std::runtime_error);
    EXPECT_NO_THROW(moved.join());

    light::JoinedThread fine([] {});
    EXPECT_NO_THROW(fine.join());
}

// Never joined by hand, a thread that threw is joined and its failure
// dropped on the way out: the program goes on (std::terminate would end it).
TEST(JoinedThread, DestroyedUnjoinedEndsNothing) {
    int ran = 0;
    {
        light::JoinedThread thread([&] {
            ++ran;
            throw std::runtime_error("nobody asks");
        });
    }
    EXPECT_EQ(ran, 1);
}

} // namespace
