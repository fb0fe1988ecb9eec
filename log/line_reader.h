// Reading the records of listed lines back from the log.
//
// A list holds where its lines' records stand (log/hit_list.h); a line is
// read when it is wanted, through the descriptor of the search, which stays
// open for as long as its lines are shown. The log may have changed since:
// a record that no longer reads whole as a sample (the log was cut short, or
// rewritten with a day header there) reads as none, and its line is shown
// empty. The file is only ever read, never mapped, so a log that shrinks
// under a shown list cannot bring the program down.
#pragma once

#include "log/hit.h"
#include "log/hit_list.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace light {

// Reads records at increasing offsets through a buffer: one read a block.
class RecordReader {
public:
    RecordReader(int fd, std::size_t blockBytes);

    // The kSampleSize bytes at offset, or null when the file ends before
    // them or cannot be read there. A block read for them reads no further
    // than the page that holds limit, where the records wanted end: the
    // lines of a window of hours lie in short runs, and reading whole
    // blocks from each read the log several times over.
    const std::uint8_t* at(std::uint64_t offset, std::uint64_t limit = UINT64_MAX) {
        if (offset >= start_ && offset + kSampleSize <= start_ + length_)
            return data_ + (offset - start_);
        return fill(offset, limit);
    }

    // The whole records from offset on that the block read last holds, where
    // at(offset) has just given one: a run of them can be read in one go.
    std::size_t recordsFrom(std::uint64_t offset) const {
        return static_cast<std::size_t>(start_ + length_ - offset) / kSampleSize;
    }

private:
    const std::uint8_t* fill(std::uint64_t offset, std::uint64_t limit);

    int fd_;
    std::size_t blockBytes_;
    std::unique_ptr<std::uint8_t[]> storage_;
    std::uint8_t* data_;
    std::uint64_t start_ = 0;
    std::size_t length_ = 0;
};

// The hit a sample record's bytes make with its date; none when the bytes
// are a day header's (or there are none).
inline std::optional<Hit> hitOf(const std::uint8_t* record, const DateStamp& date) {
    if (!record || record[0] == kDayTag)
        return std::nullopt;
    return makeHit(date, decodeSampleBody(record[0], record + 1));
}

// The records of a list's lines.
class LineReader {
public:
    // With blockBytes 0 each line is one small read, for lines wanted one by
    // one; otherwise lines at increasing offsets share block reads.
    LineReader(int fd, const HitList& hits, std::size_t blockBytes = 0);

    std::optional<Hit> hit(std::uint64_t line);

private:
    int fd_;
    HitList::Cursor cursor_;
    std::unique_ptr<RecordReader> blocks_;
};

} // namespace light
