#include "plot/decimation.h"

#include "log/log_parts.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <type_traits>

namespace light::plot {

// m must lie on the trace's axis, or the column falls outside the picture. Multiplying before
// dividing spreads the buckets evenly: of 2000 buckets on 800 columns, bucket 1999 gives 1599200 /
// 2000, column 799.
int Trace::columnOf(Moment m) const {
    const std::int64_t bucket = (m >> shift) - firstBucket;
    return static_cast<int>(bucket * columns / buckets);
}

void Decimator::HeldRanges::add(std::int64_t first, std::int64_t last) {
    // A line held across a stretch of calm adds the range next to its last one.
    if (!ranges_.empty() && first <= ranges_.back().second + 1 &&
        last + 1 >= ranges_.back().first) {
        auto& back = ranges_.back();
        back = {std::min(back.first, first), std::max(back.second, last)};
        // The ranges compacted before stay in order without it.
        compacted_ = std::min(compacted_, ranges_.size() - 1);
        return;
    }
    ranges_.emplace_back(first, last);
    if (ranges_.size() > 2 * compacted_ + 64)
        compact();
}

void Decimator::HeldRanges::coarsen(int by) {
    compact();
    for (auto& [first, last] : ranges_)
        first >>= by, last >>= by;
    mergeSorted(0); // still in order, but neighbours may now touch
}

void Decimator::HeldRanges::compact() {
    if (compacted_ == ranges_.size())
        return;
    const auto sorted = ranges_.begin() + static_cast<std::ptrdiff_t>(compacted_);
    std::sort(sorted, ranges_.end());
    if (compacted_ > 0 && sorted->first < (sorted - 1)->first) {
        std::inplace_merge(ranges_.begin(), sorted, ranges_.end());
        mergeSorted(0);
    } else {
        mergeSorted(compacted_ > 0 ? compacted_ - 1 : 0);
    }
}

// The ranges in order; the first from of them apart already.
void Decimator::HeldRanges::mergeSorted(std::size_t from) {
    std::size_t kept = from;
    for (std::size_t i = from; i < ranges_.size(); ++i) {
        const auto range = ranges_[i];
        if (kept > 0 && range.first <= ranges_[kept - 1].second + 1)
            ranges_[kept - 1].second = std::max(ranges_[kept - 1].second, range.second);
        else
            ranges_[kept++] = range;
    }
    ranges_.resize(kept);
    compacted_ = kept;
}

void Decimator::HeldRanges::addAll(HeldRanges& other) {
    // The ranges of a later part of the log mostly come after all of these:
    // appended, or else merged, never sorted again.
    compact();
    other.compact();
    ranges_.insert(ranges_.end(), other.ranges_.begin(), other.ranges_.end());
    compact();
}

Decimator::Decimator(int columns, int shift)
    : columns_(columns), capacity_(kBucketsPerColumn * columns), shift_(shift) {
    assert(columns > 0 && columns <= kMaxColumns);
    assert(shift >= 0 && shift < 62);
}

namespace {

// The buckets of 2^by hundredths from first's to last's (first <= last),
// counted in unsigned 64 bits: the moments of the earliest and the latest
// date a header can hold lie further apart than a signed difference holds.
std::uint64_t bucketsSpanned(std::int64_t first, std::int64_t last, int by) {
    return static_cast<std::uint64_t>(last >> by) - static_cast<std::uint64_t>(first >> by) + 1;
}

} // namespace

int Decimator::shiftSpanning(int columns, Moment first, Moment last) {
    last = std::max(last, first + kShortestAxis);
    const auto capacity = static_cast<std::uint64_t>(kBucketsPerColumn * columns);
    int shift = 0;
    while (bucketsSpanned(first, last, shift) > capacity)
        ++shift;
    return shift;
}

// Writes the stroke gathered in the run's bucket to its cell and empties the run, keeping its
// bucket and level. An empty run has lo above hi and sets no bits.
void Decimator::flush(int sensor) {
    Run& run = runs_[static_cast<std::size_t>(sensor)];
    if (run.lo <= run.hi)
        cell(run.bucket, sensor).addBits(run.lo, run.hi);
    Opening& opening = openings_[static_cast<std::size_t>(sensor)];
    // The first stroke of a line is also noted down, since join() may have to lengthen it to meet
    // a level held from the part before.
    if (opening.begun && !opening.done)
        opening = {true, true, run.bucket, run.lo, run.hi};
    run.lo = INT_MAX, run.hi = INT_MIN;
}

// Records only the buckets strictly between from and to, as the strokes at both ends go to cells:
// from 10 to 14 it adds 11-13, and from 10 to 11 nothing.
void Decimator::hold(int sensor, int level, std::int64_t from, std::int64_t to) {
    if (to - from > 1)
        held_[static_cast<std::size_t>(sensor)][static_cast<std::size_t>(level)].add(from + 1,
                                                                                     to - 1);
}

// The line of sensor goes on to bucket, or starts there.
void Decimator::reach(int sensor, std::int64_t bucket) {
    Run& run = runs_[static_cast<std::size_t>(sensor)];
    if (run.bucket == kNone) {
        heldMask_ |= 1u << sensor;
        hasSamples_[static_cast<std::size_t>(sensor)] = true;
        if (!ended_)
            openings_[static_cast<std::size_t>(sensor)].begun = true;
    } else {
        flush(sensor);
        hold(sensor, run.level, run.bucket, bucket);
        run.lo = run.hi = 2 * run.level; // it enters at the level it holds
    }
    run.bucket = bucket;
}

void Decimator::end(int sensor, Moment at) {
    if (!ended_)
        ended_ = true, firstEnd_ = at;
    Run& run = runs_[static_cast<std::size_t>(sensor)];
    if (run.bucket == kNone)
        return;
    const std::int64_t bucket = cover(at);
    if (bucket != run.bucket)
        reach(sensor, bucket);
    flush(sensor);
    run.bucket = kNone;
    heldMask_ &= ~(1u << sensor);
}

void Decimator::endAll(Moment at) {
    if (!ended_)
        ended_ = true, firstEnd_ = at;
    if (heldMask_ == 0)
        return;
    // The same bucket for every sensor: cover() of the same moment again
    // changes nothing.
    const std::int64_t bucket = cover(at);
    for (unsigned mask = heldMask_; mask != 0; mask &= mask - 1) {
        const int sensor = std::countr_zero(mask);
        if (bucket != runs_[static_cast<std::size_t>(sensor)].bucket)
            reach(sensor, bucket);
        flush(sensor);
        runs_[static_cast<std::size_t>(sensor)].bucket = kNone;
    }
    heldMask_ = 0;
}

// The bucket of at, with the buckets made coarser or moved to hold it when
// needed: moved to have room on the side the moments grow to.
std::int64_t Decimator::coverOutside(Moment at) {
    std::int64_t bucket = at >> shift_;
    if (empty()) {
        // The cells come with the first moment, in the thread that draws:
        // a part of the log with none needs none.
        if (cells_.empty())
            cells_.resize(static_cast<std::size_t>(capacity_) * kSensors);
        base_ = usedFirst_ = usedLast_ = bucket;
        return bucket;
    }
    if (bucket < base_ || bucket >= base_ + capacity_) {
        const std::int64_t first = std::min(usedFirst_, bucket), last = std::max(usedLast_, bucket);
        int by = 0;
        while (bucketsSpanned(first, last, by) > static_cast<std::uint64_t>(capacity_))
            ++by;
        coarsen(by);
        bucket = at >> shift_;
        if (bucket < base_ || bucket >= base_ + capacity_)
            moveTo(bucket > usedLast_ ? usedFirst_ : usedLast_ - capacity_ + 1);
    }
    usedFirst_ = std::min(usedFirst_, bucket);
    usedLast_ = std::max(usedLast_, bucket);
    return bucket;
}

// Buckets 2^by times as long: neighbours merge.
void Decimator::coarsen(int by) {
    if (by == 0)
        return;
    releaseMasks(); // their buckets are numbered at the grain before
    // In place: bucket b goes to index (b >> by) - (base_ >> by), never above
    // its own index b - base_, so walking up reads no cell already written.
    const std::int64_t base = base_ >> by;
    for (std::int64_t b = usedFirst_; b <= usedLast_; ++b) {
        const std::size_t from = static_cast<std::size_t>(b - base_) * kSensors;
        const std::size_t to = static_cast<std::size_t>((b >> by) - base) * kSensors;
        if (from == to)
            continue;
        for (std::size_t s = 0; s < kSensors; ++s) {
            cells_[to + s] |= cells_[from + s];
            cells_[from + s] = HalfLevels{};
        }
    }
    base_ = base;
    shift_ += by;
    usedFirst_ >>= by;
    usedLast_ >>= by;
    if (current_ != kNone)
        current_ >>= by;
    for (Run& run : runs_) {
        if (run.bucket != kNone)
            run.bucket >>= by;
    }
    for (Opening& opening : openings_)
        opening.bucket >>= by;
    for (auto& sensor : held_) {
        for (HeldRanges& ranges : sensor)
            ranges.coarsen(by);
    }
    for (Held& held : joinedHeld_) {
        for (auto& sensor : held) {
            for (HeldRanges& ranges : sensor)
                ranges.coarsen(by);
        }
    }
}

// Moves the cells so that cells_[0] is bucket base; every bucket in use must
// fit from there.
void Decimator::moveTo(std::int64_t base) {
    static_assert(std::is_trivially_copyable_v<HalfLevels>);
    if (base == base_)
        return;
    tablesValid_ = false; // the cells move under them
    const std::size_t count = static_cast<std::size_t>(usedLast_ - usedFirst_ + 1) * kSensors;
    const std::size_t from = static_cast<std::size_t>(usedFirst_ - base_) * kSensors;
    const std::size_t to = static_cast<std::size_t>(usedFirst_ - base) * kSensors;
    std::memmove(&cells_[to], &cells_[from], count * sizeof(HalfLevels));
    // Every cell outside the buckets in use is empty: only those left behind
    // are cleared.
    const std::size_t clearFrom = to > from ? from : std::max(from, to + count);
    const std::size_t clearTo = to > from ? std::min(to, from + count) : from + count;
    std::fill(cells_.begin() + static_cast<std::ptrdiff_t>(clearFrom),
              cells_.begin() + static_cast<std::ptrdiff_t>(clearTo), HalfLevels{});
    base_ = base;
}

void Decimator::join(Decimator&& next, bool breaks, Moment endAt) {
    releaseMasks();
    next.releaseMasks();
    if (next.empty())
        return; // nothing listed there: every line goes on
    if (empty()) {
        *this = std::move(next);
        return;
    }
    // One grid for both: as coarse as the two parts need together.
    int shift = std::max(shift_, next.shift_);
    const auto span = [&](int at) {
        const std::int64_t first =
            std::min(usedFirst_ >> (at - shift_), next.usedFirst_ >> (at - next.shift_));
        const std::int64_t last =
            std::max(usedLast_ >> (at - shift_), next.usedLast_ >> (at - next.shift_));
        return bucketsSpanned(first, last, 0);
    };
    while (span(shift) > static_cast<std::uint64_t>(capacity_))
        ++shift;
    coarsen(shift - shift_);
    next.coarsen(shift - next.shift_);
    const std::int64_t first = std::min(usedFirst_, next.usedFirst_);
    const std::int64_t last = std::max(usedLast_, next.usedLast_);
    moveTo(first);
    const HalfLevels* const from = &next.cell(next.usedFirst_, 0);
    HalfLevels* const to = &cell(next.usedFirst_, 0);
    for (std::size_t i = 0, end = static_cast<std::size_t>(next.usedLast_ - next.usedFirst_ + 1) *
                                  kSensors;
         i < end; ++i)
        to[i] |= from[i];
    usedFirst_ = first;
    usedLast_ = last;
    joinedHeld_.push_back(std::move(next.held_));
    for (Held& held : next.joinedHeld_)
        joinedHeld_.push_back(std::move(held));
    for (std::size_t s = 0; s < kSensors; ++s)
        hasSamples_[s] = hasSamples_[s] || next.hasSamples_[s];

    for (int s = 0; s < kSensors; ++s) {
        Run& run = runs_[static_cast<std::size_t>(s)];
        Run& later = next.runs_[static_cast<std::size_t>(s)];
        const Opening& opening = next.openings_[static_cast<std::size_t>(s)];
        if (run.bucket != kNone) {
            if (breaks) {
                end(s, endAt);
            } else if (opening.begun) {
                // The held level reaches the first stroke of the next part:
                // the stroke from it joins that one.
                const std::int64_t to = opening.done ? opening.bucket : later.bucket;
                const int entry = 2 * run.level;
                flush(s);
                hold(s, run.level, run.bucket, to);
                if (opening.done)
                    cell(to, s).addBits(std::min(opening.lo, entry), std::max(opening.hi, entry));
                else
                    later.lo = std::min(later.lo, entry), later.hi = std::max(later.hi, entry);
                run.bucket = kNone;
            } else if (next.ended_) {
                end(s, next.firstEnd_);
            } else {
                continue; // the next part neither draws nor ends it: it goes on
            }
        }
        run = later;
    }
    heldMask_ = 0;
    for (int s = 0; s < kSensors; ++s) {
        if (runs_[static_cast<std::size_t>(s)].bucket != kNone)
            heldMask_ |= 1u << s;
    }
    current_ = kNone;
}

Trace Decimator::finish(Moment first, Moment last) {
    releaseMasks();
    last = std::max(last, first + kShortestAxis);
    if (!empty()) {
        // Buckets that fit the whole axis, which may run past the moments seen.
        cover(first);
        cover(last);
    }
    Trace trace;
    trace.columns = columns_;
    trace.hasSamples = hasSamples_;
    trace.shift = shift_;
    last = std::max(last, first + kShortestAxis);
    trace.firstBucket = first >> shift_;
    trace.buckets = (last >> shift_) - trace.firstBucket + 1;
    trace.axisStart = trace.firstBucket << shift_;
    trace.axisEnd = (trace.firstBucket + trace.buckets) << shift_;
    trace.cells.assign(static_cast<std::size_t>(columns_) * kSensors, HalfLevels{});

    const auto column = [&trace](std::int64_t bucket) {
        return static_cast<std::size_t>((bucket - trace.firstBucket) * trace.columns /
                                        trace.buckets);
    };
    for (std::int64_t b = std::max(usedFirst_, trace.firstBucket);
         b <= usedLast_ && b < trace.firstBucket + trace.buckets; ++b) {
        for (int s = 0; s < kSensors; ++s)
            trace.cells[column(b) * kSensors + static_cast<std::size_t>(s)] |= cell(b, s);
    }
    // Each sensor's cells apart from the others': a sensor on each thread.
    light::runInParts(kSensors, [&](std::size_t s) {
        for (std::size_t level = 0; level < kLevels; ++level) {
            HeldRanges& ranges = held_[s][level];
            for (Held& joined : joinedHeld_)
                ranges.addAll(joined[s][level]);
            for (const auto& [from, to] : ranges.ranges()) {
                const std::int64_t held = std::max(from, trace.firstBucket);
                const std::int64_t until = std::min(to, trace.firstBucket + trace.buckets - 1);
                if (held > until)
                    continue;
                for (std::size_t c = column(held), end = column(until); c <= end; ++c)
                    trace.cells[c * kSensors + s].addLevel(static_cast<int>(level));
            }
        }
    });
    joinedHeld_.clear();
    return trace;
}

// The masks' buckets as held ranges; the masks cleared.
void Decimator::releaseMasks() {
    tablesValid_ = false;
    if (maskBase_ == kNone)
        return;
    for (std::size_t s = 0; s < kSensors; ++s) {
        for (std::size_t level = 0; level < kLevels; ++level) {
            BitSet256& mask = heldMasks_[s][level];
            if (mask == BitSet256{})
                continue;
            mask.forEachRun([&](int first, int end) {
                held_[s][level].add(maskBase_ + first, maskBase_ + end - 1);
            });
            mask = BitSet256{};
        }
    }
    maskBase_ = kNone;
}

} // namespace light::plot
