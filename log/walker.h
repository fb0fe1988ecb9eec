// Walking the light log record by record.
//
// The only correct way to walk the file is from its first byte: read a tag,
// then the 6-byte date (tag 100) or the 8-byte sample body (any other tag),
// and repeat. A record the data ends inside of is incomplete and ends the walk.
//
// A visitor has two members, called in file order on the walking thread:
//   void day(const light::DateStamp&);
//   void sample(const light::Sample&);
// It may have a third, which a file walk asks once per block before walking
// it; when it returns true the walk ends there (a walk run on another thread
// can so be stopped within one block):
//   bool stopped() const;
// and a fourth, called in place of sample() for each of a run of one or more
// samples that stand one after another, for a visitor that can take them
// cheaper than one by one (count them, or pass over a day it does not want):
//   void samples(const light::SampleRun&);
#pragma once

#include "block_reader.h"
#include "record.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace light {

// Samples that stand one after another in the log, decoded when asked for.
class SampleRun {
public:
    SampleRun(const std::uint8_t* first, std::size_t count) : first_(first), count_(count) {}

    std::size_t size() const { return count_; }
    // The bytes of the first sample; the others follow it, kSampleSize apart.
    const std::uint8_t* data() const { return first_; }
    Sample operator[](std::size_t i) const {
        const std::uint8_t* const p = first_ + i * kSampleSize;
        return decodeSampleBody(p[0], p + 1);
    }

private:
    const std::uint8_t* first_;
    std::size_t count_;
};

