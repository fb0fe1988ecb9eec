// The system's reads and writes of a file, in one place.
//
// Every reader of the log and of its index reads through readAt: pread at an
// offset (the descriptor's own position is never used or moved), tried again
// when a signal interrupts it, and carried on from where a short read left
// off, until the bytes asked for are read, the file ends or a read fails. So
// a short count means the end of the file unless error says a read failed.
// readOn does the same from the descriptor's position, for what cannot be
// read at an offset. writeAll writes a whole buffer the same way; the
// recorder's append is not one of its users, since a record goes into the
// log in one write() or not at all (log/log_writer.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace light {

// Reads of a file go to page-aligned memory from page-aligned offsets where
// they can: the kernel copies a misaligned block several times slower.
inline constexpr std::size_t kPageSize = 4096;

// The start of the page that holds offset.
constexpr std::uint64_t pageStart(std::uint64_t offset) {
    return offset / kPageSize * kPageSize;
}
// bytes rounded up to whole pages.
constexpr std::size_t wholePages(std::size_t bytes) {
    return (bytes + kPageSize - 1) / kPageSize * kPageSize;
}
// The first page boundary at or after p, in memory kPageSize - 1 bytes
// longer than what is placed there.
inline std::uint8_t* pageAligned(std::uint8_t* p) {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    return p + (kPageSize - address % kPageSize) % kPageSize;
}

// What a read brought into its buffer: count bytes from its start, then the
// end of the file (error 0) or a read that failed (its errno).
struct BytesRead {
    std::size_t count = 0;
    int error = 0;

    bool failed() const { return error != 0; }
};

// Reads up to size bytes at offset of the file open on fd into into.
BytesRead readAt(int fd, void* into, std::size_t size, std::uint64_t offset);

// Whether all of the size bytes at offset were read.
inline bool readWholeAt(int fd, void* into, std::size_t size, std::uint64_t offset) {
    return readAt(fd, into, size, offset).count == size;
}

// Reads up to size bytes from the descriptor's position, moving it, as from
// a pipe.
BytesRead readOn(int fd, void* into, std::size_t size);

// Writes size bytes at the descriptor's position; 0, or the errno of the
// write that failed (ENOSPC for one that wrote nothing).
int writeAll(int fd, const void* data, std::size_t size);

} // namespace light
