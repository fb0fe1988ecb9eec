// The lines a search lists, held as where their records stand in the log.
//
// Listed samples come in runs of consecutive sample records of one date: a
// date window lists whole days, a time-of-day window a period of each day.
// The list keeps each run as the gap since the run before it, its length and,
// where it changes, its date, packed into a few bytes: far less than a byte a
// line where runs are long, about two bytes a line where every other sample
// is listed. A line's record is read from the log when it is wanted
// (log/line_reader.h).
//
// Contract:
// - Lines are numbered from 0 in file order; line i of a run stands at the
//   run's offset + 9 i.
// - A built list never changes: any number of threads may read it at once,
//   each through a cursor of its own.
// - The builder asks its memory budget before it takes more memory and stops
//   adding where the budget or an allocation says no, or at its line limit;
//   what it holds then is every line before that point.
#pragma once

#include "log/memory_budget.h"
#include "log/record.h"
#include "log/stamps.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace light {

// The most lines one list holds: the window's list counts its rows in int.
inline constexpr std::uint64_t kMaxListedLines = std::numeric_limits<std::int32_t>::max();

// Consecutive listed sample records of one date.
struct HitRun {
    std::uint64_t firstLine = 0;
    std::uint64_t offset = 0; // of the first record
    std::uint64_t count = 0;
    DateStamp date;

    std::uint64_t endLine() const { return firstLine + count; }
    std::uint64_t offsetOf(std::uint64_t line) const {
        return offset + (line - firstLine) * kSampleSize;
    }
};

class HitList {
public:
    HitList() = default;
    HitList(HitList&&) noexcept = default;
    HitList& operator=(HitList&&) noexcept = default;
    HitList(const HitList&) = delete;
    HitList& operator=(const HitList&) = delete;

    std::uint64_t size() const { return lines_; }
    bool empty() const { return lines_ == 0; }
    std::uint64_t runs() const { return runs_; }
    // The memory the list holds.
    std::size_t memoryBytes() const;

    // Calls f(const HitRun&) for every run, in file order.
    template <class F> void forEachRun(F&& f) const;

    // Puts the lines of other after these, taking its memory over without
    // copying a line: other was listed from a later part of the same log.
    // Throws std::bad_alloc, and changes neither list, when there is no room
    // for the block index.
    void append(HitList&& other);

    // Finds the runs of lines: at once for a line of the run found last, in a
    // few steps for a line a little after it, by a binary search otherwise.
    class Cursor {
    public:
        explicit Cursor(const HitList& list) : list_(&list) {}
        // The run that holds line, which must be below size().
        const HitRun& find(std::uint64_t line);

    private:
        const HitList* list_;
        std::size_t block_ = 0;
        unsigned left_ = 0; // runs of the block not decoded yet
        std::uint64_t next_ = 0;
        std::uint64_t base_ = 0;
        HitRun run_;
        bool valid_ = false;

        void decode();
    };

private:
    friend class HitListBuilder;

    // Every kRunsPerBlock runs start a block that can be decoded on its own
    // (a list joined from parts has shorter blocks where the parts meet).
    struct Block {
        std::uint64_t firstLine;
        std::uint64_t base; // the offset the first run's gap counts from
        std::uint64_t at;   // where its bytes start
        DateStamp date;     // the date before its first run
        std::uint32_t runs; // in the block
    };
    static constexpr unsigned kRunsPerBlock = 64;
    static constexpr unsigned kChunkShift = 16;
    static constexpr std::size_t kChunkBytes = std::size_t(1) << kChunkShift;

    const std::uint8_t* bytesAt(std::uint64_t at) const {
        return chunks_[at >> kChunkShift].get() + (at & (kChunkBytes - 1));
    }
    // Decodes the run whose bytes start at p, which follows a run that ended
    // at offset base with date date; moves p, base and date past it.
    static void decodeRun(const std::uint8_t*& p, std::uint64_t& base, DateStamp& date,
                          HitRun& run);

    std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
    std::vector<Block> blocks_;
    std::uint64_t lines_ = 0;
    std::uint64_t runs_ = 0;
};

// Builds a list from the listed samples, in file order.
class HitListBuilder {
public:
    explicit HitListBuilder(MemoryBudget* budget = nullptr,
                            std::uint64_t maxLines = kMaxListedLines);

    // Adds count consecutive sample records from offset (after every one
    // added before), which belong to date. Returns how many it took: fewer
    // than count, and none from then on, when the list has no room for more.
    std::uint64_t add(const DateStamp& date, std::uint64_t offset, std::uint64_t count = 1);
    bool full() const { return full_; }
    std::uint64_t size() const { return lines_; }
    std::uint64_t maxLines() const { return maxLines_; }
    // The bytes of its budget it holds, for a list dropped unfinished.
    std::uint64_t taken() const { return taken_; }

    HitList finish();

private:
    bool startRun(const DateStamp& date, std::uint64_t offset);
    void encodeOpenRun();
    bool room(std::size_t bytes);

    MemoryBudget* budget_;
    std::uint64_t maxLines_;
    HitList list_;
    std::uint64_t lines_ = 0; // with the open run
    std::uint64_t taken_ = 0;
    bool full_ = false;
    // The run being added to, not yet encoded.
    std::uint64_t runStart_ = 0, runEnd_ = UINT64_MAX, runCount_ = 0;
    DateStamp runDate_;
    // Where the last encoded run ended, and its date.
    std::uint64_t lastEnd_ = 0;
    DateStamp lastDate_;
    std::uint64_t at_ = 0;      // where the next byte goes
    std::size_t chunkLeft_ = 0; // bytes free in the chunk at_ is in
};

template <class F> void HitList::forEachRun(F&& f) const {
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        const Block& block = blocks_[b];
        const std::uint8_t* p = bytesAt(block.at);
        std::uint64_t base = block.base;
        DateStamp date = block.date;
        HitRun run;
        run.firstLine = block.firstLine;
        for (std::uint32_t r = 0; r < block.runs; ++r) {
            decodeRun(p, base, date, run);
            f(static_cast<const HitRun&>(run));
            run.firstLine += run.count;
        }
    }
}

} // namespace light
