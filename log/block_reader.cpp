#include "log/block_reader.h"

#include "log/file_io.h"
#include "log/record.h"
#include "log/threads.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <pthread.h>
#include <sys/stat.h>
#include <system_error>

namespace light {

namespace {

// The longest block of [from, to): the block size, or the range's own
// length when it lies inside one block. A search by the index walks
// thousands of such short ranges, and a mapping of full-size slots for each
// had the kernel zero a fresh huge page a range (42% of the search's time).
std::size_t longestBlock(std::uint64_t from, std::uint64_t to) {
    const std::uint64_t firstEnd = (from / BlockReader::kBlockSize + 1) * BlockReader::kBlockSize;
    if (to <= from)
        return 0;
    if (to > firstEnd)
        return BlockReader::kBlockSize;
    return wholePages(static_cast<std::size_t>(to - from));
}

// A block of the log holds about one byte 100 in a thousand; a block with
// more than one in 64 is walked by looking for them instead.
std::size_t tagCapacityOf(std::size_t blockBytes) {
    return blockBytes / 64 + 1;
}

// Lists the offsets of the bytes equal to the day tag in data[0, size), with
// memchr (vectorised by the C library: 28 ms a GiB here, against 50 for our
// own SSE2 and AVX2 loops); false when there are more than capacity.
bool listTags(const std::uint8_t* data, std::size_t size, std::uint32_t* tags, std::size_t capacity,
              std::size_t& count) {
    count = 0;
    const std::uint8_t* p = data;
    const std::uint8_t* const end = data + size;
    while ((p = static_cast<const std::uint8_t*>(std::memchr(p, kDayTag, end - p)))) {
        if (count == capacity)
            return false;
        tags[count++] = static_cast<std::uint32_t>(p - data);
        ++p;
    }
    return true;
}

// The slot for the ranges read without a thread, kept by each thread that
// walked one: a search by the index walks thousands of them, and a fresh
// mapping for each cost more in page faults and zeroed pages than the walk.
struct ShortRangeSlot {
    MappedArray<std::uint8_t> storage;
    bool inUse = false;
};

// Each thread's slot, freed when the thread ends through a key of its own.
// A thread_local object with a destructor is registered with the C library
// on its thread's first use of it, and the C library ends the program when
// that registration finds no memory (a plot under a memory limit did); a
// plain pointer needs none, and the key's room comes with the thread.
thread_local ShortRangeSlot* threadSlot = nullptr;

void freeSlot(void* slot) {
    delete static_cast<ShortRangeSlot*>(slot);
}

pthread_key_t slotKey() {
    static const pthread_key_t key = [] {
        pthread_key_t created;
        if (::pthread_key_create(&created, freeSlot) != 0)
            throw std::bad_alloc(); // tried again by the next reader
        return created;
    }();
    return key;
}

// The calling thread's slot; throws std::bad_alloc when none can be had.
ShortRangeSlot& keptSlot() {
    if (threadSlot == nullptr) {
        auto slot = std::make_unique<ShortRangeSlot>();
        if (::pthread_setspecific(slotKey(), slot.get()) != 0)
            throw std::bad_alloc();
        threadSlot = slot.release();
    }
    return *threadSlot;
}

} // namespace

BlockReader::BlockReader(int fd, std::uint64_t from, std::uint64_t to, Reads reads)
    : fd_(fd), from_(from), to_(to), reads_(reads), blockBytes_(longestBlock(from, to)),
      tagCapacity_(tagCapacityOf(blockBytes_)),
      slotBytes_(kPageSize + blockBytes_ + wholePages(tagCapacity_ * 4)) {
    std::uint8_t* next;
    if (threadless() && !keptSlot().inUse) {
        ShortRangeSlot& slot = keptSlot();
        // Sized for a whole block, so that it serves every such range.
        if (slot.storage.empty())
            slot.storage = MappedArray<std::uint8_t>::allocate(
                kPageSize + kBlockSize + wholePages(tagCapacityOf(kBlockSize) * 4));
        if (slot.storage.empty())
            throw std::bad_alloc();
        slot.inUse = borrowed_ = true;
        next = slot.storage.data();
    } else {
        // Mapped for this reader alone, so that all of it goes back to the
        // system with the reader: freed into the heap, the buffers of a walk
        // in parts stayed resident after the search. A page of it costs
        // nothing until a read lands in it. A range read without a thread
        // needs no slots for it.
        storage_ = MappedArray<std::uint8_t>::allocate((1 + (threadless() ? 0 : kThreadSlots)) *
                                                       slotBytes_);
        if (storage_.empty())
            throw std::bad_alloc();
        next = storage_.data();
    }
    // Every block is read to a page-aligned place (log/file_io.h): a mapping
    // starts at one.
    auto place = [this, &next](Slot& slot) {
        slot.data = next + kPageSize;
        slot.tags = reinterpret_cast<std::uint32_t*>(slot.data + blockBytes_);
        next += slotBytes_;
    };
    place(own_);
    if (!threadless())
        for (Slot& slot : threadSlots_)
            place(slot);
}

BlockReader::~BlockReader() {
    if (borrowed_)
        threadSlot->inUse = false;
    if (!thread_.joinable())
        return;
    stop_.store(true);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        woken_.notify_all();
    }
    thread_.join();
}

