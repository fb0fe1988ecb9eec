#include "log/mapped_array.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace light {

namespace {

std::size_t wholePages(std::size_t bytes) {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

} // namespace

void* mapZeroed(std::size_t bytes) {
    // Counted against what the system lets a process commit, so that a
    // refusal shows here and not later as the out-of-memory killer.
    void* p = ::mmap(nullptr, wholePages(bytes), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
#ifdef MADV_HUGEPAGE
    // An array of millions of values is written front to back right after it
    // is mapped, and then page faults cost more than the writing: measured
    // here, 160 MB took about 95 ms of faults in 4 KiB pages and about 25 ms
    // in 2 MiB pages.
    ::madvise(p, wholePages(bytes), MADV_HUGEPAGE);
#endif
    return p;
}

void populate(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    // Whole pages only: madvise wants a page-aligned start.
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(data) + bytes;
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

void unmap(void* data, std::size_t bytes) {
    ::munmap(data, wholePages(bytes));
}

} // namespace light
