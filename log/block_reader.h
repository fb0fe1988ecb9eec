// Reading a byte range of the log in blocks, two blocks at a time.
//
// next() hands out the blocks of [from, to) in file order, each read with
// pread (the descriptor's own position is never used or moved), until the
// range ends, a read comes back short (the file ends there, for now) or a
// read fails. Each block comes with the offsets of its bytes equal to the day
// tag, found by the thread that read it: a day header can start only there.
//
// The caller reads every other block itself and a thread of the reader's own
// reads the blocks in between, so that a walk costs about half the read and
// the parse instead of their sum. Each thread lists the bytes it read while
// they are in its own cache; what crosses to the caller is the list and
// whatever bytes the walk's visitor really looks at. (Handing the whole block
// from a reading thread to the parsing one, the plain overlap, was slower here
// than no thread at all: the bytes then move between the two processors'
// caches, and the read slowed two to three times while the parser took them.)
// A block of the thread's that it has not begun when the caller needs it,
// the caller reads itself, so that a thread kept waiting for a processor on a
// busy machine does not hold the walk back. A range that fits in one block,
// or a machine with one processor, is read on the caller's thread alone.
//
// A block stays valid until the next call to next(); there is room for
// kBlockRoom bytes just before its data, where the caller may put what it
// carries over from the block before. The destructor stops the thread and
// waits for it, on every path out of a walk, an exception included.
#pragma once

#include "log/mapped_array.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

// The fuzzers build the log library with small blocks, so that a short input
// crosses many of them.
#ifndef HAVAKKO_WALK_BLOCK_SIZE
#define HAVAKKO_WALK_BLOCK_SIZE (1 << 20)
#endif

namespace light {

class BlockReader {
public:
    static constexpr std::size_t kBlockSize = HAVAKKO_WALK_BLOCK_SIZE;
    static_assert(kBlockSize % 4096 == 0, "blocks start at page boundaries of the file");
    static constexpr std::size_t kBlockRoom = 16;

    struct Block {
        std::uint8_t* data = nullptr; // page-aligned; kBlockRoom bytes of room before it
        std::size_t size = 0;         // 0 when the range or the file has ended, or a read failed
        int error = 0;                // errno of the failed read, else 0
        // Offsets in data of its bytes equal to the day tag, in order; when
        // listed is false they were too many to list and must be looked for.
        const std::uint32_t* tags = nullptr;
        std::size_t tagCount = 0;
        bool listed = false;
    };

    BlockReader(int fd, std::uint64_t from, std::uint64_t to);
    ~BlockReader();
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // The next block; the block handed out before is given back.
    Block next();

private:
    struct Slot {
        std::uint8_t* data = nullptr;
        std::uint32_t* tags = nullptr;
        Block block;
        bool last = false;                   // nothing follows it
        std::atomic<std::uint64_t> ready{0}; // 1 + the thread's block it holds, once read
    };

    // The byte range of block i.
    std::uint64_t startOf(std::uint64_t i) const;
    std::uint64_t endOf(std::uint64_t i) const { return startOf(i + 1); }
    // Read by the caller alone: no more than two blocks after the first (a
    // thread's start costs about what a block's read does, and the index's
    // ranges are mostly a block or two).
    bool threadless() const { return to_ <= from_ || to_ - endOf(0) < 2 * kBlockSize; }
    // Reads block i into slot and lists its day tag bytes.
    void fill(Slot& slot, std::uint64_t i) const;
    void startThread();
    void run();
    template <class Ready> void await(std::atomic<bool>& asleep, Ready ready);
    void wake(std::atomic<bool>& asleep);

    const int fd_;
    const std::uint64_t from_, to_;
    const std::size_t blockBytes_;  // the longest block of the range
    const std::size_t tagCapacity_; // day tags a block lists at most
    const std::size_t slotBytes_;   // a slot's page of room, block and tag list
    MappedArray<std::uint8_t> storage_;
    bool borrowed_ = false; // its one slot is the thread's slot for short ranges

    // With the thread, the caller reads the even blocks into its own slot, and
    // the thread's block j (block 2j + 1) is read by whoever claims it first:
    // the thread, into threadSlots_[j % kThreadSlots], up to kThreadSlots
    // blocks ahead of the caller, or the caller into its own slot.
    static constexpr std::size_t kThreadSlots = 4;
    Slot own_;
    Slot threadSlots_[kThreadSlots];
    std::uint64_t handed_ = 0; // blocks handed out
    bool lastHanded_ = false;

    std::thread thread_;
    std::atomic<std::uint64_t> threadClaimed_{0};  // the thread's blocks claimed
    std::atomic<std::uint64_t> threadReleased_{0}; // the thread's blocks the caller is done with
    std::atomic<bool> stop_{false};
    std::atomic<bool> callerAsleep_{false}, threadAsleep_{false};
    std::mutex mutex_;
    std::condition_variable woken_;
};

} // namespace light
