// The rows of a search's list, made on worker threads and written in order.
//
// The rows are cut into chunks; each worker takes the next chunk nobody has
// taken, reads its lines' records through a reader of its own and makes
// their rows into a text of its own, and the texts go out in the rows'
// order, so the output is what one thread writes. No more than two chunks a
// worker are made ahead of the one being written: the memory stays a few
// MiB however long the list is. Without a core to spare, the rows are made
// on the calling thread.
//
// Measured, list of every line of a 1 GiB log (119 M lines) to /dev/null on
// 15 cores: 404 ms on eight workers, with the search before it, where the
// rows made on four workers as one walk found them took 782 to 915 ms (the
// walk and the handing over of its hits held them back).
#pragma once

#include "log/line_reader.h"
#include "log/line_sort.h"
#include "log/line_sort_rows.h"
#include "tool/output.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace havakko_log {

// Worker threads for this machine: one core left to the writing, at most eight.
inline unsigned rowWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::min(cores > 1 ? cores - 1 : 0u, 8u);
}

// Rows (LineRows, CsvRows) make a row at p, which has Rows::kRoom bytes,
// return its end, and add up what they count with merge().
template <class Rows> class ListRows {
public:
    // The rows of hits' lines, listed from the log open on fd, in order's
    // order (file order when it is empty). A record the log no longer holds
    // (cut short or rewritten meanwhile) makes no row, and is counted.
    ListRows(int fd, const light::HitList& hits, const light::LineOrder& order)
        : fd_(fd), hits_(hits), order_(order), rowsPerChunk_(order.empty() ? kRows : kSortedRows),
          chunks_((rowCount() + rowsPerChunk_ - 1) / rowsPerChunk_) {}
    ~ListRows() { stopWorkers(); }
    ListRows(const ListRows&) = delete;
    ListRows& operator=(const ListRows&) = delete;

    // Lines whose records could not be read back, after write().
    std::uint64_t unread() const { return unread_; }

    // Writes every row to out and adds what they count to total.
    void write(Output& out, Rows& total, unsigned workers) {
        // As many rows made ahead, and as much memory, whatever the chunks' size.
        slots_.resize(std::min<std::uint64_t>(
            chunks_, std::max<std::uint64_t>(1, 2 * workers * kRows / rowsPerChunk_)));
        for (unsigned w = 0; w < workers && workers_.size() < chunks_; ++w) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break; // the threads there are will do
            }
        }
        if (workers_.empty()) {
            light::LineReader lines(fd_, hits_, blockBytes());
            light::SortedRowReader sorted(fd_, hits_);
            for (std::uint64_t c = 0; c < chunks_; ++c) {
                make(slots_[0], c, lines, sorted);
                put(out, total, slots_[0]);
            }
            return;
        }
        for (std::uint64_t c = 0; c < chunks_; ++c) {
            Slot& slot = slots_[c % slots_.size()];
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return slot.ready == c + 1 || failure_; });
                if (failure_)
                    std::rethrow_exception(failure_);
            }
            put(out, total, slot);
            const std::lock_guard<std::mutex> lock(mutex_);
            written_ = c + 1;
            changed_.notify_all();
        }
    }

private:
    static constexpr std::uint64_t kRows = 16384;
    // Sorted, a chunk's lines are read in file order: the more rows, the
    // fewer times a day's records are read again.
    static constexpr std::uint64_t kSortedRows = 32768;

    struct Slot {
        std::unique_ptr<char[]> text;
        std::size_t length = 0;
        Rows rows;
        std::uint64_t unread = 0; // lines of the chunk that made no row
        std::uint64_t ready = 0;  // 1 + the chunk it holds, once made
    };

    std::uint64_t rowCount() const { return order_.empty() ? hits_.size() : order_.size(); }
    // Lines in file order share large reads.
    std::size_t blockBytes() const { return 1 << 20; }

    void make(Slot& slot, std::uint64_t chunk, light::LineReader& lines,
              light::SortedRowReader& sorted) {
        if (!slot.text)
            slot.text.reset(new char[rowsPerChunk_ * Rows::kRoom]);
        slot.rows = Rows();
        slot.unread = 0;
        char* p = slot.text.get();
        const std::uint64_t first = chunk * rowsPerChunk_;
        const std::uint64_t end = std::min(rowCount(), first + rowsPerChunk_);
        if (!order_.empty()) {
            for (const auto& hit : sorted.read(order_, first, end)) {
                if (hit)
                    p = slot.rows.put(p, *hit);
                else
                    ++slot.unread;
            }
        } else {
            for (std::uint64_t row = first; row < end; ++row) {
                if (const auto hit = lines.hit(row))
                    p = slot.rows.put(p, *hit);
                else
                    ++slot.unread;
            }
        }
        slot.length = static_cast<std::size_t>(p - slot.text.get());
    }

    void put(Output& out, Rows& total, const Slot& slot) {
        out.put(std::string_view(slot.text.get(), slot.length));
        total.merge(slot.rows);
        unread_ += slot.unread;
    }

    void work() {
        try {
            light::LineReader lines(fd_, hits_, blockBytes());
            light::SortedRowReader sorted(fd_, hits_);
            for (;;) {
                std::uint64_t chunk;
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    // A slot is free once the chunk it held is written.
                    changed_.wait(lock, [&] {
                        return stop_ || next_ >= chunks_ || next_ < written_ + slots_.size();
                    });
                    if (stop_ || next_ >= chunks_)
                        return;
                    chunk = next_++;
                }
                Slot& slot = slots_[chunk % slots_.size()];
                make(slot, chunk, lines, sorted);
                const std::lock_guard<std::mutex> lock(mutex_);
                slot.ready = chunk + 1;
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

    const int fd_;
    const light::HitList& hits_;
    const light::LineOrder& order_;
    const std::uint64_t rowsPerChunk_;
    const std::uint64_t chunks_;
    std::vector<Slot> slots_;
    std::uint64_t unread_ = 0; // of the chunks written

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t next_ = 0;    // the first chunk no worker has taken
    std::uint64_t written_ = 0; // chunks written
    bool stop_ = false;
    std::exception_ptr failure_;
    std::vector<std::jthread> workers_; // last: joined before the rest goes
};

} // namespace havakko_log
