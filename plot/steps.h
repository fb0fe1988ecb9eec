// From the log to step lines: which level each sensor holds when.
//
// The log is change-only, so a sensor's level holds from one of its samples
// to its next one. StepScan reads the samples the search lists for a window
// (the same date and time tests, sample by sample, walking the file from its
// first byte as the walker does) and tells a sink where each sensor's level
// starts and where it ends, in readings (0..65535):
//   void level(int sensor, Moment at, int reading); // from at on, this reading
//   void end(int sensor, Moment at);                // held until at, then none
//                                                   // (nothing when none is held)
// A reading that a later one replaces is held until that one's moment. A
// sensor is 0..3, the sample's channel; samples of other channels are not
// drawn.
//
// Most samples need no moment of their own. A sink that draws at a coarser
// grain than a hundredth tells, after each level(), up to when the moments
// are alike to it:
//   Moment alikeUntil() const; // moments from the last level()'s up to this
//                              // one (not included) are alike
// and gets the readings of each sensor at such moments folded together:
//   void also(int sensor, int lowest, int highest, int last);
// The samples of a day are so told apart by their packed time alone, with
// the state every sample needs in registers (a 1 GiB log: 0.35 s, against
// 0.9 s through the walker's visitor, which decodes each sample's fields).
//
// A day found out of order (a clock set back and forth, a log merged from
// two) goes back in time at nearly every other sample, and so ends every
// line there. A sink that has
//   void levels(const LevelStep* steps, std::size_t count, Moment last,
//               Moment lowest, Moment highest);
// gets the rest of such a day in batches: as level() of each step, after
// end() of every sensor wherever a step goes back from the one before (last:
// the moment listed before the batch; lowest, highest: its steps' earliest
// and latest).
//
// A level is held only while the log shows it:
// - within one period of the time window: at the period's end it ends;
// - not across a start of the program. The recorder begins at every start
//   with an average of 0 and a day header, so the first sample of a sensor after a
//   header whose average is 0 marks a start (one a header); every level held
//   before it ends at the last listed sample before that start;
// - not backwards in time: where the clock went back, every level ends at
//   the last listed sample before the jump.
// What is still held where the log ends ends at lastListed(): the caller,
// which may read a log in parts, tells the sink. A start before the window's
// first moment, when the scan is told it, ends nothing on the chart: the
// levels held into the window (plot/chart_span.h) come after it.
#pragma once

#include "log/index_plan.h"
#include "log/record.h"
#include "log/walker.h"
#include "log/window.h"
#include "plot/day_kernel.h"
#include "plot/moment.h"
#include "plot/time_window.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace light::plot {

inline constexpr int kSensors = 4;

// A listed sample as the sink's levels() takes it.
struct LevelStep {
    Moment at;
    std::uint16_t reading;
    std::uint8_t sensor; // 0..kSensors - 1
};

// A listed sample as a sink's drawDay() takes it: its bucket, counted from the
// first of the grid it gave, whether it goes back in time from the one
// before, its reading and sensor.
struct DrawStep {
    std::int64_t bucket;
    unsigned back, reading, sensor;
};

