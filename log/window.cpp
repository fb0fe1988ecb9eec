#include "log/window.h"

#include <cstdint>
#include <limits>
#include <tuple>

namespace light {

SearchWindow defaultWindow(const DateStamp& today) {
    SearchWindow window;
    window.toYear = today.year;
    window.toMonth = today.month;
    window.toDay = today.day;
    return window;
}

SearchWindow everyDateAndTime() {
    SearchWindow window;
    constexpr std::int32_t low = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t high = std::numeric_limits<std::int32_t>::max();
    window.fromYear = window.fromMonth = window.fromDay = low;
    window.toYear = window.toMonth = window.toDay = high;
    window.startHour = window.startMin = window.startSec = 0;
    window.endHour = window.endMin = window.endSec = 255; // a byte each in the log
    return window;
}

namespace {

// Packed times have a byte a field. The bounds below turn a typed time,
// whose fields may lie anywhere in 32 bits, into the nearest packed time
// inside the bound.
constexpr std::int32_t pack(std::int32_t h, std::int32_t m, std::int32_t s) {
    return h << 16 | m << 8 | s;
}
constexpr std::int32_t kNoTimeAfter = 1 << 24; // above every packed time

// The first packed time at or after (h, m, s).
std::int32_t firstAtOrAfter(std::int32_t h, std::int32_t m, std::int32_t s) {
    if (h < 0)
        return 0;
    if (h > 255)
        return kNoTimeAfter;
    if (m < 0)
        return pack(h, 0, 0);
    if (m > 255)
        return pack(h, 255, 255) + 1;
    if (s < 0)
        return pack(h, m, 0);
    if (s > 255)
        return pack(h, m, 255) + 1;
    return pack(h, m, s);
}

// The last packed time at or before (h, m, s).
std::int32_t lastAtOrBefore(std::int32_t h, std::int32_t m, std::int32_t s) {
    if (h < 0)
        return -1;
    if (h > 255)
        return pack(255, 255, 255);
    if (m < 0)
        return pack(h, 0, 0) - 1;
    if (m > 255)
        return pack(h, 255, 255);
    if (s < 0)
        return pack(h, m, 0) - 1;
    if (s > 255)
        return pack(h, m, 255);
    return pack(h, m, s);
}

} // namespace

WindowFilter::WindowFilter(const SearchWindow& w)
    : from_(w.fromYear, w.fromMonth, w.fromDay), to_(w.toYear, w.toMonth, w.toDay) {
    // Packed times in 64 bits here, where none of these sums can overflow.
    const std::int64_t low = firstAtOrAfter(w.startHour, w.startMin, w.startSec);
    const std::int64_t high = lastAtOrBefore(w.endHour, w.endMin, w.endSec);
    const bool wraps =
        std::tuple(w.startHour, w.startMin, w.startSec) > std::tuple(w.endHour, w.endMin, w.endSec);
    // The times tested against [from, to]: the window, or the gap a window
    // past midnight leaves out. An empty one starts above every packed time.
    std::int64_t from = wraps ? high + 1 : low;
    std::int64_t to = wraps ? low - 1 : high;
    if (from > to)
        from = to = kNoTimeAfter + 1;
    low_ = static_cast<std::uint32_t>(from);
    span_ = static_cast<std::uint32_t>(to - from);
    outside_ = wraps;
}

WindowFilter::HourClass WindowFilter::hourClass(std::uint8_t hour) const {
    // The hour's packed times are one interval, and so is [low_, low_ + span_].
    const std::uint64_t first = std::uint64_t(hour) << 16, last = first | 0xffff;
    const std::uint64_t from = low_, to = std::uint64_t(low_) + span_;
    if (first >= from && last <= to)
        return outside_ ? kNoneInside : kAllInside;
    if (last < from || first > to)
        return outside_ ? kAllInside : kNoneInside;
    return kSomeInside;
}

std::uint32_t WindowFilter::insideUpTo(std::uint32_t packed) const {
    // The first packed time past the interval of packed, with hundredths;
    // none past the last packed time there is.
    const auto before = [](std::uint64_t next) {
        return next > 0xffffff ? UINT32_MAX : static_cast<std::uint32_t>(next << 8);
    };
    if (!outside_)
        return before(std::uint64_t(low_) + span_ + 1);
    return packed < low_ ? before(low_) : UINT32_MAX;
}

} // namespace light
