// Walking the light log record by record.
//
// The only correct way to walk the file is from its first byte: read a tag,
// then the 6-byte date (tag 100) or the 8-byte sample body (any other tag),
// and repeat. A record the data ends inside of is incomplete and ends the walk.
//
// A visitor has two members, called in file order:
//   void day(const light::DateStamp&);
//   void sample(const light::Sample&);
// and may have a third, which a file walk asks once per block before reading
// it; when it returns true the walk ends there (a reader on another thread
// can so be stopped within one block):
//   bool stopped() const;
#pragma once

#include "record.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace light {

// Walks the records in data[0, size). Returns the length of the complete
// records, that is the offset where an incomplete last record starts, or size.
template <class Visitor>
std::size_t walkBytes(const std::uint8_t* data, std::size_t size, Visitor& visitor) {
    std::size_t pos = 0;
    // Day headers are rare: most of the file is runs of samples. Four tags
    // tested at once, nine bytes apart, are four samples when none is a day
    // tag, which saves three of every four branches over such a run.
    constexpr std::size_t kRun = 4 * kSampleSize;
    while (pos + kRun <= size) {
        const std::uint8_t* p = data + pos;
        if ((p[0] != kDayTag) & (p[kSampleSize] != kDayTag) & (p[2 * kSampleSize] != kDayTag) &
            (p[3 * kSampleSize] != kDayTag)) {
            visitor.sample(decodeSampleBody(p[0], p + 1));
            visitor.sample(decodeSampleBody(p[kSampleSize], p + kSampleSize + 1));
            visitor.sample(decodeSampleBody(p[2 * kSampleSize], p + 2 * kSampleSize + 1));
            visitor.sample(decodeSampleBody(p[3 * kSampleSize], p + 3 * kSampleSize + 1));
            pos += kRun;
        } else if (p[0] == kDayTag) {
            visitor.day(decodeDateBody(p + 1));
            pos += kDayHeaderSize;
        } else {
            visitor.sample(decodeSampleBody(p[0], p + 1));
            pos += kSampleSize;
        }
    }
    // The last few records, each checked against the end.
    while (pos < size) {
        const std::uint8_t tag = data[pos];
        if (pos + recordSize(tag) > size)
            break;
        if (tag == kDayTag)
            visitor.day(decodeDateBody(data + pos + 1));
        else
            visitor.sample(decodeSampleBody(tag, data + pos + 1));
        pos += recordSize(tag);
    }
    return pos;
}

struct WalkResult {
    std::uint64_t completeBytes = 0; // offset just past the last complete record
    std::uint64_t fileBytes = 0;     // offset where reading stopped
    bool readError = false;          // a read failed before the end of the file
    int error = 0;                   // errno of that failed read
    bool stopped = false;            // the visitor's stopped() ended the walk early

    bool torn() const { return fileBytes != completeBytes; }
};

inline constexpr std::size_t kWalkBlockSize = std::size_t(1) << 20;

// Walks the bytes [from, to) of the file open on fd, or up to its end when it
// is shorter, in large blocks with pread (the descriptor's own position is not
// used or moved). from must be where a record starts; the offsets returned are
// offsets in the file. Bounding the walk lets a caller read only bytes it
// knows no writer is changing.
template <class Visitor>
WalkResult walkFileRange(int fd, std::uint64_t from, std::uint64_t to, Visitor& visitor) {
    WalkResult result;
    result.completeBytes = result.fileBytes = from;
    // Every block is read to a page-aligned place: the kernel copies into a
    // misaligned buffer several times slower. The start of a record carried
    // over from the last block goes just before that place.
    constexpr std::size_t kAlign = 4096;
    std::unique_ptr<std::uint8_t[]> storage(new std::uint8_t[kWalkBlockSize + 2 * kAlign]);
    const auto room = reinterpret_cast<std::uintptr_t>(storage.get()) + kSampleSize;
    std::uint8_t* const block = storage.get() + ((kAlign - room % kAlign) % kAlign) + kSampleSize;
    std::size_t carried = 0;
    while (result.fileBytes < to) {
        if constexpr (requires { visitor.stopped(); }) {
            if (visitor.stopped()) {
                result.stopped = true;
                break;
            }
        }
        const std::uint64_t left = to - result.fileBytes;
        const std::size_t want =
            left < kWalkBlockSize ? static_cast<std::size_t>(left) : kWalkBlockSize;
        const ssize_t got = ::pread(fd, block, want, static_cast<off_t>(result.fileBytes));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result.readError = true;
            result.error = errno;
            break;
        }
        if (got == 0)
            break;
        result.fileBytes += static_cast<std::uint64_t>(got);
        std::uint8_t* const start = block - carried;
        const std::size_t have = carried + static_cast<std::size_t>(got);
        const std::size_t used = walkBytes(start, have, visitor);
        result.completeBytes += used;
        carried = have - used;
        std::memmove(block - carried, start + used, carried);
    }
    return result;
}

// Walks the whole file open on fd, from offset 0 to its end.
template <class Visitor> WalkResult walkFile(int fd, Visitor& visitor) {
    return walkFileRange(fd, 0, UINT64_MAX, visitor);
}

} // namespace light