template <class Sink> class StepScan {
public:
    // The window's times are real times, as havakko-log reads them. Starts
    // of the program before startsCount are not starts to the chart.
    StepScan(const SearchWindow& window, Sink& sink,
             Moment startsCount = std::numeric_limits<Moment>::min())
        : filter_(window), periods_(window), sink_(sink), startsCount_(startsCount) {}

    // Reads the bytes [from, to) of the file open on fd, or up to its end
    // when it is shorter, as the walker does (log/walker.h: walkBlocks); from
    // is where a record starts. The offsets returned are offsets in the file.
    WalkResult scanRange(int fd, std::uint64_t from = 0,
                         std::uint64_t to = std::numeric_limits<std::uint64_t>::max());

    // Goes on at a range of the log's index (log/index_plan.h): where it
    // starts at an hour mark or the checkpoint, with the date there and the
    // sensors fresh since the last header, and with a start of the program
    // that lay in the bytes passed over before it.
    void enter(const PlanRange& range) {
        // Before anything is listed, a start passed over is taken as one
        // before the window's first moment.
        if (range.startSkipped && (any_ || startsCount_ == std::numeric_limits<Moment>::min())) {
            startSeen_ = true;
            hot_.alikeBefore = hot_.lastKey;
        }
        if (range.start == PlanRange::Start::header)
            return;
        if (range.dated) {
            day(range.date);
            hot_.firstAfterHeader = range.fresh;
        } else {
            hot_.dayInside = false;
            hot_.firstAfterHeader = 0;
        }
    }

    // Tells the sink every reading read so far; levels stay held.
    void flush() { tellFolded(); }

    bool any() const { return any_; } // a sample was listed
    Moment earliest() const { return earliest_; }
    Moment latest() const { return any_ ? std::max(latest_, lastMoment()) : latest_; }

    // How this scan meets the one before it, when a log is read in parts
    // that each begin at a day header:
    Moment firstListed() const { return first_; }               // the first listed sample
    bool startBeforeFirst() const { return startBeforeFirst_; } // a start came before it
    Moment lastListed() const { return lastMoment(); }
    Moment periodEnd() const { return continuousUntil_; } // of the last listed sample
    bool startPending() const { return startSeen_; }      // a start after the last listed sample
    // A sample of a day after the window's last date was read: the log goes
    // on past the window.
    bool goesOnPastWindow() const { return seenAfter_; }

private:
    // The readings of each sensor at moments alike to the last level(), not
    // yet told to the sink; none when lowest > highest. Kept as three arrays,
    // which the scan updated a fifth faster than an array of triples.
    struct Folded {
        int lowest[kSensors], highest[kSensors], last[kSensors];
        Folded() { clear(); }
        void clear() {
            std::fill(lowest, lowest + kSensors, INT32_MAX);
            std::fill(highest, highest + kSensors, INT32_MIN);
            std::fill(last, last + kSensors, 0);
        }
    };

    // What the scan of every sample reads and writes; copied into locals for
    // a block of records, so that it stays in registers.
    struct Hot {
        std::uint32_t lastKey = 0;     // the last listed sample's packed time with hundredths
        std::uint32_t alikeBefore = 0; // listed times from lastKey up to this one are alike;
                                       // none when it is lastKey
        unsigned firstAfterHeader = 0; // sensors with no sample since the last header
        bool dayInside = false;        // no header yet: undated samples are never listed
    };

    static std::uint16_t word(const std::uint8_t* p) {
        return static_cast<std::uint16_t>(p[0] | p[1] << 8);
    }
    // hour << 24 | minute << 16 | second << 8 | hundredths from the log's
    // bytes minute, hour, hundredths, second: turned by two bytes.
    static std::uint32_t timeKey(const std::uint8_t* p) {
        if constexpr (std::endian::native == std::endian::little) {
            std::uint32_t bytes;
            std::memcpy(&bytes, p, 4);
            return std::rotl(bytes, 16);
        } else {
            return std::uint32_t{p[1]} << 24 | std::uint32_t{p[0]} << 16 |
                   std::uint32_t{p[3]} << 8 | p[2];
        }
    }

    // Reads the records in data[0, size); returns the length of the complete
    // records, that is where an incomplete last record starts, or size.
    std::size_t scanBytes(const std::uint8_t* data, std::size_t size);
    // The records from p of a day out of order, up to the next header or the
    // last whole sample before end, in batches to the sink's levels();
    // returns where it stopped.
    const std::uint8_t* scanDisordered(const std::uint8_t* p, const std::uint8_t* end);
    // One batch of them to the sink's levels(); last and lastKey: the last
    // listed sample's moment and packed time, from before the batch to after.
    const std::uint8_t* scanBatch(const std::uint8_t* p, const std::uint8_t* end, Moment& last,
                                  std::uint32_t& lastKey);

    // The bucket of every minute of a day (bits 0-7, counted from the grid's
    // first), the packed second and hundredths where the next bucket begins
    // within it (bits 16-31; none: 0xffff), for buckets of a minute or longer
    // and a day of at most 255 of them: index hour << 8 | minute. Bit 15,
    // closer, marks the minutes a sample of which needs more than its bucket:
    // one of a bucket not yet used, or of the earliest or the latest minute
    // read so far or past them.
    struct MinuteBuckets {
        static constexpr std::uint32_t kCloser = 0x8000;
        std::vector<std::uint32_t> entries;
        Moment dayBase = 0, origin = 0;
        int shift = -1;
        // What the marks were set for: the buckets used, and the minutes of
        // the day (hour * 60 + minute) of the earliest and the latest sample.
        std::int64_t lo = 0, hi = -1;
        int earliest = -1, latest = -1;
        void place(Moment day, Moment from, int by);
        void mark(std::int64_t usedLo, std::int64_t usedHi, int earliestMinute, int latestMinute);
    };

    // The listed samples of a day out of order from p on, up to the next
    // header or the last whole sample before end, as a sink's drawDay()
    // takes them (plot/decimation.h), for a window of the whole day. Their
    // packed times are kept as a clock shows them (23:75 is 23:59:59.99),
    // so that packed order is time order.
    class DaySamples {
    public:
        DaySamples(const std::uint8_t* p, const std::uint8_t* end, const WindowFilter& filter,
                   Moment dayBase, std::uint32_t lastKey, MinuteBuckets& minutes)
            : p_(p), stop_(p), end_(end), filter_(filter), dayBase_(dayBase),
              lastKey_(shown(lastKey)), minutes_(&minutes) {}

        void grid(Moment origin, int shift) {
            minutes_->place(dayBase_, origin, shift);
            table_ = minutes_->entries.data();
        }
        void limit(std::size_t count) {
            stop_ = p_ + std::min<std::size_t>(count,
                                               static_cast<std::size_t>(end_ - p_) / kSampleSize) *
                             kSampleSize;
        }
        void among(std::int64_t lo, std::int64_t hi) {
            lo_ = lo, hi_ = hi;
            mark();
        }
        bool over() const {
            return dayOver_ || end_ - p_ < static_cast<std::ptrdiff_t>(kSampleSize);
        }

        int next(DrawStep& step) {
            for (; p_ != stop_; p_ += kSampleSize) {
                const std::uint8_t tag = *p_;
                if (tag >= kSensors) [[unlikely]] {
                    if (tag == kDayTag) {
                        dayOver_ = true;
                        return 0;
                    }
                    continue;
                }
                std::uint32_t key = timeKey(p_ + 1);
                // Each field over what a clock shows sets its top bit.
                if (((key | (key + kPastClock)) & kFieldTops) != 0) [[unlikely]] {
                    if (!filter_.timeInside(key >> 8))
                        continue;
                    key = shown(key);
                }
                const std::uint32_t minute = table_[key >> 16];
                step.bucket = (minute & 0xff) + ((key & 0xffff) >= minute >> 16 ? 1 : 0);
                step.back = key < lastKey_ ? 1u : 0u;
                step.reading = word(p_ + 7);
                step.sensor = tag;
                if ((minute & MinuteBuckets::kCloser) != 0) [[unlikely]] {
                    if (step.bucket < lo_ || step.bucket > hi_) {
                        pending_ = key;
                        return 2;
                    }
                    note(key);
                }
                lastKey_ = key;
                p_ += kSampleSize;
                return 1;
            }
            return 0;
        }
        void take(const DrawStep& step) {
            lo_ = std::min(lo_, step.bucket), hi_ = std::max(hi_, step.bucket);
            note(pending_);
            lastKey_ = pending_;
            p_ += kSampleSize;
        }
        // For the kernel (plot/day_kernel.h), the buckets counted from
        // origin: the records from here on, and where it stopped.
        void toKernel(DayKernel& kernel, Moment origin, int shift) const {
            const Moment offset = dayBase_ - origin;
            kernel.p = p_, kernel.stop = stop_, kernel.readable = end_;
            kernel.first = static_cast<std::int32_t>(offset >> shift);
            kernel.remainder = static_cast<std::uint32_t>(offset & ((Moment{1} << shift) - 1));
            kernel.shift = static_cast<unsigned>(shift);
            kernel.lo = static_cast<std::int32_t>(lo_), kernel.hi = static_cast<std::int32_t>(hi_);
            kernel.lastKey = lastKey_, kernel.lowestKey = lowest_, kernel.highestKey = highest_;
        }
        void fromKernel(const DayKernel& kernel) {
            p_ = kernel.p, lastKey_ = kernel.lastKey;
            lowest_ = kernel.lowestKey, highest_ = kernel.highestKey;
        }
        Moment pending() const { return momentOf(pending_); }
        Moment last() const { return momentOf(lastKey_); }

        const std::uint8_t* at() const { return p_; }
        std::uint32_t lastKey() const { return lastKey_; }
        bool any() const { return lowest_ <= highest_; }
        Moment lowest() const { return momentOf(lowest_); }
        Moment highest() const { return momentOf(highest_); }

    private:
        static int minuteOf(std::uint32_t key) {
            return static_cast<int>((key >> 24) * 60 + (key >> 16 & 0xff));
        }
        // The marks set before stay as they were till among() comes again:
        // every minute they need is still marked, and a few more.
        void note(std::uint32_t key) {
            lowest_ = std::min(lowest_, key), highest_ = std::max(highest_, key);
        }
        void mark() {
            minutes_->mark(lo_, hi_, any() ? minuteOf(lowest_) : 24 * 60,
                           any() ? minuteOf(highest_) : -1);
        }
        Moment momentOf(std::uint32_t key) const { return dayBase_ + timeOfDay(timeOf(key)); }
        // The packed time of the moment timeOfDay() gives for key.
        static std::uint32_t shown(std::uint32_t key) { return keyOf(timeOfDay(timeOf(key))); }

        const std::uint8_t* p_;
        const std::uint8_t* stop_; // where limit() ends the steps
        const std::uint8_t* end_;
        WindowFilter filter_;
        Moment dayBase_;
        std::uint32_t lastKey_;
        std::uint32_t lowest_ = UINT32_MAX, highest_ = 0; // none yet
        std::uint32_t pending_ = 0;
        std::int64_t lo_ = 0, hi_ = -1;
        const std::uint32_t* table_ = nullptr;
        MinuteBuckets* minutes_;
        bool dayOver_ = false;
    };
    bool batchesNow() const {
        if constexpr (requires(const LevelStep* steps) {
                          sink_.levels(steps, 0, Moment{}, Moment{}, Moment{});
                      }) {
            return backSteps_ >= kDisorderedAfter && hot_.firstAfterHeader == 0 && hot_.dayInside &&
                   !startSeen_ && any_ && periods_.whole();
        } else {
            return false;
        }
    }
    // The packed time of a moment into its day: hour (24 for the day's end)
    // << 24 | minute << 16 | second << 8 | hundredths.
    static std::uint32_t keyOf(Moment intoDay) {
        return static_cast<std::uint32_t>(intoDay / kHour) << 24 |
               static_cast<std::uint32_t>(intoDay / kMinute % 60) << 16 |
               static_cast<std::uint32_t>(intoDay / kSecond % 60) << 8 |
               static_cast<std::uint32_t>(intoDay % kSecond);
    }
    static TimeStamp timeOf(std::uint32_t key) {
        return TimeStamp{static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 24),
                         static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(key >> 8)};
    }

    void day(const DateStamp& date);
    void placeSample(int sensor, std::uint32_t key, int reading);
    void tellFolded();
    Moment lastMoment() const;
    void endAll(Moment at) {
        if constexpr (requires { sink_.endAll(at); }) {
            sink_.endAll(at);
        } else {
            for (int s = 0; s < kSensors; ++s)
                sink_.end(s, at);
        }
    }

    // Steps back in time since the last header after which the day is taken
    // as out of order.
    static constexpr unsigned kDisorderedAfter = 32;
    static constexpr std::size_t kBatch = 16384;

    WindowFilter filter_;
    TimeWindow periods_;
    unsigned backSteps_ = 0;       // since the last header
    std::vector<LevelStep> batch_; // kBatch once a day out of order is met
    MinuteBuckets minutes_;
    Sink& sink_;
    Hot hot_;
    Folded folded_;
    Moment dayBase_ = 0;
    Moment headerBase_ = 0; // the day of the last header, inside the window or not
    Moment startsCount_;
    bool afterDay_ = false;  // the last header's day is after the window's last date
    bool seenAfter_ = false; // a sample of such a day was read
    bool startSeen_ = false; // a start of the program since the last listed sample
    bool any_ = false;
    Moment lastDayBase_ = 0;     // the day of the last listed sample
    Moment continuousUntil_ = 0; // the end of the last listed sample's period
    Moment earliest_ = 0, latest_ = 0;
    Moment first_ = 0;
    bool startBeforeFirst_ = false;
};

