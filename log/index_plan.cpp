/*
 * Turns a search window into the byte ranges to walk, shares them out in groups of similar size,
 * and checks a range's first bytes against the log. planWindow works from the index alone, without
 * a descriptor; the log is read only in rangeStartHolds, which walkRanges calls before it enters a
 * range. Groups are positions in the planned vector, so that vector must not change while they are
 * in use.
 */
#include "log/index_plan.h"

#include "log/file_io.h"
#include "log/record_at.h"

#include <algorithm>
#include <fcntl.h>

namespace light {

namespace {

bool headerAt(int fd, std::uint64_t at, const DateStamp& date) {
    return dayHeaderAt(fd, at) == date;
}

} // namespace

std::vector<PlanRange> planWindow(const IndexData& index, const SearchWindow& window,
                                  const PlanNeeds& needs) {
    const WindowFilter filter(window);
    WindowFilter::HourClass classes[24];
    // Only a shortcut: with all 24 hours wholly inside, no mark could be refused below either.
    bool allHours = true;
    for (int h = 0; h < 24; ++h) {
        classes[h] = filter.hourClass(static_cast<std::uint8_t>(h));
        allHours = allHours && classes[h] == WindowFilter::kAllInside;
    }

    std::vector<PlanRange> ranges;
    bool pending = false; // a start in what was passed over since the last range
    // Hands the pending start to the new range and clears it, so a start is reported once, by the
    // first range after it.
    const auto add = [&](PlanRange range) {
        range.startSkipped = pending;
        pending = false;
        ranges.push_back(range);
    };
    for (std::size_t k = 0; k < index.stretches.size(); ++k) {
        const Stretch& s = index.stretches[k];
        const std::uint64_t end = index.endOf(k);
        const bool inside =
            s.mixed ? filter.someDateInside(s.minDate, s.maxDate) : filter.dateInside(s.date);
        if (!inside) {
            pending = pending || s.startAny;
            continue;
        }
        const HourMark* marks = index.marksOf(s);
        bool whole = s.mixed || s.hourCount == 0 || allHours || (needs.whole && needs.whole(s));
        if (!whole)
            whole = std::all_of(marks, marks + s.hourCount, [&](const HourMark& m) {
                // An hour partly inside the window is taken too. With 09:30 as the window's first
                // time, hour 9 is walked and its early samples are left to the reader.
                return classes[m.hour] != WindowFilter::kNoneInside;
            });
        if (whole) {
            add(PlanRange{.from = s.start, .to = end, .stretch = k});
            continue;
        }
        bool extending = false;
        // Neighbouring admitted hours become one range. With marks at 8, 9, 10 and 11 and a window
        // of hours 9 and 10, mark 8 is passed over, 9 opens a range, 10 moves its end to mark 11,
        // and 11 closes it.
        for (std::uint32_t i = 0; i < s.hourCount; ++i) {
            const HourMark& m = marks[i];
            const bool last = i + 1 == s.hourCount;
            const std::uint64_t until = last ? end : marks[i + 1].offset;
            if (classes[m.hour] == WindowFilter::kNoneInside) {
                // The starts from this mark to the next, and before the first.
                pending = pending || (last ? s.startTail : marks[i + 1].startBefore) ||
                          (i == 0 && m.startBefore);
                extending = false;
            } else if (extending) {
                ranges.back().to = until;
            } else if (i == 0) {
                // From the stretch's start, not the mark's offset, so the walk meets the day
                // header and needs no date given.
                add(PlanRange{.from = s.start, .to = until, .stretch = k});
                extending = true;
            } else {
                add(PlanRange{.from = m.offset,
                              .to = until,
                              .stretch = k,
                              .start = PlanRange::Start::mark,
                              .dated = true,
                              .date = s.date,
                              .fresh = m.fresh,
                              .hour = m.hour});
                extending = true;
            }
        }
    }
    PlanRange after{.from = index.checkpoint,
                    .to = PlanRange::kToEnd,
                    .stretch = index.stretches.size(),
                    .start = PlanRange::Start::checkpoint,
                    .dated = index.dated,
                    .fresh = index.fresh};
    if (index.dated)
        after.date = index.stretches.back().date;
    // Added whatever the window is, so the result is never empty and its last range is the open
    // one.
    add(after);
    return ranges;
}

std::uint64_t plannedBytes(const std::vector<PlanRange>& ranges, std::uint64_t end) {
    std::uint64_t bytes = 0;
    for (const PlanRange& r : ranges) {
        const std::uint64_t to = r.afterCheckpoint() ? end : std::min(r.to, end);
        // A range past end counts 0; the plain unsigned difference would wrap to a huge number.
        bytes += to > r.from ? to - r.from : 0;
    }
    return bytes;
}

std::vector<std::pair<std::size_t, std::size_t>> groupRanges(const std::vector<PlanRange>& ranges,
                                                             std::uint64_t end, unsigned parts,
                                                             std::uint64_t minPart) {
    const std::uint64_t total = plannedBytes(ranges, end);
    // 1000 bytes with minPart 300 and parts 8 give 3 groups; the inner max keeps a minPart of 0
    // from dividing by zero.
    const std::uint64_t groups = std::clamp<std::uint64_t>(
        total / std::max<std::uint64_t>(minPart, 1), 1, std::max(1u, parts));
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t first = 0;
    std::uint64_t done = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // Cuts fall only between ranges, so there may be fewer groups than aimed for. Ranges of
        // 100, 300, 200 and 400 bytes with 3 groups cut once 400 passes 333; 600 is still below
        // 666, so two groups come out.
        if (i > first && done >= total * (out.size() + 1) / groups && out.size() + 1 < groups) {
            out.emplace_back(first, i);
            first = i;
        }
        const PlanRange& r = ranges[i];
        const std::uint64_t to = r.afterCheckpoint() ? end : std::min(r.to, end);
        done += to > r.from ? to - r.from : 0;
    }
    out.emplace_back(first, ranges.size());
    return out;
}

