/*
 * Turns a walk over the log's records into stretches of one date, hour marks and the last real
 * sample of a channel. day(), sample() and take() feed an open stretch, which stays last in
 * data_.stretches with its marks at the tail of data_.hours; code that drops or moves marks relies
 * on that. A header with another date closes it through closeRun(), and push() groups it with its
 * neighbour where both are short. Real samples wait in pending_ until settleChannels() gives them
 * the stretch's start and date. Records must arrive in file order without gaps, since offsets are
 * counted from record sizes.
 */
#include "log/index_builder.h"

#include "log/calendar.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace light {

namespace {

Stretch newStretch(std::uint64_t start, const DateStamp& date) {
    Stretch stretch;
    stretch.start = start;
    stretch.date = stretch.minDate = stretch.maxDate = date;
    return stretch;
}

// The index's grain a stretch starts in: short stretches are grouped only
// with those that start in the same one, which makes the grouping the same
// whatever came before, so parts of a walk can be indexed on their own.
std::uint64_t bucketOf(std::uint64_t offset) {
    return offset / kIndexBucket;
}

} // namespace

// The last stretch of a dated index is still open, so follow() restores the hour and date state
// from it. The channel marks move into channels_, from which finish() writes the list anew.
IndexBuilder::IndexBuilder(IndexData index) : data_(std::move(index)) {
    offset_ = data_.checkpoint;
    fresh_ = data_.fresh;
    for (const ChannelMark& c : data_.channels)
        channels_[c.channel] = c.sample;
    data_.channels.clear();
    if (data_.dated)
        follow(open());
}

IndexBuilder::IndexBuilder(std::uint64_t from, bool part) : offset_(from), part_(part) {
    data_.checkpoint = from;
}

IndexBuilder IndexBuilder::part(std::uint64_t from) {
    return IndexBuilder(from, true);
}

// -1 stands for no mark yet, so that hour 0 still counts as a step up and gets its mark.
void IndexBuilder::follow(const Stretch& stretch) {
    lastHour_ =
        stretch.hourCount > 0 ? data_.hours[stretch.firstHour + stretch.hourCount - 1].hour : -1;
    dateReal_ = isRealDate(stretch.date);
}

// offset_ still stands at the header here, so a stretch starts at its header and the one before it
// ends there. A header that repeats the open date starts no stretch and only renews fresh_.
void IndexBuilder::day(const DateStamp& date) {
    if (!data_.dated) {
        data_.dated = true;
        openStretch(newStretch(offset_, date), {});
    } else if (!(date == open().date)) {
        closeRun(offset_);
        openStretch(newStretch(offset_, date), {});
    }
    fresh_ = kAllFresh;
    offset_ += kDayHeaderSize;
}