template <class Sink>
std::size_t StepScan<Sink>::scanBytes(const std::uint8_t* data, std::size_t size) {
    Hot h = hot_;
    Folded folded = folded_;
    const auto save = [&] {
        hot_ = h;
        folded_ = folded;
    };
    const auto load = [&] {
        h = hot_;
        folded = folded_;
    };
    const std::uint8_t* p = data;
    const std::uint8_t* const end = data + size;
    // Every record fits while a sample does; a day header may still fit after.
    while (end - p >= static_cast<std::ptrdiff_t>(kSampleSize) ||
           (end - p >= static_cast<std::ptrdiff_t>(kDayHeaderSize) && *p == kDayTag)) {
        const std::uint8_t tag = p[0];
        if (tag == kDayTag) [[unlikely]] {
            save();
            day(decodeDateBody(p + 1));
            load();
            p += kDayHeaderSize;
            continue;
        }
        const std::uint8_t* const sample = p;
        p += kSampleSize;
        if (tag >= kSensors)
            continue;
        if (h.firstAfterHeader != 0) [[unlikely]] {
            const unsigned bit = 1u << tag;
            if ((h.firstAfterHeader & bit) && word(sample + 5) == 0) {
                // One start a header: the other sensors of the start's first
                // tick begin the new run with it.
                if (headerBase_ + timeOfDay(timeOf(timeKey(sample + 1))) >= startsCount_) {
                    startSeen_ = true;
                    h.alikeBefore = h.lastKey;
                }
                h.firstAfterHeader = 0;
            }
            h.firstAfterHeader &= ~bit;
        }
        if (!h.dayInside) {
            seenAfter_ = seenAfter_ || afterDay_;
            continue;
        }
        const std::uint32_t key = timeKey(sample + 1);
        const int reading = word(sample + 7);
        // Times from the last listed sample's up to alikeBefore all lie in
        // its period of the window: no other test is needed.
        if (key - h.lastKey < h.alikeBefore - h.lastKey) [[likely]] {
            h.lastKey = key;
            const int lowest = folded.lowest[tag], highest = folded.highest[tag];
            folded.last[tag] = reading;
            folded.lowest[tag] = std::min(lowest, reading);
            folded.highest[tag] = std::max(highest, reading);
        } else if (filter_.timeInside(key >> 8)) {
            save();
            placeSample(tag, key, reading);
            if (batchesNow())
                p = scanDisordered(p, end);
            load();
        }
    }
    save();
    return static_cast<std::size_t>(p - data);
}