BlockReader::Block BlockReader::next() {
    if (lastHanded_)
        return Block{};
    const std::uint64_t i = handed_++;
    Slot* slot = &own_;
    if (thread_.joinable() && i % 2 == 1) {
        const std::uint64_t j = i / 2;
        Slot& theirs = threadSlots_[j % kThreadSlots];
        std::uint64_t unclaimed = j;
        if (theirs.ready.load() == j + 1 ||
            !threadClaimed_.compare_exchange_strong(unclaimed, j + 1)) {
            // Read, or being read.
            await(callerAsleep_, [&] { return theirs.ready.load() == j + 1; });
            slot = &theirs;
        } else {
            fill(own_, i);
        }
    } else {
        if (thread_.joinable() && i > 0) {
            // The thread's block handed out before is done with. Woken only
            // when half its slots are free, the thread reads a few blocks
            // each time it wakes instead of one.
            threadReleased_.store(i / 2);
            if (threadClaimed_.load() - i / 2 <= kThreadSlots / 2)
                wake(threadAsleep_);
        }
        fill(own_, i);
        if (i == 0 && !own_.last)
            startThread();
    }
    lastHanded_ = slot->last;
    return slot->block;
}

std::uint64_t BlockReader::startOf(std::uint64_t i) const {
    // After the first, blocks start at multiples of the block size, so that
    // the kernel copies from page-aligned places too.
    if (i == 0)
        return from_;
    const std::uint64_t start = (from_ / kBlockSize + i) * kBlockSize;
    return std::min(start, to_);
}

void BlockReader::fill(Slot& slot, std::uint64_t i) const {
    Block& block = slot.block;
    block = Block{};
    block.data = slot.data;
    block.tags = slot.tags;
    slot.last = true;
    const std::uint64_t start = startOf(i);
    const std::uint64_t end = endOf(i);
    if (start >= end)
        return;
    const std::size_t want = static_cast<std::size_t>(end - start);
    const BytesRead read = readAt(fd_, slot.data, want, start);
    block.size = read.count;
    block.error = read.error;
    if (reads_ == Reads::walk)
        block.listed = listTags(slot.data, block.size, slot.tags, tagCapacity_, block.tagCount);
    // A short read found the end of the file, or a read failed. What is
    // appended meanwhile is left for the next walk: a block read ahead of it
    // would leave a gap.
    slot.last = block.size < want || end >= to_;
}

void BlockReader::startThread() {
    // Only worth it with a second processor to run on, and more to read.
    if (threadless() || processorCount() < 2)
        return;
    struct stat status;
    if (::fstat(fd_, &status) != 0 || static_cast<std::uint64_t>(status.st_size) <= endOf(0))
        return;
    try {
        thread_ = quietThread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to be had: the caller reads every block itself.
    }
}

void BlockReader::run() {
    for (;;) {
        await(threadAsleep_, [&] {
            return stop_.load() || threadClaimed_.load() - threadReleased_.load() < kThreadSlots;
        });
        if (stop_.load())
            return;
        std::uint64_t j = threadClaimed_.load();
        if (!threadClaimed_.compare_exchange_strong(j, j + 1))
            continue; // the caller took it
        Slot& slot = threadSlots_[j % kThreadSlots];
        fill(slot, 2 * j + 1);
        slot.ready.store(j + 1);
        wake(callerAsleep_);
        if (slot.last)
            return;
    }
}

// The sleeper says so before its last look at the count, and the other side
// changes the count before it looks for a sleeper, both in sequentially
// consistent order: so either the sleeper sees the new count, or the other
// side sees the sleeper and wakes it.
template <class Ready> void BlockReader::await(std::atomic<bool>& asleep, Ready ready) {
    if (ready())
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    asleep.store(true);
    while (!ready())
        woken_.wait(lock);
    asleep.store(false);
}

void BlockReader::wake(std::atomic<bool>& asleep) {
    if (!asleep.load())
        return;
    const std::lock_guard<std::mutex> lock(mutex_);
    woken_.notify_all();
}

} // namespace light