void IndexBuilder::take(const std::uint8_t* p, std::size_t count) {
    if (!data_.dated) {
        // Undated samples: no reader lists them or carries anything over them.
        valid_ = valid_ && !part_;
        offset_ += count * kSampleSize;
        return;
    }
    // Forward, each sample's hour and tag: where an hour begins or the order
    // breaks, and the first sample of a sensor after a header. The state is
    // in locals, which the stores of the rare paths cannot alias.
    Stretch& stretch = open();
    int lastHour = stretch.ordered ? lastHour_ : 256; // no hour differs from 256 by order
    std::uint8_t fresh = fresh_;
    unsigned tags = 0;    // every tag or'ed: a bit above 1 is a channel byte above 3
    unsigned present = 0; // channels 0 to 3 met, where there are no others
    const std::uint8_t* q = p;
    std::size_t i = 0;
    const auto hourChanged = [&](std::uint8_t hour) {
        if (lastHour == 256)
            return;
        // Hours 9, 9, 14 give two marks, at the first 9 and at the 14. Hours 23, 1 break the
        // order, as does an hour byte of 24 or more, and the marks gathered so far go. The mark
        // takes fresh as it stood before this sample clears its own bit.
        if (hour > lastHour && hour < 24) {
            data_.hours.push_back(
                HourMark{offset_ + i * kSampleSize, hour, fresh, stretch.startTail});
            stretch.startTail = false;
            ++stretch.hourCount;
            lastHour = hour;
        } else {
            dropMarks(stretch);
            lastHour = 256;
        }
    };
    // Runs while a channel still waits for its first sample after the header. With fresh at
    // 0b0101, a sample of channel 2 with a nonzero average leaves 0b0001. Once fresh is 0 the loop
    // below goes on from the same i without this test.
    for (; i < count && fresh != 0; ++i, q += kSampleSize) {
        const std::uint8_t tag = q[0], hour = q[2];
        tags |= tag;
        // The mask keeps the shift below 32 for large tags. The wrong bit such a tag sets does no
        // harm, as present is read only where no tag is above 3.
        present |= 1u << (tag & 31);
        if (hour != lastHour) [[unlikely]]
            hourChanged(hour);
        if (tag < 4 && (fresh >> tag & 1)) {
            if (q[5] == 0 && q[6] == 0) {
                startOfProgram();
                fresh = 0; // one start a header, as the chart counts them
            } else {
                fresh &= static_cast<std::uint8_t>(~(1u << tag));
            }
        }
    }
    for (; i < count; ++i, q += kSampleSize) {
        tags |= q[0];
        present |= 1u << (q[0] & 31);
        if (q[2] != lastHour) [[unlikely]]
            hourChanged(q[2]);
    }
    lastHour_ = lastHour == 256 ? -1 : lastHour;
    fresh_ = fresh;
    if (dateReal_) {
        // Each channel's last real sample: backward, until each of the
        // channels 0 to 3 met is found; forward through all where there are others.
        if ((tags & ~3u) == 0) {
            // Samples of channels 0 and 2 give present 0b101, and the scan stops once both bits
            // are found. A channel whose samples hold no real time keeps it going back to the
            // first sample.
            unsigned found = 0;
            for (std::size_t j = count; j-- > 0 && found != present;) {
                const std::uint8_t* const r = p + j * kSampleSize;
                if (!(found >> r[0] & 1) && realTimeBytes(r)) {
                    found |= 1u << r[0];
                    keep(r[0], offset_ + j * kSampleSize);
                }
            }
        } else {
            for (std::size_t j = 0; j < count; ++j)
                if (realTimeBytes(p + j * kSampleSize))
                    keep(p[j * kSampleSize], offset_ + j * kSampleSize);
        }
    }
    // Moved on last, because the marks and kept offsets above count from the run's first sample.
    offset_ += count * kSampleSize;
}

// One sample, as take() takes each: where the day tags crowd, the walk hands
// them over one by one.
void IndexBuilder::sample(const Sample& s) {
    if (!data_.dated) {
        valid_ = valid_ && !part_;
        offset_ += kSampleSize;
        return;
    }
    Stretch& stretch = open();
    const std::uint8_t tag = s.channel, hour = s.time.hour;
    if (stretch.ordered && hour != lastHour_) {
        if (hour > lastHour_ && hour < 24) {
            data_.hours.push_back(HourMark{offset_, hour, fresh_, stretch.startTail});
            stretch.startTail = false;
            ++stretch.hourCount;
            lastHour_ = hour;
        } else {
            // This clears ordered, so the later samples of the stretch pass over the hour test.
            dropMarks(stretch);
        }
    }
    if (tag < 4 && (fresh_ >> tag & 1)) {
        if (s.average == 0) {
            startOfProgram();
            fresh_ = 0;
        } else {
            fresh_ &= static_cast<std::uint8_t>(~(1u << tag));
        }
    }
    if (dateReal_ && isRealTime(s.time))
        keep(tag, offset_);
    offset_ += kSampleSize;
}

// startTail covers the time since the last hour mark and is handed to the next mark as
// startBefore; startAny holds for the whole stretch.
void IndexBuilder::startOfProgram() {
    Stretch& stretch = open();
    stretch.startAny = true;
    stretch.startTail = true;
}

