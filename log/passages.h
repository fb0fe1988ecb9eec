// How walks go through a stretch of the log, known from its day tags alone.
//
// A walk steps 9 bytes at a time, and 7 over a byte equal to the day tag, so
// where a walk that enters a stretch at a given byte goes is fixed by where
// those bytes stand. A walk that stands on none of the records one walk from
// the first byte meets (a stray byte shifted it) goes on so to the next cut
// of a walk in parts, or further: the passages of every way into each part
// tell where it meets those records again and which day headers it meets on
// the way, where a walk in parts can be cut again (log/log_parts.h).
#pragma once

#include "log/record.h"
#include "log/walker.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace light {

// The walks that enter [first, end) at first + r, for each r below 9: where
// each leaves it (its first record start at or after end) and the first day
// header it meets in it.
struct Passages {
    std::array<std::uint64_t, kSampleSize> exit{};
    std::array<std::optional<std::uint64_t>, kSampleSize> header{};
    bool known = false; // every byte of the stretch was looked at
};

// Follows the nine walks as it is told, in file order, where the bytes equal
// to the day tag of [first, end) stand; walks that come to stand at the same
// place go on as one. A walk of the file tells it as it reads (DayTagWatch).
class PassageTracker final : public DayTagWatch {
public:
    // lightly: a walk's watch, which gives up on a block crowded with day
    // tags (more than one byte in 64, as the walk's reads list at most)
    // rather than slow the walk down; the passages are then not known.
    // Otherwise such a block is stepped through record by record.
    PassageTracker(std::uint64_t first, std::uint64_t end, bool lightly = true);

    void tag(std::uint64_t at);
    // The day tags of the bytes [at, at + size), from data or, where listed,
    // from their offsets.
    void block(std::uint64_t at, const std::uint8_t* data, std::size_t size,
               const std::uint32_t* tags, std::size_t tagCount, bool listed) override;

    // The passages, known where the bytes told of reach end.
    Passages finish() const;

private:
    void hit(std::size_t walk, std::uint64_t at);
    // Takes walk b into walk a, which it now goes on as.
    void take(std::size_t a, std::size_t b);
    // Walks that hit a tag, once they stand behind here, against the others.
    void mergeFresh(std::uint64_t here);
    void step(std::uint64_t at, const std::uint8_t* data, std::size_t size, std::size_t skip);

    std::uint64_t first_, end_;
    bool lightly_;
    bool lost_ = false;                           // gave up, or told of a gap
    std::uint64_t told_;                          // the bytes told of end here
    std::array<std::uint64_t, kSampleSize> next_; // each walk's next record start
    std::array<std::uint8_t, kSampleSize> phase_; // next_ % 9
    std::array<std::size_t, kSampleSize> walkOf_; // the walk each entry goes on in
    std::array<bool, kSampleSize> pending_;       // a walk's entries still want a header
    std::size_t walks_ = kSampleSize;
    unsigned fresh_ = 0; // walks that hit a tag since they were last compared
    std::array<std::optional<std::uint64_t>, kSampleSize> header_;
};

// The passages of [first, end) of the log open on fd, by reading it.
Passages passagesOf(int fd, std::uint64_t first, std::uint64_t end);

} // namespace light
