// Decimation: the step lines of any number of samples reduced to what a chart
// of a given number of pixel columns shows, exactly.
//
// In one pixel column a sensor's line covers a set of levels: those it holds
// somewhere in the column's time, and the vertical strokes from one level to
// the next within it. As a set of half-levels (2p: the level p percent,
// 2p + 1: the stroke between p and p + 1) a column is exact however many steps
// fall into it: its minimum, its maximum and the levels at its edges are all
// in the set, and a stroke the line does not draw (where a held level ended
// and another began) is not. Two stretches of time merge by a union.
//
// While the log is walked, the span of time it shows is not yet known. The
// decimator cuts time into buckets of 2^k hundredths, at most
// kBucketsPerColumn per column over the moments seen so far, and when the
// moments outgrow them it doubles the buckets, merging neighbours. finish()
// gives every column a whole number of buckets: a moment's column is its
// bucket's, the column of its exact place or, for one moment in four or fewer,
// the next one. A decimator takes about a megabyte for 1200 columns, however
// long the log.
#pragma once

#include "log/reading.h"
#include "plot/bit_set.h"
#include "plot/day_kernel.h"
#include "plot/moment.h"
#include "plot/steps.h"
#include "plot/zero_pages.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace light::plot {

inline constexpr int kLevels = 101; // 0 to 100 percent
inline constexpr int kHalfLevels = 2 * kLevels - 1;

// A set of half-levels.
class HalfLevels : public BitSet256 {
public:
    // Adds the levels lo..hi percent and the strokes between them.
    void addRange(int lo, int hi) { addBits(2 * lo, 2 * hi); }
    void addLevel(int level) { addBits(2 * level, 2 * level); }

    // Calls f(lo, hi) for each unbroken part of the line: levels lo..hi
    // percent joined by strokes, from the lowest up.
    template <class F> void forEachPart(F f) const {
        // No bit past the last half-level is ever set.
        forEachRun([&f](int first, int end) { f(first / 2, (end - 1) / 2); });
    }
};

// What the chart shows: per column and sensor, the levels the line covers.
struct Trace {
    int columns = 0;
    std::array<bool, kSensors> hasSamples{};
    std::vector<HalfLevels> cells; // cells[column * kSensors + sensor]

    // The time axis, [axisStart, axisEnd): a whole number of buckets of
    // 2^shift hundredths, each drawn in one column, which columnOf() tells.
    Moment axisStart = 0, axisEnd = 0;
    int shift = 0;
    std::int64_t firstBucket = 0; // the bucket of axisStart
    std::int64_t buckets = 0;     // buckets on the axis

    const HalfLevels& at(int column, int sensor) const {
        return cells[static_cast<std::size_t>(column) * kSensors +
                     static_cast<std::size_t>(sensor)];
    }
    // The column a moment on the axis is drawn in.
    int columnOf(Moment m) const;
};

// The shortest time axis: every column needs a bucket of its own, and a
// bucket is a hundredth at the least.
inline constexpr Moment kShortestAxis = 2 * kMinute;

// A StepScan sink.
class Decimator {
public:
    static constexpr std::int64_t kBucketsPerColumn = 8;
    static constexpr int kMaxColumns = 10000;
    static_assert(kShortestAxis > kMaxColumns, "each column needs a bucket of its own");

    // With buckets of 2^shift hundredths at the least from the start: where
    // the chart is known to span at least as long as shiftSpanning() found
    // for, it draws the same, and a part of the log drawn on its own draws
    // at the chart's grain, not at a finer one that it coarsens on joining.
    explicit Decimator(int columns, int shift = 0);
    // The finest buckets in which a chart of columns from first to last fits,
    // as finish() lays them for those two moments.
    static int shiftSpanning(int columns, Moment first, Moment last);