template <class Sink>
WalkResult StepScan<Sink>::scanRange(int fd, std::uint64_t from, std::uint64_t to) {
    // The walker's loop, with this scan's own parse of the bytes. Plain
    // reads: the scan runs in up to 16 parts, and a reading thread each made
    // the plot of a 1 GiB log a quarter slower.
    // A walk in parts is told where the day tags stand (log/passages.h).
    DayTagWatch* const watch = WatchedWalks::current();
    std::uint64_t at = from; // the file offset of the next block
    return walkBlocks(
        fd, from, to, BlockReader::Reads::plain,
        [this, watch, &at](const BlockReader::Block& block, const std::uint8_t* data,
                           std::size_t size) {
            if (watch) [[unlikely]]
                watch->block(at, block.data, block.size, nullptr, 0, false);
            at += block.size;
            return scanBytes(data, size);
        },
        [] { return false; });
}

template <class Sink>
const std::uint8_t* StepScan<Sink>::scanDisordered(const std::uint8_t* p,
                                                   const std::uint8_t* const end) {
    if constexpr (requires(const LevelStep* steps) {
                      sink_.levels(steps, 0, Moment{}, Moment{}, Moment{});
                  }) {
        Moment last = lastMoment();
        std::uint32_t lastKey = hot_.lastKey;
        while (end - p >= static_cast<std::ptrdiff_t>(kSampleSize) && *p != kDayTag) {
            if constexpr (requires(DaySamples & source) { sink_.drawDay(source, Moment{}); }) {
                // Drawn as read, where the sink can.
                if (filter_.wholeDay()) {
                    DaySamples source(p, end, filter_, dayBase_, lastKey, minutes_);
                    sink_.drawDay(source, dayBase_);
                    if (source.any()) {
                        earliest_ = std::min(earliest_, source.lowest());
                        latest_ = std::max({latest_, source.highest(), last});
                    }
                    // The last sample taken; where none was, the one before
                    // as a clock shows it, the same moment.
                    p = source.at();
                    lastKey = source.lastKey();
                    last = source.last();
                    if (source.over())
                        break;
                }
            }
            p = scanBatch(p, end, last, lastKey);
        }
        hot_.lastKey = hot_.alikeBefore = lastKey; // the next sample finds its moment
        lastDayBase_ = dayBase_;
    }
    return p;
}

