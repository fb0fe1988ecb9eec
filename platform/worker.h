// One thread beside the user-interface thread, for work that would otherwise
// hold the window and the sampling tick up: searching and sorting the log.
//
// Contract:
// - Jobs run one at a time, in the order given, on the worker's thread; each
//   job's result is handed to its done function on the user-interface
//   thread, through the event loop of the context object.
// - cancel() asks the running job to stop (through its StopToken), drops the
//   jobs not started, and makes sure that no done function of a job given
//   before it is ever called. It does not wait.
// - The destructor cancels and waits for the running job, which stops within
//   the time its StopToken is looked at: a block of the log, a slice of a sort.
// - The context objects given to run() outlive the worker: make it a member
//   of the window it works for.
// - run() throws std::bad_alloc when no thread can be started.
#pragma once

#include "log/stop_token.h"

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace light {

class Worker {
public:
    // name: the thread's, as top -H and /proc/PID/task/*/comm show it.
    explicit Worker(const char* name) : name_(name) {}
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs job(StopToken) on the worker's thread, then done(result) on the
    // user-interface thread, unless cancel() comes first.
    template <class Job, class Done> void run(QObject* context, Job job, Done done) {
        using Result = std::invoke_result_t<Job&, StopToken>;
        const unsigned generation = generation_;
        post([this, context, generation, job = std::move(job),
              done = std::move(done)](StopToken stop) mutable {
            auto result = std::make_shared<Result>(job(stop));
            QMetaObject::invokeMethod(
                context,
                [this, generation, result, done]() mutable {
                    if (generation == generation_)
                        done(std::move(*result));
                },
                Qt::QueuedConnection);
        });
    }

    void cancel();

private:
    using Task = std::function<void(StopToken)>;
    void post(Task task);
    void loop();

    const char* name_;
    unsigned generation_ = 0; // of the user-interface thread alone
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    std::atomic<bool> stop_{false};
    bool quit_ = false;
    std::thread thread_;
};

} // namespace light
