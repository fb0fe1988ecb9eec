// The rows of a list sorted one channel day at a time (log/channel_days.h),
// made on workers and written in order.
//
// A channel day's rows go out in jobs of up to kJobRows, as every list's do
// (tool/ordered_rows.h). The first worker to want a channel day reads and
// sorts it; a worker that wants one another is still sorting reads the next
// channel day meanwhile instead of waiting, so that every worker keeps busy.
// A channel day's keys go back to a pool, to be used again, once all its
// rows are made: besides the jobs' texts, the keys of a few channel days are
// held at a time.
#pragma once

#include "log/channel_days.h"
#include "tool/ordered_rows.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace light::tool {

// The channel days being sorted or written, in the plan's order.
class SortedDays {
public:
    SortedDays(const light::ChannelDayPlan& plan, std::uint64_t ahead)
        : plan_(plan), state_(plan.days().size()), ahead_(ahead) {}

    // Day's keys, sorted, read through reader here if no worker has read
    // them yet; day's jobs call it in turn, one job of rows each.
    const light::ChannelDayKeys& keysOf(std::uint32_t day, light::ChannelDayReader& reader) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (failure_)
                std::rethrow_exception(failure_);
            State& wanted = state_[day];
            if (wanted.keys && wanted.ready)
                return *wanted.keys;
            // The days are read in the plan's order: the next one to read is
            // this one, one before it, or one shortly after it.
            if (next_ <= day || (next_ < state_.size() && next_ <= day + ahead_)) {
                const std::uint32_t mine = next_++;
                State& s = state_[mine];
                s.keys = takeKeys();
                lock.unlock();
                try {
                    plan_.read(plan_.days()[mine], reader, *s.keys);
                } catch (...) {
                    // No memory for the keys: whoever waits for them learns so.
                    lock.lock();
                    failure_ = std::current_exception();
                    read_.notify_all();
                    throw;
                }
                lock.lock();
                s.ready = true;
                read_.notify_all();
                continue;
            }
            read_.wait(lock);
        }
    }

    // One of day's jobs of rows is made; rows of the last one, in all.
    void made(std::uint32_t day, std::uint64_t jobs) {
        const std::lock_guard<std::mutex> lock(mutex_);
        State& s = state_[day];
        if (++s.made == jobs) {
            pool_.push_back(std::move(s.keys));
            s.keys.reset();
        }
    }

private:
    struct State {
        std::unique_ptr<light::ChannelDayKeys> keys;
        std::uint64_t made = 0;
        bool ready = false;
    };

    std::unique_ptr<light::ChannelDayKeys> takeKeys() {
        if (pool_.empty())
            return std::make_unique<light::ChannelDayKeys>();
        std::unique_ptr<light::ChannelDayKeys> keys = std::move(pool_.back());
        pool_.pop_back();
        return keys;
    }

    const light::ChannelDayPlan& plan_;
    std::mutex mutex_;
    std::condition_variable read_;
    std::vector<State> state_;
    std::vector<std::unique_ptr<light::ChannelDayKeys>> pool_;
    std::uint32_t next_ = 0;
    const std::uint64_t ahead_;
    std::exception_ptr failure_;
};

// Rows that also count how many they made.
template <class Rows> struct MadeRows : Rows {
    std::uint64_t made = 0;
    void merge(const MadeRows& other) {
        Rows::merge(other);
        made += other.made;
    }
};

// The memory writeSortedRows takes besides the jobs' texts: the plan, and
// the keys of as many channel days as can be in hand at once (those of the
// jobs waiting to be written, and those read ahead), the largest ones.
inline std::uint64_t sortedRowsMemory(const light::ChannelDayPlan& plan, unsigned workers) {
    std::vector<std::uint64_t> lines;
    for (const light::ChannelDay& day : plan.days())
        lines.push_back(day.lines);
    const std::size_t held = std::min<std::size_t>(lines.size(), 3 * std::size_t(workers) + 2);
    std::partial_sort(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(held), lines.end(),
                      std::greater<>());
    std::uint64_t keys = 0;
    for (std::size_t i = 0; i < held; ++i)
        keys += lines[i];
    return plan.memoryBytes() + keys * sizeof(std::uint64_t) +
           (std::uint64_t(workers) + 1) * light::ChannelDayReader::kBytes;
}

// A job of rows: rows [first, last) of a channel day, through the end of
// the keys read when it is the day's last job (the log may have changed
// since the plan counted them).
struct DayJob {
    std::uint32_t day = 0;
    std::uint64_t first = 0, last = 0, jobs = 0;
    bool lastOfDay = false;
};

// The rows of plan's channel days, in order, written to out on workers;
// what they count is added to total. Returns how many of hits' lines made
// no row (the log was cut short or rewritten meanwhile).
template <class Rows>
std::uint64_t writeSortedRows(int fd, const light::HitList& hits, const light::ChannelDayPlan& plan,
                              Output& out, Rows& total, unsigned workers) {
    using Counted = MadeRows<Rows>;
    using Ordered = OrderedRows<Counted, DayJob>;
    SortedDays sorted(plan, std::max(1u, workers));
    std::atomic<bool> changed{false};
    const auto makerOf = [&] {
        auto reader = std::make_shared<light::ChannelDayReader>(fd);
        return typename Ordered::Make([&, reader](const DayJob& job, Counted& made, char* p) {
            const light::ChannelDay& day = plan.days()[job.day];
            const light::ChannelDayKeys& keys = sorted.keysOf(job.day, *reader);
            const std::uint64_t end =
                job.lastOfDay ? keys.size() : std::min<std::uint64_t>(job.last, keys.size());
            if (job.lastOfDay && keys.size() != day.lines)
                changed = true;
            for (std::uint64_t row = job.first; row < end; ++row)
                p = made.put(p, plan.hit(day, keys, row));
            made.made += end > job.first ? end - job.first : 0;
            sorted.made(job.day, job.jobs);
            return p;
        });
    };
    Counted counted;
    {
        Ordered rows(out, counted, workers, makerOf);
        const auto& days = plan.days();
        for (std::uint32_t d = 0; d < days.size(); ++d) {
            const std::uint64_t jobs =
                std::max<std::uint64_t>(1, (days[d].lines + kJobRows - 1) / kJobRows);
            for (std::uint64_t j = 0; j < jobs; ++j) {
                DayJob& job = rows.next();
                job = {d, j * kJobRows, std::min(days[d].lines, (j + 1) * kJobRows), jobs,
                       j + 1 == jobs};
                rows.submit();
            }
        }
        rows.finish();
    }
    total.merge(counted);
    // Each line the search listed makes a row, unless the log changed.
    const std::uint64_t n = hits.size();
    if (counted.made < n)
        return n - counted.made;
    return changed ? 1 : 0;
}

} // namespace light::tool
