/*
 * Follows nine walks without stepping them over samples: a walk's next start stays where its last
 * tag left it, and its remainder modulo 9 tells whether a later tag stands on its path. block()
 * takes the bytes in file order and hands the tags to tag(), where hit() moves the walks standing
 * on one, or turns to step() where tags crowd. finish() rounds each walk up to the end, and gives
 * no passages if bytes were left untold.
 */
#include "log/passages.h"

#include "log/file_io.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace light {

PassageTracker::PassageTracker(std::uint64_t first, std::uint64_t end, bool lightly)
    : first_(first), end_(end), lightly_(lightly), told_(first) {
    for (std::size_t r = 0; r < kSampleSize; ++r) {
        next_[r] = first + r, walkOf_[r] = r, pending_[r] = true;
        phase_[r] = static_cast<std::uint8_t>(next_[r] % kSampleSize);
    }
}

void PassageTracker::take(std::size_t a, std::size_t b) {
    // Needs a below b. The last walk moves into slot b so that the live ones stay without holes:
    // taking 5 into 2 out of nine sends the entries of 5 to 2 and those of 8 to 5.
    const std::size_t last = --walks_;
    for (std::size_t& w : walkOf_)
        w = w == b ? a : w == last ? b : w;
    // Entries of one walk may lack a header while the other's have theirs; hit() fills only the
    // empty ones.
    pending_[a] = pending_[a] || pending_[b];
    const unsigned bBit = 1u << b, lastBit = 1u << last;
    fresh_ &= ~bBit;
    if (fresh_ & lastBit)
        fresh_ = (fresh_ & ~lastBit) | bBit;
    next_[b] = next_[last];
    phase_[b] = phase_[last];
    pending_[b] = pending_[last];
}

// Two walks whose next starts both stand behind the byte at hand in the same
// phase, or at the same place, are one from here on: neither met a tag since.
void PassageTracker::mergeFresh(std::uint64_t here) {
    for (std::size_t f = 0; f < walks_ && fresh_ != 0; ++f) {
        // A walk still ahead of here keeps its bit: a tag before its next start could yet part it
        // from a walk of equal phase.
        if (!(fresh_ & (1u << f)) || next_[f] > here)
            continue;
        fresh_ &= ~(1u << f);
        for (std::size_t u = 0; u < walks_; ++u) {
            if (u == f || !(next_[u] == next_[f] || (next_[u] <= here && phase_[u] == phase_[f])))
                continue;
            take(std::min(u, f), std::max(u, f));
            f = std::min(u, f); // the walk it went on as is looked at again
            break;
        }
    }
}

void PassageTracker::tag(std::uint64_t at) {
    if (at < first_ || at >= end_)
        return;
    if (fresh_ != 0 && walks_ > 1)
        mergeFresh(at);
    // A walk with next start 107 stands on 125, both 8 modulo 9, but passes over 120.
    const auto phase = static_cast<std::uint8_t>(at % kSampleSize);
    for (std::size_t w = 0; w < walks_; ++w)
        if (next_[w] <= at && phase_[w] == phase)
            hit(w, at);
}

void PassageTracker::hit(std::size_t w, std::uint64_t at) {
    // A tag at 100 gives next start 107, so bytes equal to the tag at 101 to 106 are passed over
    // as header body.
    next_[w] = at + kDayHeaderSize;
    phase_[w] = static_cast<std::uint8_t>(next_[w] % kSampleSize);
    fresh_ |= 1u << w;
    if (!pending_[w])
        return;
    pending_[w] = false;
    for (std::size_t r = 0; r < kSampleSize; ++r)
        if (walkOf_[r] == w && !header_[r])
            header_[r] = at;
}

// Where day tags crowd, each walk is stepped record by record from the
// block's byte skip on (the tags before it were told one by one); those
// that stand at the same place then go on as one.
void PassageTracker::step(std::uint64_t at, const std::uint8_t* data, std::size_t size,
                          std::size_t skip) {
    const std::uint64_t from = at + skip, to = std::min(at + size, end_);
    for (std::size_t w = 0; w < walks_; ++w) {
        std::uint64_t n = next_[w];
        // Rounds up to the walk's first start at or after from: 80 with from 100 becomes 80 + 27 =
        // 107.
        if (n < from) // no tag stood where it passed since
            n += (from - n + kSampleSize - 1) / kSampleSize * kSampleSize;
        while (n < to) {
            if (data[n - at] == kDayTag) {
                hit(w, n);
                n += kDayHeaderSize;
            } else {
                n += kSampleSize;
            }
        }
        next_[w] = n;
        phase_[w] = static_cast<std::uint8_t>(n % kSampleSize);
        fresh_ |= 1u << w;
    }
    for (std::size_t a = 0; a < walks_; ++a)
        for (std::size_t b = a + 1; b < walks_;)
            if (next_[a] == next_[b])
                take(a, b);
            else
                ++b;
}

void PassageTracker::block(std::uint64_t at, const std::uint8_t* data, std::size_t size,
                           const std::uint32_t* tags, std::size_t tagCount, bool listed) {
    if (lost_ || at != told_) {
        lost_ = true; // a gap: what follows is not told in order
        return;
    }
    if (listed) {
        for (std::size_t i = 0; i < tagCount; ++i)
            tag(at + tags[i]);
    } else {
        // In a block of 128 bytes three tags are told singly; a fourth makes the tracker give up
        // or step.
        std::size_t left = size / 64 + 1;
        for (const std::uint8_t* p = data;
             (p = static_cast<const std::uint8_t*>(
                  std::memchr(p, kDayTag, size - static_cast<std::size_t>(p - data))));
             ++p) {
            if (left-- == 0) {
                if (lightly_) {
                    lost_ = true;
                    return;
                }
                step(at, data, size, static_cast<std::size_t>(p - data));
                break;
            }
            tag(at + static_cast<std::uint64_t>(p - data));
        }
    }
    told_ = at + size;
}

Passages PassageTracker::finish() const {
    Passages out;
    if (lost_ || told_ < end_)
        return out;
    for (std::size_t r = 0; r < kSampleSize; ++r) {
        const std::uint64_t n = next_[walkOf_[r]];
        // With end 1000, a walk at 990 leaves at 990 + 18 = 1008; one whose last header reached
        // past end keeps its start.
        out.exit[r] = n >= end_ ? n : n + (end_ - n + kSampleSize - 1) / kSampleSize * kSampleSize;
        out.header[r] = header_[r];
    }
    out.known = true;
    return out;
}

Passages passagesOf(int fd, std::uint64_t first, std::uint64_t end) {
    constexpr std::size_t kBuffer = 1 << 20;
    PassageTracker tracker(first, end, false);
    std::vector<std::uint8_t> buffer(kBuffer);
    for (std::uint64_t at = first; at < end;) {
        const BytesRead got =
            readAt(fd, buffer.data(),
                   static_cast<std::size_t>(std::min<std::uint64_t>(kBuffer, end - at)), at);
        // Stopping here leaves told_ short of end, so finish() returns passages that are not
        // known.
        if (got.failed() || got.count == 0)
            break;
        tracker.block(at, buffer.data(), got.count, nullptr, 0, false);
        at += got.count;
    }
    return tracker.finish();
}

} // namespace light
