// Walking the light log record by record.
//
// The only correct way to walk the file is from its first byte: read a tag,
// then the 6-byte date (tag 100) or the 8-byte sample body (any other tag),
// and repeat. A record the data ends inside of is incomplete and ends the walk.
//
// A visitor has two members, called in file order:
//   void day(const light::DateStamp&);
//   void sample(const light::Sample&);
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
    // Every record fits in kSampleSize bytes, so inside this bound no record
    // can run past the end and the loop needs no length check per record.
    while (pos + kSampleSize <= size) {
        const std::uint8_t tag = data[pos];
        if (tag == kDayTag) {
            visitor.day(decodeDateBody(data + pos + 1));
            pos += kDayHeaderSize;
        } else {
            visitor.sample(decodeSampleBody(tag, data + pos + 1));
            pos += kSampleSize;
        }
    }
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
    std::uint64_t fileBytes = 0;     // bytes read in all
    bool readError = false;          // a read failed before the end of the file

    bool torn() const { return fileBytes != completeBytes; }
};

inline constexpr std::size_t kWalkBlockSize = std::size_t(1) << 20;

// Walks the file open on fd from offset 0 to its end, in large blocks with
// pread (the descriptor's own position is not used or moved).
template <class Visitor> WalkResult walkFile(int fd, Visitor& visitor) {
    WalkResult result;
    // A block plus room for the start of a record carried over from the last one.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kWalkBlockSize + kSampleSize]);
    std::size_t carried = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer.get() + carried, kWalkBlockSize,
                                    static_cast<off_t>(result.fileBytes));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result.readError = true;
            break;
        }
        if (got == 0)
            break;
        result.fileBytes += static_cast<std::uint64_t>(got);
        const std::size_t have = carried + static_cast<std::size_t>(got);
        const std::size_t used = walkBytes(buffer.get(), have, visitor);
        result.completeBytes += used;
        carried = have - used;
        std::memmove(buffer.get(), buffer.get() + used, carried);
    }
    return result;
}

} // namespace light