template <class Sink>
const std::uint8_t* StepScan<Sink>::scanBatch(const std::uint8_t* p, const std::uint8_t* const end,
                                              Moment& last, std::uint32_t& lastKey) {
    batch_.resize(kBatch);
    // In locals, which the stores of the steps cannot change.
    LevelStep* const batch = batch_.data();
    const WindowFilter filter = filter_;
    const Moment dayBase = dayBase_;
    std::size_t count = 0;
    Moment lowest = std::numeric_limits<Moment>::max();
    Moment highest = std::numeric_limits<Moment>::min();
    for (; count < kBatch && end - p >= static_cast<std::ptrdiff_t>(kSampleSize) && *p != kDayTag;
         p += kSampleSize) {
        const std::uint8_t tag = *p;
        const std::uint32_t key = timeKey(p + 1);
        if (tag >= kSensors || !filter.timeInside(key >> 8))
            continue;
        const Moment at = dayBase + timeOfDay(timeOf(key));
        batch[count++] = LevelStep{at, word(p + 7), tag};
        lowest = std::min(lowest, at);
        highest = std::max(highest, at);
        lastKey = key;
    }
    if (count == 0)
        return p;
    sink_.levels(batch, count, last, lowest, highest);
    earliest_ = std::min(earliest_, lowest);
    latest_ = std::max({latest_, highest, last});
    last = batch[count - 1].at;
    return p;
}

