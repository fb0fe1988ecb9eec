#include "log/hit_buffer.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace light {

namespace {

// An array of millions of hits is written front to back right after it is
// mapped, and then page faults cost more than the writing: measured here, 10
// million hits (160 MB) took about 95 ms of faults in 4 KiB pages and about
// 25 ms in 2 MiB pages. So arrays of hits ask for huge pages, where the kernel
// leaves the choice to the program.
void preferHugePages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    ::madvise(data, bytes, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

std::size_t pageSize() {
    static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Whole pages for count hits; 0 when that many cannot be addressed.
std::size_t roomBytes(std::size_t count) {
    const std::size_t page = pageSize();
    if (count > (SIZE_MAX - page) / sizeof(Hit))
        return 0;
    return (count * sizeof(Hit) + page - 1) / page * page;
}

// Address space for bytes, given memory only where it is written. Not counted
// against the memory a process may commit: a search reserves room for every
// sample the log could hold, but only the hits it lists are written.
Hit* mapRoom(std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    preferHugePages(p, bytes);
    return static_cast<Hit*>(p);
}

} // namespace

void UnmapHits::operator()(Hit* p) const {
    ::munmap(p, bytes);
}

ScratchHits mapScratch(std::size_t n) {
    const std::size_t bytes = roomBytes(n);
    Hit* const p = bytes ? mapRoom(bytes) : nullptr;
    if (!p)
        throw std::bad_alloc();
    return ScratchHits(p, UnmapHits{bytes});
}

HitBuffer::HitBuffer(std::span<const Hit> hits) {
    reserve(hits.size());
    for (const Hit& hit : hits)
        push_back(hit);
}

// Moves the hits into room for count (at least size_) hits, or into none.
bool HitBuffer::resizeRoom(std::size_t count) {
    if (count == 0) {
        clear();
        return true;
    }
    const std::size_t bytes = roomBytes(count);
    if (bytes == 0)
        return false;
    Hit* p;
    if (!data_) {
        p = mapRoom(bytes);
    } else {
        // The kernel moves the pages, or extends them in place: no copy.
        void* moved = ::mremap(data_, roomBytes(capacity_), bytes, MREMAP_MAYMOVE);
        p = moved == MAP_FAILED ? nullptr : static_cast<Hit*>(moved);
    }
    if (!p)
        return false;
    data_ = p;
    capacity_ = bytes / sizeof(Hit);
    return true;
}

void HitBuffer::reserve(std::size_t count) {
    if (count > capacity_)
        resizeRoom(count);
}

void HitBuffer::grow() {
    const std::size_t least = pageSize() / sizeof(Hit);
    if (!resizeRoom(capacity_ < least ? least : 2 * capacity_))
        throw std::bad_alloc();
}

void HitBuffer::shrink_to_fit() {
    if (roomBytes(size_) < roomBytes(capacity_))
        resizeRoom(size_);
}

void HitBuffer::clear() {
    if (data_)
        ::munmap(data_, roomBytes(capacity_));
    data_ = nullptr;
    size_ = capacity_ = 0;
}

} // namespace light
