// The decimator's members that draw a day out of order: the templates of
// drawDay(), the kernel's setting out (drawPlain()) and the scalar loop
// (drawSteps()). Included where a StepScan of a decimator is made, and by
// plot/disordered_days.cpp, whose members they call.
#pragma once

#include "plot/day_kernel.h"
#include "plot/decimation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <limits>

namespace light::plot {

namespace decimation_detail {

// The percentage of a reading, as percentOf() gives it, in a multiplication
// and a shift: the loop that draws a day out of order had five steps for the
// division, and a table of them took a sixth of the first cache.
constexpr unsigned fastPercent(std::uint32_t reading) {
    return static_cast<unsigned>((std::uint64_t{reading} * 6553701u) >> 32);
}
static_assert([] {
    for (std::uint32_t reading = 0; reading <= 65535; ++reading) {
        if (fastPercent(reading) != percentOf(reading))
            return false;
    }
    return true;
}());

} // namespace decimation_detail

template <class Source> void Decimator::drawDay(Source& source, Moment dayBase) {
    const Moment dayLast = dayBase + kDay - 1;
    bool drew = false, misfitBefore = false;
    while (!source.over()) {
        std::int64_t lo = 0, hi = 0;
        if (!settled() || !placeDayMasks(dayBase, source.last(), lo, hi))
            return;
        const Moment origin = maskBase_ * (Moment{1} << shift_);
        source.grid(origin, shift_);
        source.among(lo, hi);
        const std::int64_t lastBucket = (source.last() - origin) >> shift_;
        const std::int64_t reach = (dayLast >> shift_) - maskBase_;
        const bool vectors = dayKernelAvailable() && shift_ < 32;
        if (vectors && drew) {
            source.limit(kDayBatch);
            if (drawPlain(source, lastBucket)) {
                misfitBefore = false;
                continue;
            }
        }
        // The first steps of a day find most of its minutes marked: a few
        // before the marks are set again. With the vector instructions, the
        // few that are not plain.
        source.limit(!drew ? kDayBatch / 16 : vectors ? kKernelGroup * 2 : kDayBatch);
        const Drawn drawn = drawSteps(source, kDayBatch, lastBucket, reach);
        drew = drew || drawn.any;
        if (drawn.misfit) {
            // Once the cells hold it, the step is taken: a second time with
            // none drawn would be a fault, and levels() takes it.
            if (source.pending() < dayBase || source.pending() > dayLast ||
                (!drawn.any && misfitBefore)) [[unlikely]]
                return;
            cover(source.pending()); // the cells moved or made coarser to hold it
        }
        misfitBefore = drawn.misfit;
    }
}

template <class Source> bool Decimator::drawPlain(Source& source, std::int64_t lastBucket) {
    DayKernel kernel{};
    source.toKernel(kernel, maskBase_ * (Moment{1} << shift_), shift_);
    openKernel(kernel, lastBucket, kernel.lo, kernel.hi);
    if (drawGroups(kernel) == 0)
        return false; // every line as it was
    source.fromKernel(kernel);
    closeKernel(kernel);
    return true;
}

// Each line is kept as where it was last drawn: its bucket, its level and
// the run of steps in time order it is in. A step back ends every line there,
// so a line is still held at a step when no step back came since; else it
// ended in the bucket of the moment before the first that came. A level held
// over buckets and one a cell shows in them come to the same picture, so
// every step draws the line before it of its sensor, from its own bucket to
// where it went on or ended, as one run of buckets in that level's mask; a
// line that went on to another level draws the stroke there too.
//
// No line ends past reach. A line whose level's mask already holds every
// bucket from its own up to that one adds nothing: in a day of random order,
// nearly every line. The strokes are listed as the steps are read with no
// branch on whether there is one (as good as random here), the few lines
// left to draw behind one; both are drawn after.
template <class Source>
Decimator::Drawn Decimator::drawSteps(Source& sourceIn, std::size_t count, std::int64_t lastBucket,
                                      std::int64_t reach) {
    // A copy, which the stores of the lists cannot change.
    Source source = sourceIn;
    const std::int64_t maskBase = maskBase_;
    const bool reachInMasks = reach >= 0 && reach < BitSet256::kBits;
    // drawnFrom[s][level]: that mask holds every bucket from there to reach.
    std::array<std::array<std::int32_t, kLevels>, kSensors> drawnFrom;
    for (std::size_t s = 0; s < kSensors; ++s) {
        for (std::size_t level = 0; level < kLevels; ++level)
            drawnFrom[s][level] = reachInMasks
                                      ? heldMasks_[s][level].setDownTo(static_cast<int>(reach))
                                      : std::numeric_limits<std::int32_t>::max();
    }

    // runEnds_[k]: the bucket where the lines drawn after k steps back ended,
    // once the k + 1st came. Each line: its bucket, the end of its run of
    // steps, and its level with whether it is drawn already (bit 8); each a
    // field of its own, as a load of fields stored apart waits for the stores.
    runEnds_.resize(count + 1);
    std::int64_t* run = runEnds_.data();
    const std::int64_t noRun = 0; // the run of a line that is not there
    std::int64_t lineBucket[kSensors];
    const std::int64_t* lineRun[kSensors];
    unsigned lineLevel[kSensors];
    for (std::size_t s = 0; s < kSensors; ++s) {
        const Run& held = runs_[s];
        if (held.bucket == kNone) {
            lineBucket[s] = 0, lineRun[s] = &noRun, lineLevel[s] = 1u << 8;
            continue;
        }
        cell(held.bucket, static_cast<int>(s)).addBits(held.lo, held.hi);
        lineBucket[s] = held.bucket - maskBase, lineRun[s] = run;
        lineLevel[s] = static_cast<unsigned>(held.level);
    }
    strokes_.resize(count);
    undrawn_.resize(count + kSensors);
    Stroke* const strokes = strokes_.data();
    Undrawn* const undrawn = undrawn_.data();
    Stroke* stroke = strokes; // the next stroke's place
    std::size_t undrawnCount = 0;
    *run = lastBucket;
    Drawn drawn;
    DrawStep step;
    // The next step into step, taken in where it can be; false at the end.
    const auto fetch = [&] {
        if (const int got = source.next(step); got != 1) [[unlikely]] {
            if (got == 0)
                return drawn.ended = true, false;
            if (!takeIn(step.bucket, reach))
                return drawn.misfit = true, false;
            source.take(step);
        }
        return true;
    };
    drawn.any = fetch();
    if (drawn.any) {
        do {
            // The bucket of each run's last step is in its slot.
            const std::int64_t bucket = step.bucket;
            run += step.back;
            *run = bucket;
            const unsigned level = decimation_detail::fastPercent(step.reading);
            const std::size_t s = step.sensor;
            const std::int64_t from = lineBucket[s];
            const std::int64_t* const ran = lineRun[s];
            const unsigned before = lineLevel[s];
            lineBucket[s] = bucket;
            lineRun[s] = run;
            lineLevel[s] = level | (bucket >= drawnFrom[s][level] ? 1u : 0u) << 8;
            // Arithmetic, not branches: whether a line is held on is as good
            // as random here, and so is which level is the lower.
            const unsigned held = static_cast<unsigned>(ran == run);
            const unsigned beforeLevel = before & 0xff;
            const unsigned lower = level < beforeLevel ? level : beforeLevel;
            const unsigned higher = level ^ beforeLevel ^ lower;
            *stroke = Stroke{static_cast<std::uint32_t>(bucket) * kSensors +
                                 static_cast<std::uint32_t>(s),
                             static_cast<std::uint8_t>(lower), static_cast<std::uint8_t>(higher)};
            stroke += held & static_cast<unsigned>(level != beforeLevel);
            if ((before >> 8) == 0) [[unlikely]]
                undrawn[undrawnCount++] =
                    Undrawn{static_cast<std::int32_t>(from),
                            static_cast<std::int32_t>(held ? bucket : *ran),
                            static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(beforeLevel)};
        } while (fetch());
    }
    sourceIn = source;
    if (!drawn.any)
        return drawn; // every line as it was
    heldMask_ = 0;
    for (std::size_t s = 0; s < kSensors; ++s) {
        if (lineRun[s] == &noRun)
            continue;
        hasSamples_[s] = true;
        Run& held = runs_[s];
        if (lineRun[s] == run) {
            // Held on: its level in its bucket comes with the run's.
            held.bucket = lineBucket[s] + maskBase;
            held.level = static_cast<int>(lineLevel[s] & 0xff);
            held.lo = held.hi = 2 * held.level;
            heldMask_ |= 1u << s;
            continue;
        }
        if ((lineLevel[s] >> 8) == 0)
            undrawn[undrawnCount++] = Undrawn{
                static_cast<std::int32_t>(lineBucket[s]), static_cast<std::int32_t>(*lineRun[s]),
                static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(lineLevel[s] & 0xff)};
        held.bucket = kNone;
        held.lo = INT_MAX, held.hi = INT_MIN;
    }
    current_ = *run + maskBase;
    drawLists(static_cast<std::size_t>(stroke - strokes), undrawnCount);
    return drawn;
}

} // namespace light::plot