template <class Sink> void StepScan<Sink>::MinuteBuckets::place(Moment day, Moment from, int by) {
    if (day == dayBase && from == origin && by == shift)
        return;
    dayBase = day, origin = from, shift = by;
    entries.assign(24 << 8, 0);
    for (std::uint32_t hour = 0; hour < 24; ++hour) {
        for (std::uint32_t minute = 0; minute < 60; ++minute) {
            const Moment at = day + static_cast<Moment>(hour * 60 + minute) * kMinute;
            const std::int64_t bucket = (at - from) >> by;
            const Moment next = from + ((bucket + 1) << by) - at;
            const std::uint32_t begins = next < kMinute ? keyOf(next) : 0xffff;
            entries[hour << 8 | minute] = begins << 16 | static_cast<std::uint32_t>(bucket);
        }
    }
    earliest = -2; // marks to be set
}

template <class Sink>
void StepScan<Sink>::MinuteBuckets::mark(std::int64_t usedLo, std::int64_t usedHi,
                                         int earliestMinute, int latestMinute) {
    if (usedLo == lo && usedHi == hi && earliestMinute == earliest && latestMinute == latest)
        return;
    lo = usedLo, hi = usedHi, earliest = earliestMinute, latest = latestMinute;
    for (std::uint32_t hour = 0; hour < 24; ++hour) {
        for (std::uint32_t minute = 0; minute < 60; ++minute) {
            std::uint32_t& entry = entries[hour << 8 | minute];
            const std::int64_t bucket = entry & 0xff;
            const std::int64_t last = (entry >> 16) == 0xffff ? bucket : bucket + 1;
            const int of = static_cast<int>(hour * 60 + minute);
            const bool closer = bucket < lo || last > hi || of <= earliest || of >= latest;
            entry = (entry & ~kCloser) | (closer ? kCloser : 0);
        }
    }
}

