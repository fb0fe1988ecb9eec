/*
 * Derives thread counts from the processors the process may use, and runs tasks on threads whose
 * exceptions wait in a heap slot until join() rethrows them.
 */
#include "log/threads.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>

namespace light {

unsigned processorCount() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    // Reached when the affinity cannot be read; hardware_concurrency() may return 0, hence the
    // floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned threadCount() {
    return std::min(processorCount(), kMaxThreads);
}

unsigned computeThreadCount() {
    return std::min(processorCount(), kMaxComputeThreads);
}

SignalsBlocked::SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before_);
}

SignalsBlocked::~SignalsBlocked() {
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

JoinedThread::JoinedThread(std::function<void()> task) {
    thread_ = quietThread([failure = failure_.get(), task = std::move(task)] {
        try {
            task();
        } catch (...) {
            *failure = std::current_exception();
        }
    });
}

JoinedThread::~JoinedThread() {
    if (thread_.joinable())
        thread_.join();
}

void JoinedThread::join() {
    if (thread_.joinable())
        thread_.join();
    // Read only after the thread has ended, so the slot needs no lock. A moved-from object has a
    // null failure_; the exchange empties the slot, so a second join() throws nothing.
    if (failure_ && *failure_)
        std::rethrow_exception(std::exchange(*failure_, nullptr));
}

} // namespace light
