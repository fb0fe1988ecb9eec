// The rows of a walk's hits, made on worker threads and written in order.
//
// The walk gathers its hits into chunks; each full chunk's rows are made on a
// thread of its own into a text of its own while the walk goes on, and the
// texts go out in the walk's order, so the output is what one thread writes.
// The chunks and their texts are a few, made once and used again: fresh
// memory for every chunk would be zeroed by the kernel each time. Without a
// core to spare, the rows are made on the walk's own thread.
//
// Measured, list of every line of a 1 GiB log (119 M lines) to /dev/null on
// 15 cores: one thread 2.0 to 2.9 s, four workers 1.3 to 1.6 s, against a
// walk of 0.23 s; the walk and the handing over of its hits take about 0.8 s
// of that, so more workers add little. Memory: 5 chunks of 7 MiB.
#pragma once

#include "log/hit.h"
#include "tool/output.h"

#include <algorithm>
#include <cstddef>
#include <future>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace havakko_log {

// Rows make a row at p, which has Rows::kRoom bytes, return its end, and add
// up what they count with merge().
template <class Rows> class ParallelRows {
public:
    // Worker threads for this machine: up to four, one core left to the walk.
    static unsigned workers() {
        const unsigned cores = std::thread::hardware_concurrency();
        return std::min(cores > 1 ? cores - 1 : 0u, 4u);
    }

    ParallelRows(Output& out, Rows& total, unsigned workers)
        : out_(out), total_(total), chunks_(workers + 1) {
        start(chunks_[0]);
    }
    ParallelRows(const ParallelRows&) = delete;
    ParallelRows& operator=(const ParallelRows&) = delete;

    void operator()(const light::Hit& hit) {
        *next_++ = hit;
        if (next_ == end_) {
            pass(chunks_.size() > 1 ? std::launch::async : std::launch::deferred);
            start(chunks_[filling_]);
        }
    }

    // Writes every row still to come; call once, when the walk has ended. The
    // last chunk's rows are made here: there is nothing else to wait for.
    void finish() {
        pass(std::launch::deferred);
        for (std::size_t i = 0; i < chunks_.size(); ++i) {
            write(chunks_[filling_]);
            filling_ = (filling_ + 1) % chunks_.size();
        }
    }

private:
    static constexpr std::size_t kHits = 65536;

    struct Chunk {
        std::unique_ptr<light::Hit[]> hits;
        std::size_t count = 0;
        std::unique_ptr<char[]> text;
        std::size_t length = 0;
        Rows rows;
        // Last, so destroyed first: a future of std::async waits for its
        // thread, which uses the members above, when an error unwinds.
        std::future<void> done;
    };

    // Fills c next; its memory is taken when first needed, so that a short
    // listing takes little.
    void start(Chunk& c) {
        if (!c.hits) {
            c.hits.reset(new light::Hit[kHits]);
            c.text.reset(new char[kHits * Rows::kRoom]);
        }
        next_ = c.hits.get();
        end_ = next_ + kHits;
    }

    // Hands the filling chunk to a thread (or to the next get(), deferred),
    // and writes the rows of the oldest one, which is next in the output and
    // next to be filled.
    void pass(std::launch policy) {
        Chunk& c = chunks_[filling_];
        c.count = static_cast<std::size_t>(next_ - c.hits.get());
        if (c.count > 0) {
            c.done = std::async(policy, [&c] {
                c.rows = Rows();
                char* p = c.text.get();
                for (std::size_t i = 0; i < c.count; ++i)
                    p = c.rows.put(p, c.hits[i]);
                c.length = static_cast<std::size_t>(p - c.text.get());
            });
            filling_ = (filling_ + 1) % chunks_.size();
        }
        write(chunks_[filling_]);
    }

    void write(Chunk& c) {
        if (!c.done.valid())
            return;
        c.done.get();
        out_.put(std::string_view(c.text.get(), c.length));
        total_.merge(c.rows);
    }

    Output& out_;
    Rows& total_;
    std::vector<Chunk> chunks_;
    std::size_t filling_ = 0;
    light::Hit* next_ = nullptr; // where the walk's next hit goes
    light::Hit* end_ = nullptr;
};

} // namespace havakko_log