template <class Sink> void StepScan<Sink>::day(const DateStamp& date) {
    backSteps_ = 0;
    hot_.dayInside = filter_.dateInside(date);
    headerBase_ = dayNumber(date) * kDay;
    if (hot_.dayInside)
        dayBase_ = headerBase_;
    afterDay_ = filter_.dateAfter(date);
    hot_.firstAfterHeader = (1u << kSensors) - 1;
    hot_.alikeBefore = hot_.lastKey; // a new day: the next sample finds its moment
}

template <class Sink> void StepScan<Sink>::tellFolded() {
    for (int s = 0; s < kSensors; ++s) {
        if (folded_.lowest[s] <= folded_.highest[s])
            sink_.also(s, folded_.lowest[s], folded_.highest[s], folded_.last[s]);
    }
    folded_.clear();
}

// The moment of the last listed sample, from its day and packed time.
template <class Sink> Moment StepScan<Sink>::lastMoment() const {
    return lastDayBase_ + timeOfDay(timeOf(hot_.lastKey));
}

// A listed sample that may break the lines, or that the sink sees apart.
template <class Sink> void StepScan<Sink>::placeSample(int sensor, std::uint32_t key, int reading) {
    tellFolded();
    const Moment at = dayBase_ + timeOfDay(timeOf(key));
    if (!any_) {
        any_ = true;
        earliest_ = latest_ = first_ = at;
        startBeforeFirst_ = startSeen_;
    } else if (const Moment last = lastMoment(); startSeen_ || at < last) {
        backSteps_ += at < last;
        endAll(last);
        latest_ = std::max(latest_, last);
        earliest_ = std::min(earliest_, at);
    } else if (at > continuousUntil_) {
        endAll(continuousUntil_); // the period ended between the two
    }
    startSeen_ = false;
    continuousUntil_ = periods_.periodEnd(at);
    hot_.lastKey = key;
    lastDayBase_ = dayBase_;
    sink_.level(sensor, at, reading);

    // The later samples of this day that are alike to the sink and in this
    // period take the short way: those with a packed time from key up to
    // the one of the first moment that is not.
    const Moment periodOver = continuousUntil_ == std::numeric_limits<Moment>::max()
                                  ? continuousUntil_
                                  : continuousUntil_ + 1;
    // The window's own bound keeps out times no clock shows, such as 23:75,
    // which the search does not list.
    const Moment within = std::min({sink_.alikeUntil(), periodOver, dayBase_ + kDay}) - dayBase_;
    hot_.alikeBefore = std::min(keyOf(within), filter_.insideUpTo(key >> 8));
}

} // namespace light::plot