    void level(int sensor, Moment at, int reading) {
        current_ = cover(at);
        add(sensor, reading, reading, reading);
    }
    void also(int sensor, int lowest, int highest, int last) { add(sensor, lowest, highest, last); }
    // The end of the bucket of the last level().
    Moment alikeUntil() const {
        const std::int64_t next = current_ + 1;
        return next > (std::numeric_limits<Moment>::max() >> shift_)
                   ? std::numeric_limits<Moment>::max()
                   : next << shift_;
    }
    // levels(), drawDay() and the members they call are in
    // plot/disordered_days.h and .cpp.
    //
    // The samples of one stretch of a day, in file order, as level() of each
    // after endAll(last) wherever one goes back in time from the one before
    // (last: the moment listed before the first; lowest and highest: the
    // steps' earliest and latest moments). For a day out of order, where
    // nearly every other sample goes back: the moments covered once, and
    // levels held for a few buckets gathered in a mask per level.
    void levels(const LevelStep* steps, std::size_t count, Moment last, Moment lowest,
                Moment highest);
    // levels() for the rest of a day out of order, every moment of it from
    // dayBase to the day's last hundredth, straight from source:
    //   void grid(Moment origin, int shift); // buckets of 2^shift (a minute
    //                                        // at least) from origin on
    //   void limit(std::size_t count);       // at most count steps from here
    //   bool over() const;                   // no step of the day is left
    //   // The next step (1), none before the limit (0), or one whose bucket
    //   // is not from lo to hi (2), which take() then takes or not.
    //   int next(DrawStep& step);
    //   void take(const DrawStep& step);
    //   void among(std::int64_t lo, std::int64_t hi); // the buckets next() takes
    //   Moment pending() const; // the moment of the step next() did not take
    //   Moment last() const;    // the moment of the last step taken
    //   // For the kernel (plot/day_kernel.h): its records, grid and bounds,
    //   // and where it stopped.
    //   void toKernel(DayKernel& kernel, Moment origin, int shift) const;
    //   void fromKernel(const DayKernel& kernel);
    // Draws to the day's end, or to a step it does not draw: where the lines'
    // first strokes are still kept apart for a join, or where the day does
    // not fit the masks; levels() draws those.
    template <class Source> void drawDay(Source& source, Moment dayBase);
    void end(int sensor, Moment at);
    // end() for every sensor, as the scan calls it where time goes back: the
    // bucket of at found once, and nothing done for the lines not held.
    void endAll(Moment at);

    // Takes in the lines of the part of the log that follows this one's,
    // drawn by a decimator of as many columns from the day header that part
    // begins with. A level still held at the end of this part ends at endAt
    // when breaks; else it holds on until its sensor's first level in the
    // next part, or until the first end() there, whichever comes first.
    void join(Decimator&& next, bool breaks, Moment endAt);

    // The picture of first to last (the earliest and the latest listed
    // sample), once every run has ended; last is taken as at least
    // kShortestAxis after first.
    Trace finish(Moment first, Moment last);

private:
    static constexpr std::int64_t kNone = INT64_MIN;

    // A sensor's line in the bucket it has reached: the half-levels it has
    // drawn there so far.
    struct Run {
        std::int64_t bucket = kNone; // kNone: no level held
        int lo = INT_MAX, hi = INT_MIN;
        int level = 0;
    };

    // The first stroke of a sensor's line, if it began before the first
    // end(): where a level held in the part of the log before joins it.
    struct Opening {
        bool begun = false, done = false; // done: flushed into its bucket
        std::int64_t bucket = 0;
        int lo = 0, hi = 0;
    };

    // Buckets a level is held all through, as ranges of bucket numbers.
    class HeldRanges {
    public:
        void add(std::int64_t first, std::int64_t last);
        void addAll(HeldRanges& other);
        void coarsen(int by);
        const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges() {
            compact();
            return ranges_;
        }

    private:
        void compact();
        void mergeSorted(std::size_t from); // those that touch made one
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges_;
        std::size_t compacted_ = 0;
    };