bool rangeStartHolds(int fd, const IndexData& index, const PlanRange& range) {
    switch (range.start) {
    case PlanRange::Start::header:
        return headerAt(fd, range.from, index.stretches[range.stretch].date);
    case PlanRange::Start::checkpoint:
        // Checks the last stretch's header, since the date given at the checkpoint comes from
        // there; an undated index has nothing to compare.
        return !index.dated || headerAt(fd, index.stretches.back().start, range.date);
    case PlanRange::Start::mark: {
        const Stretch& s = index.stretches[range.stretch];
        std::uint8_t b[2 * kSampleSize];
        // The distance is tested before the read, so the sample's length taken off range.from
        // cannot wrap below zero.
        if (!headerAt(fd, s.start, s.date) || range.from < s.start + kDayHeaderSize + kSampleSize ||
            !readWholeAt(fd, b, sizeof b, range.from - kSampleSize))
            return false;
        // The hour's first sample, after a sample of an earlier hour or a
        // header of the stretch's date.
        const std::uint8_t* const at = b + kSampleSize;
        if (at[0] == kDayTag || at[2] != range.hour)
            return false;
        if (b[0] != kDayTag && b[2] < range.hour)
            return true;
        const std::uint8_t* const header = at - kDayHeaderSize;
        return header[0] == kDayTag && decodeDateBody(header + 1) == s.date;
    }
    }
    return false;
}

// Offset and length 0 mean the whole file. The advice is a hint, so its result is ignored: a
// refusal changes speed, not the bytes read.
ExactReads::ExactReads(int fd) : fd_(fd) {
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_RANDOM);
}

// Sets the normal advice, not whatever held before, so of two objects on one descriptor the first
// to go ends it for both. The descriptor must still be open here, and is not closed.
ExactReads::~ExactReads() {
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_NORMAL);
}

} // namespace light