// Cuts data_.hours back to the stretch's first mark, so it must be given the open stretch: with an
// earlier one the marks of those after it would go too. With no marks left to place a start,
// startTail widens to the whole stretch.
void IndexBuilder::dropMarks(Stretch& stretch) {
    data_.hours.resize(stretch.firstHour);
    stretch.hourCount = 0;
    stretch.ordered = false;
    stretch.startTail = stretch.startAny;
    lastHour_ = -1;
}

// Must run while open() is still the stretch the pending offsets came from. touched_ is in the
// order channels were kept, not by offset, so lastReal is found by comparing: offsets 900 and 1800
// leave 1800 in either order.
void IndexBuilder::settleChannels() {
    if (!data_.dated)
        return;
    Stretch& stretch = open();
    for (const std::uint8_t c : touched_) {
        const RealSample real{pendingOffset_[c], stretch.start, stretch.date};
        channels_[c] = real;
        pending_[c] = false;
        if (!stretch.lastReal.any() || stretch.lastReal.offset < real.offset)
            stretch.lastReal = real;
    }
    touched_.clear();
}

// firstHour is set afresh because a stretch from another builder carries a position in that
// builder's hours.
void IndexBuilder::openStretch(Stretch stretch, const std::vector<HourMark>& marks) {
    stretch.firstHour = static_cast<std::uint32_t>(data_.hours.size());
    stretch.hourCount = static_cast<std::uint32_t>(marks.size());
    data_.hours.insert(data_.hours.end(), marks.begin(), marks.end());
    data_.stretches.push_back(stretch);
    follow(data_.stretches.back());
}

void IndexBuilder::closeRun(std::uint64_t next) {
    settleChannels();
    Stretch stretch = open();
    std::vector<HourMark> marks(data_.hours.begin() + stretch.firstHour, data_.hours.end());
    data_.stretches.pop_back();
    data_.hours.resize(stretch.firstHour);
    // A part's first stretch may go on from the part before, so its full length is not known yet.
    // It is held back with its marks, ungrouped, until append() joins it.
    if (part_ && !headHeld_) {
        head_ = stretch;
        headMarks_ = std::move(marks);
        headHeld_ = true;
        headEnd_ = next;
        return;
    }
    // A stretch shorter than a bucket gives up its marks and may be grouped by push(); one of
    // exactly kIndexBucket bytes keeps them and stands alone.
    if (next - stretch.start < kIndexBucket) {
        marks.clear();
        stretch.hourCount = 0;
        stretch.ordered = false;
        stretch.startTail = stretch.startAny;
        stretch.shortStretches = true;
    }
    push(stretch, marks.data());
}

void IndexBuilder::push(Stretch item, const HourMark* marks) {
    if (!data_.stretches.empty()) {
        Stretch& prev = data_.stretches.back();
        // prev.start stays that of the group's first stretch. With buckets of B bytes, short
        // stretches starting at 0.2 B, 0.7 B and 1.1 B become a group of two and one alone.
        if (prev.shortStretches && item.shortStretches &&
            bucketOf(prev.start) == bucketOf(item.start)) {
            prev.mixed = true;
            if (dateKey(item.minDate) < dateKey(prev.minDate))
                prev.minDate = item.minDate;
            if (dateKey(item.maxDate) > dateKey(prev.maxDate))
                prev.maxDate = item.maxDate;
            prev.startAny = prev.startAny || item.startAny;
            prev.startTail = prev.startAny;
            prev.ordered = false;
            // The item lies later in the log, so its last real sample replaces the group's; where
            // it has none, the earlier one stands.
            if (item.lastReal.any())
                prev.lastReal = item.lastReal;
            return;
        }
    }
    item.firstHour = static_cast<std::uint32_t>(data_.hours.size());
    data_.hours.insert(data_.hours.end(), marks, marks + item.hourCount);
    data_.stretches.push_back(item);
}

