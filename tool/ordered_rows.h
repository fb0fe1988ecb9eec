// Rows made on worker threads and written in order, as one thread would.
//
// The rows come in jobs of up to kJobRows: the caller fills each job in turn
// (which lines, or which hits) and hands it on; workers make the jobs' rows,
// each into a text of its own, and the caller writes the texts in the jobs'
// order. The jobs wait in a ring of two slots a worker, made once and used
// again (fresh memory for every job would be zeroed by the kernel each
// time), so the memory stays a few MiB however long the list is. Without a
// worker, the caller makes each job's rows itself.
//
// Two feeders: writeListedRows(), the rows of a search's list, read back
// through a reader of each worker's own, and WalkRows, the rows of the hits
// a walk finds while it goes on.
#pragma once

#include "log/hit.h"
#include "log/line_reader.h"
#include "log/line_sort.h"
#include "log/line_sort_rows.h"
#include "log/threads.h"
#include "tool/output.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

namespace light::tool {

// The rows a job holds at most.
inline constexpr std::size_t kJobRows = 16384;

// Workers for this machine: the threads a job may run, one left to the writing.
inline unsigned rowWorkers() {
    return light::threadCount() - 1;
}

// Rows (LineRows, CsvRows) make a row at p, which has Rows::kRoom bytes,
// return its end, and add up what they count with merge(). A Job is what the
// caller fills in for a worker.
template <class Rows, class Job> class OrderedRows {
public:
    // Makes the rows of a job at text, which has room for kJobRows of them,
    // counting into rows, and returns their end.
    using Make = std::function<char*(const Job& job, Rows& rows, char* text)>;

    // makerOf() gives each thread that makes rows a Make of its own (one
    // that may keep a reader of its own); it runs on that thread.
    OrderedRows(Output& out, Rows& total, unsigned workers, std::function<Make()> makerOf)
        : out_(out), total_(total), makerOf_(std::move(makerOf)),
          slots_(std::max(1u, 2 * workers)) {
        try {
            for (unsigned w = 0; w < workers; ++w)
                workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // The threads there are will do.
        } catch (...) {
            stopWorkers(); // no memory for the next: the ones started must end
            throw;
        }
        if (workers_.empty())
            slots_.resize(1);
    }
    ~OrderedRows() { stopWorkers(); }
    OrderedRows(const OrderedRows&) = delete;
    OrderedRows& operator=(const OrderedRows&) = delete;

    // The next job to fill in, in a slot whose rows, if any, are written first.
    Job& next() {
        if (submitted_ - written_ == slots_.size())
            writeOldest();
        return slots_[submitted_ % slots_.size()].job;
    }

    // Hands on the job next() gave.
    void submit() {
        if (workers_.empty()) {
            if (!make_)
                make_ = makerOf_();
            Slot& slot = slots_[0];
            makeRows(slot, make_);
            ++submitted_;
            put(slot);
            ++written_;
            return;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        ++submitted_;
        changed_.notify_all();
    }

    // Writes every row still to come.
    void finish() {
        while (written_ < submitted_)
            writeOldest();
    }

private:
    // A cache line or more each: rows made side by side in one line took list of
    // a 256 MiB log on four processors from 0.15 to 0.23 s (4.1.2027).
    struct alignas(64) Slot {
        Job job;
        std::unique_ptr<char[]> text;
        std::size_t length = 0;
        Rows rows;
        std::uint64_t ready = 0; // 1 + the job it holds, once made
    };

    void makeRows(Slot& slot, const Make& make) {
        if (!slot.text)
            slot.text.reset(new char[kJobRows * Rows::kRoom]);
        slot.rows = Rows();
        slot.length =
            static_cast<std::size_t>(make(slot.job, slot.rows, slot.text.get()) - slot.text.get());
    }

    void put(const Slot& slot) {
        out_.put(std::string_view(slot.text.get(), slot.length));
        total_.merge(slot.rows);
    }

    void writeOldest() {
        Slot& slot = slots_[written_ % slots_.size()];
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return slot.ready == written_ + 1 || failure_; });
            if (failure_)
                std::rethrow_exception(failure_);
        }
        put(slot);
        ++written_; // only this thread reads it, and it alone reuses the slot
    }

    void work() {
        try {
            const Make make = makerOf_();
            for (;;) {
                std::uint64_t job;
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    changed_.wait(lock, [&] { return stop_ || taken_ < submitted_; });
                    if (stop_)
                        return;
                    job = taken_++;
                }
                Slot& slot = slots_[job % slots_.size()];
                makeRows(slot, make);
                const std::lock_guard<std::mutex> lock(mutex_);
                slot.ready = job + 1;
                changed_.notify_all();
            }
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!failure_)
                failure_ = std::current_exception();
            changed_.notify_all();
        }
    }

    // On every way out, an output that failed included.
    void stopWorkers() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            changed_.notify_all();
        }
        workers_.clear();
    }

    Output& out_;
    Rows& total_;
    const std::function<Make()> makerOf_;
    Make make_; // the caller's own, without workers
    std::vector<Slot> slots_;
    std::uint64_t written_ = 0; // jobs written, by the caller

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t submitted_ = 0; // jobs handed on; changed by the caller alone
    std::uint64_t taken_ = 0;     // the first job no worker has taken
    bool stop_ = false;
    std::exception_ptr failure_;
    std::vector<light::JoinedThread> workers_; // last: joined before the rest goes
};

