#include "plot/chart_span.h"

#include "log/record.h"

namespace light::plot {

namespace {

// Each sensor's reading in the log's order up to the first sample at or after
// from; a start of the program ends every level held before it.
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
            fresh_ = 0;
        }
        fresh_ &= ~bit;
        carried_[s.channel] = s.value;
    }
    const std::array<int, kSensors>& carried() const { return carried_; }

private:
    Moment from_;
    Moment base_ = 0;
    bool dated_ = false, reached_ = false;
    unsigned fresh_ = 0; // sensors with no sample since the last header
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
        return WalkResult{};
    Carry carry(span.start);
    const WalkResult walk = walkFile(fd, carry);
    span.carried = carry.carried();
    return walk;
}

} // namespace light::plot
