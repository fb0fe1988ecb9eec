/*
 * Draws steps that may go back in time into a Decimator's cells and level masks, by a scalar loop
 * or through a DayKernel. levels() feeds a list of steps to drawSteps(), while placeDayMasks()
 * sets the masks for drawDay(). Both ways gather the lines still to draw as a list, which
 * drawLists() marks in the masks. openKernel() and closeKernel() stand on either side of one
 * kernel run: the first hands over the lines held in runs_, the second takes them back and renews
 * the table rows that changed.
 */
#include "plot/disordered_days.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <limits>

namespace light::plot {

// The steps' moments must lie within lowest and highest: once settled, both are covered up front
// and no step is checked again.
void Decimator::levels(const LevelStep* steps, std::size_t count, Moment last, Moment lowest,
                       Moment highest) {
    if (count == 0)
        return;
    if (!settled()) {
        // Before the first end, the lines' first strokes are still kept
        // apart for a join: the general way.
        for (std::size_t i = 0; i < count; ++i) {
            // Only a step strictly before the last one ends the lines; an equal moment goes on in
            // the same run.
            if (steps[i].at < last)
                endAll(last);
            level(steps[i].sensor, steps[i].at, steps[i].reading);
            last = steps[i].at;
        }
        return;
    }
    // Every moment of the steps in cells_ from here on: the buckets stay as
    // they are until the last step.
    cover(lowest);
    // Covering can move the cells or make them coarser, so both ends come before shift_ and the
    // held buckets are read.
    cover(highest);
    // The masks from the lowest bucket a level is held from now or a step's
    // is in, with room on both sides for the rest of the day, where the
    // steps' buckets fit in them; kept from the batch before where they
    // still fit.
    const std::int64_t low = lowest >> shift_, high = highest >> shift_;
    std::int64_t from = low;
    for (unsigned mask = heldMask_; mask != 0; mask &= mask - 1)
        from = std::min(from, runs_[static_cast<std::size_t>(std::countr_zero(mask))].bucket);
    if (maskBase_ != kNone && (from < maskBase_ || high - maskBase_ >= BitSet256::kBits))
        releaseMasks();
    // The spare buckets are split between both sides: from 1000 to 1055 leaves 200 of 256, so the
    // masks begin at 900. If the span is too wide they begin at the steps' lowest bucket, and a
    // line held from before it gets a negative bucket, which drawLists() handles.
    if (maskBase_ == kNone)
        maskBase_ = high - from < BitSet256::kBits
                        ? from - (BitSet256::kBits - 1 - (high - from)) / 2
                        : low;
    // Every step is in cells_ now.
    class Steps {
    public:
        Steps(const LevelStep* steps, std::size_t count, Moment last, Moment origin, int shift)
            : at_(steps), end_(steps + count), last_(last), origin_(origin), shift_(shift) {}
        int next(DrawStep& step) {
            if (at_ == end_)
                return 0;
            step = {(at_->at - origin_) >> shift_, at_->at < last_ ? 1u : 0u, at_->reading,
                    at_->sensor};
            last_ = at_->at;
            ++at_;
            return 1;
        }
        // Called only for a step that next() reports as outside the cells, which this source never
        // does.
        void take(const DrawStep&) {}

    private:
        const LevelStep* at_;
        const LevelStep* end_;
        Moment last_;
        Moment origin_;
        int shift_;
    };
    // A whole number of buckets, so shifting the difference gives buckets from maskBase_: with
    // shift 4 and base 10, moment 200 is (200 - 160) >> 4 = 2.
    const Moment origin = maskBase_ * (Moment{1} << shift_);
    Steps source(steps, count, last, origin, shift_);
    drawSteps(source, count, (last - origin) >> shift_,
              (std::max(last, highest) >> shift_) - maskBase_);
}

// Returns false, with the masks left as they were, when the day and the lines held into it span
// more buckets than a mask has. Otherwise lo and hi become the used buckets within the masks,
// counted from maskBase_.
bool Decimator::placeDayMasks(Moment dayBase, Moment last, std::int64_t& lo, std::int64_t& hi) {
    const std::int64_t high = (dayBase + kDay - 1) >> shift_;
    std::int64_t from = std::min(dayBase, last) >> shift_;
    for (unsigned mask = heldMask_; mask != 0; mask &= mask - 1)
        from = std::min(from, runs_[static_cast<std::size_t>(std::countr_zero(mask))].bucket);
    if (high - from >= BitSet256::kBits)
        return false;
    if (maskBase_ != kNone && (from < maskBase_ || high - maskBase_ >= BitSet256::kBits))
        releaseMasks();
    if (maskBase_ == kNone)
        maskBase_ = from;
    // The last listed moment's bucket is used, and in the masks.
    lo = std::max(usedFirst_, maskBase_) - maskBase_;
    hi = std::min(usedLast_, maskBase_ + BitSet256::kBits - 1) - maskBase_;
    return true;
}

void Decimator::drawLists(std::size_t strokeCount, std::size_t undrawnCount) {
    const Stroke* const strokes = strokes_.data();
    const Undrawn* const undrawn = undrawn_.data();
    const std::int64_t maskBase = maskBase_;
    // The masks may begin before the cells do: their first bucket is no
    // step's.
    const std::int64_t cellOfMaskBase = (maskBase - base_) * kSensors;
    // A cell counts in half levels, so a stroke from 40 to 43 fills 80 to 86.
    for (std::size_t i = 0; i < strokeCount; ++i)
        cells_[static_cast<std::size_t>(cellOfMaskBase + strokes[i].cell)].addBits(
            2 * strokes[i].lo, 2 * strokes[i].hi);
    for (std::size_t i = 0; i < undrawnCount; ++i) {
        const Undrawn& line = undrawn[i];
        const int s = line.sensor, level = line.level;
        if (line.from < 0 || line.to >= BitSet256::kBits) [[unlikely]] {
            // Outside the masks: a level held in from before them, or a
            // stretch of buckets wider than they are.
            cell(maskBase + line.from, s).addLevel(level);
            hold(s, level, maskBase + line.from, maskBase + line.to);
            cell(maskBase + line.to, s).addLevel(level);
        } else {
            heldMasks_[static_cast<std::size_t>(s)][static_cast<std::size_t>(level)].addBitsBefore(
                line.from, line.to + 1);
        }
    }
}

// Each marked bucket's byte gets the end of its run, one past the last: buckets 10 to 19 hold 20,
// unmarked ones 0. An end of 256 is kept as 255, as it would wrap to 0 and read as unmarked.
void Decimator::lookAtMask(std::size_t sensor, std::size_t level) {
    std::uint8_t* const row = &lineUpTo_[(sensor * 128 + level) * BitSet256::kBits];
    std::fill(row, row + BitSet256::kBits, std::uint8_t{0});
    heldMasks_[sensor][level].forEachRun([row](int first, int end) {
        std::fill(row + first, row + end, static_cast<std::uint8_t>(std::min(end, 255)));
    });
}

// The same for a cell's levels, but with the last level itself: a part from 40 to 43 puts 43 in
// those four entries, and -1 means unmarked.
void Decimator::lookAtCell(std::size_t at) {
    std::int8_t* const row = &strokeUpTo_[at * 128];
    std::fill(row, row + 128, std::int8_t{-1});
    cells_[static_cast<std::size_t>((maskBase_ - base_) * kSensors) + at].forEachPart(
        [row](int lo, int hi) { std::fill(row + lo, row + hi + 1, static_cast<std::int8_t>(hi)); });
}

void Decimator::openKernel(DayKernel& kernel, std::int64_t lastBucket, std::int64_t lo,
                           std::int64_t hi) {
    packedStrokes_.resize(kDayBatch + kKernelGroup);
    undrawn_.resize(kDayBatch + kSensors);
    // Built in full only when not valid; after that closeKernel() renews just the rows it changed.
    if (!tablesValid_) {
        lineUpTo_.resize(kLineUpToSize);
        strokeUpTo_.assign(kStrokeUpToSize, std::int8_t{-1});
        for (std::size_t s = 0; s < kSensors; ++s) {
            for (std::size_t level = 0; level < 128; ++level) {
                if (level < kLevels && !(heldMasks_[s][level] == BitSet256{}))
                    lookAtMask(s, level);
                else
                    std::fill_n(&lineUpTo_[(s * 128 + level) * BitSet256::kBits], BitSet256::kBits,
                                std::uint8_t{0});
            }
        }
        for (std::int64_t b = lo; b <= hi; ++b) {
            for (std::size_t s = 0; s < kSensors; ++s)
                lookAtCell(static_cast<std::size_t>(b) * kSensors + s);
        }
        tablesValid_ = true;
    }
    kernel.lineUpTo = lineUpTo_.data();
    kernel.strokeUpTo = strokeUpTo_.data();
    kernel.maxSteps = static_cast<std::int32_t>(kDayBatch);
    kernel.lastBucket = static_cast<std::int32_t>(lastBucket);
    kernel.strokes = packedStrokes_.data();
    kernel.undrawn = undrawn_.data();
    KernelLines& lines = kernel.lines;
    for (std::size_t s = 0; s < 16; ++s) {
        lines.run[s] = -1, lines.level[s] = lines.bucket[s] = lines.end[s] = 0;
        lines.upTo[s] = std::numeric_limits<std::int32_t>::max(); // no line: none to draw
    }
    for (std::size_t s = 0; s < kSensors; ++s) {
        const Run& held = runs_[s];
        if (held.bucket == kNone)
            continue;
        // closeKernel() overwrites the run's lo and hi, so what they gathered goes into the cell
        // first.
        cell(held.bucket, static_cast<int>(s)).addBits(held.lo, held.hi);
        lines.run[s] = 0, lines.level[s] = held.level;
        lines.bucket[s] = static_cast<std::int32_t>(held.bucket - maskBase_);
        lines.upTo[s] = -1; // drawn where it ends
    }
}

void Decimator::closeKernel(DayKernel& kernel) {
    const KernelLines& lines = kernel.lines;
    heldMask_ = 0;
    for (std::size_t s = 0; s < kSensors; ++s) {
        if (lines.run[s] < 0)
            continue;
        hasSamples_[s] = true;
        Run& held = runs_[s];
        // No step back came since this line's last step, so it is still held and goes back to
        // runs_.
        if (lines.run[s] == kernel.run) {
            held.bucket = lines.bucket[s] + maskBase_;
            held.level = lines.level[s];
            held.lo = held.hi = 2 * held.level;
            heldMask_ |= 1u << s;
            continue;
        }
        // Listed only if it ended past what is drawn already; openKernel() left room for one such
        // line per sensor.
        if (const std::int32_t end = lines.end[s]; end > lines.upTo[s])
            kernel.undrawn[kernel.undrawnCount++] =
                Undrawn{lines.bucket[s], end, static_cast<std::uint8_t>(s),
                        static_cast<std::uint8_t>(lines.level[s])};
        held.bucket = kNone;
        held.lo = INT_MAX, held.hi = INT_MIN;
    }
    current_ = kernel.lastBucket + maskBase_;
    // Drawn, and the rows of what changed looked at again.
    const std::int64_t cellOfMaskBase = (maskBase_ - base_) * kSensors;
    // A stroke packs its cell in the low 16 bits, then the lower and the higher level: 0x2B280005
    // is cell 5, levels 40 to 43.
    for (std::size_t i = 0; i < kernel.strokeCount; ++i) {
        const std::uint32_t stroke = kernel.strokes[i];
        HalfLevels& cell = cells_[static_cast<std::size_t>(cellOfMaskBase + (stroke & 0xffff))];
        const HalfLevels before = cell;
        cell.addBits(2 * static_cast<int>(stroke >> 16 & 0xff), 2 * static_cast<int>(stroke >> 24));
        if (!(cell == before))
            lookAtCell(stroke & 0xffff);
    }
    // No strokes are passed, as the loop above drew them. The masks must be marked before their
    // rows are looked at below.
    drawLists(0, kernel.undrawnCount);
    std::array<std::uint64_t, kSensors * 128 / 64> seen{}; // each mask looked at once
    for (std::size_t i = 0; i < kernel.undrawnCount; ++i) {
        const std::size_t row =
            std::size_t{kernel.undrawn[i].sensor} * 128 + kernel.undrawn[i].level;
        if ((seen[row / 64] >> (row % 64) & 1) == 0) {
            seen[row / 64] |= std::uint64_t{1} << (row % 64);
            lookAtMask(kernel.undrawn[i].sensor, kernel.undrawn[i].level);
        }
    }
}

} // namespace light::plot