    void add(int sensor, int lowest, int highest, int last) {
        Run& run = runs_[static_cast<std::size_t>(sensor)];
        if (run.bucket != current_)
            reach(sensor, current_);
        run.lo = std::min(run.lo, 2 * static_cast<int>(percentOf(static_cast<unsigned>(lowest))));
        run.hi = std::max(run.hi, 2 * static_cast<int>(percentOf(static_cast<unsigned>(highest))));
        run.level = static_cast<int>(percentOf(static_cast<unsigned>(last)));
    }
    void reach(int sensor, std::int64_t bucket);
    void hold(int sensor, int level, std::int64_t from, std::int64_t to);
    // Whether the lines' first strokes are all drawn, so that a join has
    // nothing more to take from this part.
    bool settled() const {
        return ended_ && std::none_of(openings_.begin(), openings_.end(),
                                      [](const Opening& o) { return o.begun && !o.done; });
    }
    // How drawSteps() ended: whether the source had no step left, or gave
    // one that could not be taken in (misfit); whether it drew any.
    struct Drawn {
        bool ended = false, misfit = false, any = false;
    };
    // levels() for the steps from source, whose buckets are counted from
    // maskBase_ and lie inside the 256 buckets from there (holds there go
    // into heldMasks_), up to the bucket reach that no line ends past; those
    // that next() does not take are taken in where they can be, up to reach.
    // lastBucket: the bucket of the moment listed before the first; count:
    // at most as many steps as the source gives.
    template <class Source>
    Drawn drawSteps(Source& source, std::size_t count, std::int64_t lastBucket, std::int64_t reach);
    // For drawSteps(): whether the bucket maskBase_ + bucket is in cells_
    // and not past reach; it is then used.
    bool takeIn(std::int64_t bucket, std::int64_t reach) {
        const std::int64_t at = maskBase_ + bucket;
        if (bucket < 0 || bucket > reach || at < base_ || at >= base_ + capacity_)
            return false;
        usedFirst_ = std::min(usedFirst_, at);
        usedLast_ = std::max(usedLast_, at);
        return true;
    }
    // The masks placed for every bucket of the day from dayBase and of the
    // lines held into it; false where they cannot hold them. lo and hi:
    // drawSteps()'s, for the buckets already used.
    bool placeDayMasks(Moment dayBase, Moment last, std::int64_t& lo, std::int64_t& hi);
    // drawSteps()'s strokes and lines left to draw, from strokes_ and undrawn_.
    void drawLists(std::size_t strokeCount, std::size_t undrawnCount);
    // drawSteps() for the plain groups of sixteen samples from source, with
    // the vector instructions (plot/day_kernel.h); false when it drew none.
    template <class Source> bool drawPlain(Source& source, std::int64_t lastBucket);
    // The kernel's setting out from runs_, and runs_ and the drawing from
    // where it stopped.
    void openKernel(DayKernel& kernel, std::int64_t lastBucket, std::int64_t lo, std::int64_t hi);
    void closeKernel(DayKernel& kernel);
    // The rows of lineUpTo_ and strokeUpTo_ of a mask and of a cell (bucket
    // * kSensors + sensor, from maskBase_) as they are now.
    void lookAtMask(std::size_t sensor, std::size_t level);
    void lookAtCell(std::size_t cell);
    // The steps drawDay() draws at once, and the lists hold.
    static constexpr std::size_t kDayBatch = 16384;
    static constexpr std::size_t kKernelGroup = 16; // the kernel's steps at once
    // The masks into held_, before the buckets are numbered anew or held_
    // is read.
    void releaseMasks();
    // Inline for the bucket already in cells_, as nearly every moment's is.
    std::int64_t cover(Moment at) {
        const std::int64_t bucket = at >> shift_;
        if (empty() || bucket < base_ || bucket >= base_ + capacity_)
            return coverOutside(at);
        usedFirst_ = std::min(usedFirst_, bucket);
        usedLast_ = std::max(usedLast_, bucket);
        return bucket;
    }
    std::int64_t coverOutside(Moment at);
    void coarsen(int by);
    void moveTo(std::int64_t base);
    void flush(int sensor);
    bool empty() const { return usedFirst_ > usedLast_; }
    HalfLevels& cell(std::int64_t bucket, int sensor) {
        return cells_[static_cast<std::size_t>(bucket - base_) * kSensors +
                      static_cast<std::size_t>(sensor)];
    }

    int columns_;
    std::int64_t capacity_; // buckets kept in cells_
    int shift_ = 0;
    std::int64_t base_ = 0;                      // the bucket of cells_[0]
    std::int64_t usedFirst_ = 0, usedLast_ = -1; // buckets that hold anything
    std::int64_t current_ = kNone;               // the bucket of the last level()
    std::vector<HalfLevels, ZeroPages<HalfLevels>> cells_;
    std::array<Run, kSensors> runs_;
    std::array<Opening, kSensors> openings_;
    unsigned heldMask_ = 0; // bit s: sensor s holds a level (runs_[s].bucket != kNone)
    bool ended_ = false;    // end() was called
    Moment firstEnd_ = 0;
    using Held = std::array<std::array<HeldRanges, kLevels>, kSensors>;
    Held held_;
    // The held ranges of the parts joined to this one, merged into held_ at
    // the finish, a sensor on each thread: merged at each join, they took
    // two thirds of the joins' time.
    std::vector<Held> joinedHeld_;
    std::array<bool, kSensors> hasSamples_{};
    // Buckets maskBase_ to maskBase_ + 255 held at a level, gathered by
    // levels() over the batches of a day; none when maskBase_ is kNone.
    std::int64_t maskBase_ = kNone;
    std::array<std::array<BitSet256, kLevels>, kSensors> heldMasks_{};
    // levelsCovered()'s lists, kept for its next call: where the runs of
    // steps in time order end, the strokes between levels it draws in a cell
    // (cell: bucket * kSensors + sensor, the bucket counted from maskBase_),
    // and the lines it draws in the masks, buckets from through to.
    struct Stroke {
        std::uint32_t cell;
        std::uint8_t lo, hi;
    };
    using Undrawn = UndrawnLine;
    std::vector<std::int64_t> runEnds_;
    std::vector<Stroke> strokes_;
    std::vector<Undrawn> undrawn_;
    // drawPlain()'s strokes as the kernel packs them, and what the masks and
    // the cells in them held when last looked at (plot/day_kernel.h), while
    // tablesValid_.
    std::vector<std::uint32_t> packedStrokes_;
    std::vector<std::uint8_t> lineUpTo_;
    std::vector<std::int8_t> strokeUpTo_;
    bool tablesValid_ = false;
};

} // namespace light::plot
