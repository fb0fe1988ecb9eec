#include "plot/chart_span.h"

#include "log/log_parts.h"
#include "log/record.h"
#include "log/record_at.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace light::plot {

namespace {

// Each sensor's reading in the log's order up to the first sample at or after
// from; a start of the program ends every level held before it. A part of
// the log that begins at a day header is read on its own, and the parts'
// carries are joined in order.
class Carry {
public:
    explicit Carry(Moment from) : from_(from) {}

    bool stopped() const { return reached_; }
    void day(const DateStamp& date) {
        if (reached_)
            return;
        dated_ = true;
        base_ = dayNumber(date) * kDay;
        fresh_ = (1u << kSensors) - 1;
        reached_ = base_ > from_; // a day after the window's first moment
    }
    void sample(const Sample& s) {
        if (reached_ || !dated_)
            return;
        if (base_ + timeOfDay(s.time) >= from_) {
            reached_ = true;
            return;
        }
        if (s.channel >= kSensors)
            return;
        const unsigned bit = 1u << s.channel;
        if ((fresh_ & bit) && s.average == 0) {
            carried_.fill(-1); // a start: one a header
            started_ = true;
            fresh_ = 0;
        }
        fresh_ &= ~bit;
        carried_[s.channel] = s.value;
    }
    const std::array<int, kSensors>& carried() const { return carried_; }
    // What was walked decides every sensor's level, whatever came before it:
    // each had a sample in it, or a start ended all that came before.
    bool decided() const {
        return started_ || std::all_of(carried_.begin(), carried_.end(),
                                       [](int reading) { return reading >= 0; });
    }
    bool reached() const { return reached_; }

    // Goes on into the carry of the part of the log that follows this one's.
    void join(const Carry& next) {
        for (int s = 0; s < kSensors; ++s) {
            const auto i = static_cast<std::size_t>(s);
            if (next.started_ || next.carried_[i] >= 0)
                carried_[i] = next.carried_[i];
        }
        started_ = started_ || next.started_;
        reached_ = next.reached_;
    }

private:
    Moment from_;
    Moment base_ = 0;
    bool dated_ = false, reached_ = false;
    bool started_ = false; // a start ended what came before it
    unsigned fresh_ = 0;   // sensors with no sample since the last header
    std::array<int, kSensors> carried_{-1, -1, -1, -1};
};

} // namespace

ChartSpan windowSpan(const SearchWindow& w, bool fromGiven, bool toGiven) {
    const Moment start = ((Moment{w.startHour} * 60 + w.startMin) * 60 + w.startSec) * kSecond;
    const Moment end = ((Moment{w.endHour} * 60 + w.endMin) * 60 + w.endSec) * kSecond + 99;
    // A window past midnight shows its days whole: each begins inside it.
    const bool wraps = start > end;
    ChartSpan span;
    if (fromGiven) {
        const DateStamp from{w.fromYear, static_cast<std::uint8_t>(w.fromDay),
                             static_cast<std::uint8_t>(w.fromMonth)};
        span.start = dayNumber(from) * kDay + (wraps ? 0 : start);
    }
    if (toGiven) {
        const DateStamp to{w.toYear, static_cast<std::uint8_t>(w.toDay),
                           static_cast<std::uint8_t>(w.toMonth)};
        span.end = dayNumber(to) * kDay + (wraps ? kDay - 1 : end);
    }
    return span;
}

WalkResult carryLevels(int fd, ChartSpan& span) {
    if (span.start == kOpenEnd)
        return WalkResult{}; // nothing before the log's first sample: the log is not cut
    // In parts where the log is large: each stops at the window's start, and
    // the parts after it stop at their first header.
    struct stat st {};
    const std::vector<std::uint64_t> cuts =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
            ? cutLog(fd, static_cast<std::uint64_t>(st.st_size), processorCount())
            : std::vector<std::uint64_t>{0};
    return carryLevelsInParts(fd, span, cuts);
}

WalkResult carryLevels(int fd, ChartSpan& span, const IndexData* index) {
    if (span.start == kOpenEnd || index == nullptr || index->stretches.empty())
        return carryLevels(fd, span);
    const std::vector<Stretch>& stretches = index->stretches;
    // No stretch before the first whose last date ends at or after the start
    // holds a sample that reaches it, nor a header after it.
    const std::int64_t startDay = floorDiv(span.start, kDay);
    std::size_t first = 0;
    while (first < stretches.size() && dayNumber(stretches[first].maxDate) < startDay)
        ++first;
    // From that stretch, then from 1, 2, 4, ... stretches before it.
    for (std::size_t back = 0;; back = back == 0 ? 1 : 2 * back) {
        const std::size_t from = first > back ? first - back : 0;
        if (from == stretches.size())
            continue; // every stretch ends before the start: from the last one
        if (dayHeaderAt(fd, stretches[from].start) != stretches[from].date)
            return carryLevels(fd, span); // not the log the index says
        Carry carry(span.start);
        const WalkResult walk = walkFileRange(fd, stretches[from].start, UINT64_MAX, carry);
        if (walk.failed() || from == 0 || carry.decided()) {
            span.carried = carry.carried();
            return walk;
        }
    }
}

WalkResult carryLevelsInParts(int fd, ChartSpan& span, const std::vector<std::uint64_t>& cuts) {
    if (span.start == kOpenEnd)
        return WalkResult{};
    if (cuts.size() > 1) {
        // The parts up to the one that reached the start make one walk,
        // which that part's stop ends.
        std::vector<Carry> parts(cuts.size(), Carry(span.start));
        const std::optional<JoinedParts> joined =
            walkJoinedVisitors(fd, cuts, std::numeric_limits<std::uint64_t>::max(), parts,
                               [&](std::uint64_t) { return Carry(span.start); });
        if (joined) {
            Carry carry = parts[joined->kept[0]];
            for (std::size_t k = 1; k < joined->kept.size(); ++k)
                carry.join(parts[joined->kept[k]]);
            span.carried = carry.carried();
            return joined->last;
        }
    }
    Carry carry(span.start);
    const WalkResult walk = walkFile(fd, carry);
    span.carried = carry.carried();
    return walk;
}

} // namespace light::plot
