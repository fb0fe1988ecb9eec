// Threads beside the caller's: how many are worth running, and a thread that
// takes no signals and cannot end the program.
//
// Every thread of the product but the program's own takes no signals, so
// that SIGINT, SIGTERM and the rest reach the threads that handle them; every
// thread is joined, and what it throws is carried to the one that joins it,
// since an exception leaving a std::thread calls std::terminate (a plot
// under a memory limit once died that way, with status 134).
#pragma once

#include <csignal>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace light {

// The most threads one job runs at once: past this many the disk's or the
// page cache's copy, not the processors, bounds every job we run.
inline constexpr unsigned kMaxThreads = 8;

// The most threads a job that the processors bound runs at once, such as
// the chart's scan of days out of order, where each sample ends lines.
inline constexpr unsigned kMaxComputeThreads = 16;

// The processors this process may run on (its CPU affinity), at least 1.
unsigned processorCount();

// The threads worth running at once for one job: processorCount(), at most
// kMaxThreads.
unsigned threadCount();

// The threads worth running at once for a job that the processors bound:
// processorCount(), at most kMaxComputeThreads.
unsigned computeThreadCount();

// While alive, every signal is blocked on the calling thread, so that the
// threads it starts meanwhile take none; the mask before comes back at the end.
class SignalsBlocked {
public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t before_;
};

// A std::thread that takes no signals; throws std::system_error when no
// thread can be had.
template <class F> std::thread quietThread(F&& f) {
    const SignalsBlocked blocked;
    return std::thread(std::forward<F>(f));
}

// A thread that takes no signals, is joined at the latest when destroyed, and
// hands what it threw to join(), never to std::terminate.
class JoinedThread {
public:
    JoinedThread() = default;
    // Starts task on a thread of its own; throws std::system_error when no
    // thread can be had.
    explicit JoinedThread(std::function<void()> task);
    ~JoinedThread(); // joins; what the task threw and nobody asked for is dropped
    JoinedThread(JoinedThread&&) noexcept = default;
    JoinedThread& operator=(JoinedThread&&) = delete;

    bool joinable() const { return thread_.joinable(); }
    // Waits for the task and throws again what it threw.
    void join();

private:
    // Where the task's exception waits, in a place of its own so that a
    // moved thread still finds it.
    std::unique_ptr<std::exception_ptr> failure_ = std::make_unique<std::exception_ptr>();
    std::thread thread_; // last: started once the rest is there
};

} // namespace light