// Rows that also count the lines whose records could not be read back.
template <class Rows> struct CountedRows : Rows {
    std::uint64_t unread = 0;
    void merge(const CountedRows& other) {
        Rows::merge(other);
        unread += other.unread;
    }
};

// The rows of hits' lines, listed from the log open on fd, in order's order
// (file order when it is empty), written to out on workers; what they count
// is added to total. A record the log no longer holds (cut short or
// rewritten meanwhile) makes no row; returns how many made none.
template <class Rows>
std::uint64_t writeListedRows(int fd, const light::HitList& hits, const light::LineOrder& order,
                              Output& out, Rows& total, unsigned workers) {
    const std::uint64_t count = order.empty() ? hits.size() : order.size();
    const std::uint64_t jobs = (count + kJobRows - 1) / kJobRows;
    using Counted = CountedRows<Rows>;
    using Ordered = OrderedRows<Counted, std::uint64_t>;
    // Each worker's maker reads through readers of its own: lines in file
    // order share large reads; a job of sorted rows is read in file order.
    const auto makerOf = [&] {
        auto lines = std::make_shared<light::LineReader>(fd, hits, std::size_t(1) << 20);
        auto sorted = order.empty() ? nullptr : std::make_shared<light::SortedRowReader>(fd, hits);
        return typename Ordered::Make(
            [&, lines, sorted](const std::uint64_t& first, Counted& made, char* p) {
                const std::uint64_t end = std::min(count, first + kJobRows);
                if (sorted) {
                    for (const auto& hit : sorted->read(order, first, end)) {
                        if (hit)
                            p = made.put(p, *hit);
                        else
                            ++made.unread;
                    }
                    return p;
                }
                for (std::uint64_t row = first; row < end; ++row) {
                    if (const auto hit = lines->hit(row))
                        p = made.put(p, *hit);
                    else
                        ++made.unread;
                }
                return p;
            });
    };
    Counted counted;
    {
        Ordered rows(out, counted, static_cast<unsigned>(std::min<std::uint64_t>(workers, jobs)),
                     makerOf);
        for (std::uint64_t j = 0; j < jobs; ++j) {
            rows.next() = j * kJobRows;
            rows.submit();
        }
        rows.finish();
    }
    total.merge(counted);
    return counted.unread;
}

// The hits of a walk gathered into jobs. A walk's visitor: the rows of the
// hits it is given go to out in the walk's order, made on workers while the
// walk goes on; call finish() once the walk has ended.
template <class Rows> class WalkRows {
public:
    WalkRows(Output& out, Rows& total, unsigned workers)
        : rows_(out, total, workers, [] {
              return typename Ordered::Make([](const Hits& job, Rows& made, char* p) {
                  for (std::size_t i = 0; i < job.count; ++i)
                      p = made.put(p, job.hits[i]);
                  return p;
              });
          }) {
        start();
    }

    void operator()(const light::Hit& hit) {
        job_->hits[job_->count++] = hit;
        if (job_->count == kJobRows) {
            rows_.submit();
            start();
        }
    }

    // Writes every row still to come.
    void finish() {
        if (job_->count > 0)
            rows_.submit();
        rows_.finish();
    }

private:
    // Taken when first needed, so that a short listing takes little.
    struct Hits {
        std::unique_ptr<light::Hit[]> hits;
        std::size_t count = 0;
    };
    using Ordered = OrderedRows<Rows, Hits>;

    void start() {
        job_ = &rows_.next();
        if (!job_->hits)
            job_->hits.reset(new light::Hit[kJobRows]);
        job_->count = 0;
    }

    Ordered rows_;
    Hits* job_ = nullptr;
};

} // namespace light::tool