// Joins or opens the later part's first stretch here, then passes its finished stretches through
// push(), so that groups form across the seam. When the check fails, this builder becomes invalid
// and takes in nothing.
void IndexBuilder::append(IndexBuilder&& later) {
    if (!later.valid_ || !valid_ || !later.data_.dated) {
        // A part without a day header cannot have been cut at one.
        valid_ = valid_ && later.valid_ && later.data_.dated;
        return;
    }
    // Both sides are settled first: the header changes below reach settled entries only, not
    // offsets still in pending_.
    settleChannels();
    later.settleChannels();
    // The later part's first stretch, which may go on from this one's last.
    Stretch first;
    std::vector<HourMark> firstMarks;
    if (later.headHeld_) {
        first = later.head_;
        firstMarks = later.headMarks_;
    } else {
        // No second date was met, so the open stretch is also the part's first.
        first = later.open();
        firstMarks.assign(later.data_.hours.begin() + first.firstHour, later.data_.hours.end());
    }
    if (data_.dated && open().date == first.date) {
        Stretch& stretch = open();
        bool ordered = stretch.ordered && first.ordered;
        if (ordered && !firstMarks.empty()) {
            // Hour 14 here and 9 there break the order of the whole stretch. With 14 on both sides
            // the second mark goes, and what it knew of an earlier start moves to the mark after
            // it, or to startTail where there is none.
            if (stretch.hourCount > 0 && data_.hours.back().hour > firstMarks[0].hour) {
                ordered = false;
            } else if (stretch.hourCount > 0 && data_.hours.back().hour == firstMarks[0].hour) {
                // The hour began in this part: its mark here stands.
                const bool carried = stretch.startTail || firstMarks[0].startBefore;
                firstMarks.erase(firstMarks.begin());
                if (!firstMarks.empty())
                    firstMarks[0].startBefore = firstMarks[0].startBefore || carried;
                else
                    first.startTail = first.startTail || carried;
            } else {
                firstMarks[0].startBefore = firstMarks[0].startBefore || stretch.startTail;
            }
        } else if (ordered) {
            first.startTail = first.startTail || stretch.startTail;
        }
        // Joined before dropMarks() can run below, which sets startTail from it.
        stretch.startAny = stretch.startAny || first.startAny;
        // Dated by the stretch's first header, as one walk dates them.
        for (RealSample& real : later.channels_)
            if (real.any() && real.header == first.start)
                real.header = stretch.start;
        if (first.lastReal.any()) {
            stretch.lastReal = first.lastReal;
            stretch.lastReal.header = stretch.start;
        }
        if (ordered) {
            data_.hours.insert(data_.hours.end(), firstMarks.begin(), firstMarks.end());
            stretch.hourCount += static_cast<std::uint32_t>(firstMarks.size());
            stretch.startTail = first.startTail;
        } else {
            dropMarks(stretch);
        }
        follow(stretch);
    } else {
        if (data_.dated)
            closeRun(first.start);
        data_.dated = true;
        openStretch(first, firstMarks);
    }
    // The joined first stretch has its end now, so closeRun() can judge its length. The stretches
    // after it were closed in the later part already; its last is opened here again, as more
    // records may follow.
    if (later.headHeld_) {
        closeRun(later.headEnd_);
        const auto& stretches = later.data_.stretches;
        for (std::size_t k = 0; k + 1 < stretches.size(); ++k)
            push(stretches[k], later.data_.marksOf(stretches[k]));
        const Stretch& last = stretches.back();
        openStretch(last, std::vector<HourMark>(later.data_.marksOf(last),
                                                later.data_.marksOf(last) + last.hourCount));
    }
    fresh_ = later.fresh_;
    offset_ = later.offset_;
    for (std::size_t c = 0; c < channels_.size(); ++c)
        if (later.channels_[c].any())
            channels_[c] = later.channels_[c];
}

// The result is a copy whose last stretch is left open and ungrouped, so a builder made from it
// can go on within that stretch.
IndexData IndexBuilder::finish() {
    settleChannels();
    IndexData out = data_;
    out.checkpoint = offset_;
    out.fresh = fresh_;
    out.channels.clear();
    for (std::size_t c = 0; c < channels_.size(); ++c)
        if (channels_[c].any())
            out.channels.push_back(ChannelMark{static_cast<std::uint8_t>(c), channels_[c]});
    return out;
}

} // namespace light