namespace walk_detail {

template <class Visitor> inline void visitFour(const std::uint8_t* p, Visitor& visitor) {
    visitor.sample(decodeSampleBody(p[0], p + 1));
    visitor.sample(decodeSampleBody(p[kSampleSize], p + kSampleSize + 1));
    visitor.sample(decodeSampleBody(p[2 * kSampleSize], p + 2 * kSampleSize + 1));
    visitor.sample(decodeSampleBody(p[3 * kSampleSize], p + 3 * kSampleSize + 1));
}

// Visits count samples that stand one after another from first.
template <class Visitor>
void visitSamples(const std::uint8_t* first, std::size_t count, Visitor& visitor) {
    if (count == 0)
        return;
    if constexpr (requires { visitor.samples(SampleRun(first, count)); }) {
        visitor.samples(SampleRun(first, count));
    } else {
        const std::uint8_t* p = first;
        for (; count >= 4; count -= 4, p += 4 * kSampleSize)
            visitFour(p, visitor);
        for (; count > 0; --count, p += kSampleSize)
            visitor.sample(decodeSampleBody(p[0], p + 1));
    }
}

// Walks the records that start in [pos, limit), each checked against size.
// Returns where it stopped: at limit or a little past it, or before a record
// that size ends inside of.
template <class Visitor>
std::size_t walkEach(const std::uint8_t* data, std::size_t pos, std::size_t limit, std::size_t size,
                     Visitor& visitor) {
    // Four tags tested at once, nine bytes apart, are four samples when none
    // is a day tag, which saves three of every four branches over a run.
    constexpr std::size_t kRun = 4 * kSampleSize;
    while (pos < limit && pos + kRun <= size) {
        const std::uint8_t* p = data + pos;
        if ((p[0] != kDayTag) & (p[kSampleSize] != kDayTag) & (p[2 * kSampleSize] != kDayTag) &
            (p[3 * kSampleSize] != kDayTag)) {
            visitFour(p, visitor);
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
    while (pos < limit) {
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

// Finds the bytes equal to the day tag by looking for them.
struct SearchedTags {
    const std::uint8_t* data;
    std::size_t size;

    std::size_t next(std::size_t pos) const {
        const void* found = std::memchr(data + pos, kDayTag, size - pos);
        return found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data)
                     : size;
    }
};

// Takes them from the list made when the block was read, after looking
// through the few bytes carried over in front of it.
struct ListedTags {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t carried; // bytes in front of the listed block
    const std::uint32_t* tag;
    const std::uint32_t* end;

    std::size_t next(std::size_t pos) {
        if (pos < carried) {
            if (const void* found = std::memchr(data + pos, kDayTag, carried - pos))
                return static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
            pos = carried;
        }
        while (tag != end && *tag + carried < pos)
            ++tag;
        return tag != end ? *tag + carried : size;
    }
};

// The walk, given where the bytes equal to the day tag are: no day header
// starts before the next of them, so every record up to it is a sample.
template <class Visitor, class Tags>
std::size_t walkRecords(const std::uint8_t* data, std::size_t size, Visitor& visitor, Tags& tags) {
    // Where those bytes crowd, one record at a time is cheaper than one
    // look per byte: the stretch below is walked so, then looking resumes.
    constexpr std::size_t kCrowded = 8 * kSampleSize, kStretch = 64 * kSampleSize;
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t next = tags.next(pos);
        if (next - pos < kCrowded && next < size) {
            const std::size_t limit = pos + kStretch < size ? pos + kStretch : size;
            pos = walkEach(data, pos, limit, size, visitor);
            if (pos < limit)
                return pos;
            continue;
        }
        // The samples whose tags stand before next; the last of them holds
        // next in its body unless next is a tag.
        std::size_t count = (next - pos + kSampleSize - 1) / kSampleSize;
        const std::size_t whole = (size - pos) / kSampleSize;
        const bool torn = count > whole;
        if (torn)
            count = whole;
        visitSamples(data + pos, count, visitor);
        pos += count * kSampleSize;
        if (torn)
            return pos;
        if (pos == next) {
            if (pos + kDayHeaderSize > size)
                return pos;
            visitor.day(decodeDateBody(data + pos + 1));
            pos += kDayHeaderSize;
        }
    }
    return pos;
}

} // namespace walk_detail

// Walks the records in data[0, size). Returns the length of the complete
// records, that is the offset where an incomplete last record starts, or size.
template <class Visitor>
std::size_t walkBytes(const std::uint8_t* data, std::size_t size, Visitor& visitor) {
    walk_detail::SearchedTags tags{data, size};
    return walk_detail::walkRecords(data, size, visitor, tags);
}

struct WalkResult {
    std::uint64_t completeBytes = 0; // offset just past the last complete record
    std::uint64_t fileBytes = 0;     // offset where reading stopped
    int error = 0;                   // errno of a read that failed before the end, or 0
    bool stopped = false;            // the visitor's stopped() ended the walk early

    bool failed() const { return error != 0; }
    bool torn() const { return fileBytes != completeBytes; }
};

inline constexpr std::size_t kWalkBlockSize = BlockReader::kBlockSize;

// Told by a walk of a file, on the walking thread, where the bytes equal to
// the day tag stand in each block it reads: the block's file offset, its
// bytes, and their offsets in it where the block lists them. A walk in parts
// so learns how a walk shifted off the records would go through each part,
// at no cost of a read of its own (log/passages.h).
class DayTagWatch {
public:
    virtual void block(std::uint64_t at, const std::uint8_t* data, std::size_t size,
                       const std::uint32_t* tags, std::size_t tagCount, bool listed) = 0;

protected:
    ~DayTagWatch() = default;
};

// The watch told by the walks of the calling thread while it lives.
class WatchedWalks {
public:
    explicit WatchedWalks(DayTagWatch* watch) : before_(current()) { current() = watch; }
    ~WatchedWalks() { current() = before_; }
    WatchedWalks(const WatchedWalks&) = delete;
    WatchedWalks& operator=(const WatchedWalks&) = delete;

    static DayTagWatch*& current() {
        thread_local DayTagWatch* watch = nullptr;
        return watch;
    }

private:
    DayTagWatch* before_;
};

// The loop of every walk of a file: reads the bytes [from, to) of the file
// open on fd, or up to its end when it is shorter, in large blocks
// (log/block_reader.h: a thread of the walk's own reads every other block,
// as far as it gets to them), and hands each to
//   std::size_t parse(const BlockReader::Block&, std::uint8_t* data, std::size_t size);
// on the caller's thread: data is the block's bytes with the start of a
// record the block before ended inside of put back just before them, and
// parse returns the length of the complete records in data. stopped() is
// asked before each block; when it returns true the walk ends there. from
// must be where a record starts; the offsets returned are offsets in the
// file. Bounding the walk lets a caller read only bytes it knows no writer
// is changing. A file that grows during the walk is walked up to where a
// read first found its end.
template <class Parse, class Stopped>
WalkResult walkBlocks(int fd, std::uint64_t from, std::uint64_t to, BlockReader::Reads reads,
                      Parse&& parse, Stopped&& stopped) {
    WalkResult result;
    result.completeBytes = result.fileBytes = from;
    BlockReader reader(fd, from, to, reads);
    std::uint8_t carry[kSampleSize];
    std::size_t carried = 0;
    for (;;) {
        if (stopped()) {
            result.stopped = true;
            break;
        }
        const BlockReader::Block block = reader.next();
        if (block.size > 0) {
            result.fileBytes += block.size;
            std::uint8_t* const start = block.data - carried;
            std::memcpy(start, carry, carried);
            const std::size_t have = carried + block.size;
            const std::size_t used = parse(block, start, have);
            result.completeBytes += used;
            carried = have - used;
            std::memcpy(carry, start + used, carried);
        }
        if (block.error != 0) {
            result.error = block.error;
            break;
        }
        if (block.size == 0)
            break;
    }
    return result;
}

// Walks the bytes [from, to) of the file open on fd record by record, as
// walkBlocks reads them; the visitor is called on the caller's thread.
template <class Visitor>
WalkResult walkFileRange(int fd, std::uint64_t from, std::uint64_t to, Visitor& visitor) {
    DayTagWatch* const watch = WatchedWalks::current();
    std::uint64_t at = from; // the file offset of the next block
    return walkBlocks(
        fd, from, to, BlockReader::Reads::walk,
        [&visitor, watch, &at](const BlockReader::Block& block, std::uint8_t* data,
                               std::size_t size) {
            if (watch) [[unlikely]]
                watch->block(at, block.data, block.size, block.tags, block.tagCount, block.listed);
            at += block.size;
            if (!block.listed)
                return walkBytes(data, size, visitor);
            // The block's own bytes follow those carried over in front of it.
            const std::size_t carried = size - block.size;
            walk_detail::ListedTags tags{data, size, carried, block.tags,
                                         block.tags + block.tagCount};
            return walk_detail::walkRecords(data, size, visitor, tags);
        },
        [&visitor] {
            if constexpr (requires { visitor.stopped(); })
                return static_cast<bool>(visitor.stopped());
            else
                return false;
        });
}

// Walks the whole file open on fd, from offset 0 to its end.
template <class Visitor> WalkResult walkFile(int fd, Visitor& visitor) {
    return walkFileRange(fd, 0, UINT64_MAX, visitor);
}

} // namespace light
