/*
 * Runs queued tasks on one thread, started by the first post(). The mutex guards the queue and
 * quit_. loop() frees it before running a task, so post() and cancel() do not wait for that task
 * to finish.
 */
#include "platform/worker.h"

#include <new>
#include <pthread.h>
#include <system_error>

namespace light {

Worker::~Worker() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock, or loop() could test its condition, miss the notification and sleep
        // on.
        quit_ = true;
        stop_ = true;
        tasks_.clear();
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void Worker::cancel() {
    // Results already queued for the user-interface thread carry the old number, so run()'s
    // delivery drops them.
    ++generation_;
    const std::lock_guard lock(mutex_);
    tasks_.clear();
    stop_ = true;
}

void Worker::post(Task task) {
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { loop(); });
        } catch (const std::system_error&) {
            const std::lock_guard lock(mutex_);
            tasks_.clear();
            throw std::bad_alloc();
        }
    }
    wake_.notify_one();
}

void Worker::loop() {
    ::pthread_setname_np(::pthread_self(), name_);
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
            if (quit_)
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
            // Under the lock: a cancel() that comes after this is this task's.
            stop_ = false;
        }
        task(StopToken(stop_));
    }
}

} // namespace light
