// The instants of the log's local times where the index passes over samples.
//
// Where the clock repeats an hour, an instant depends on the sample before it
// in the log's order (log/unix_time.h). A reader that passes over samples by
// the index (log/index_plan.h) takes that sample's instant from here: the
// last real sample before a stretch is in the index, and its instant is its
// date and time where its hour is steady; otherwise it is found by walking
// its stretch, from the instant before that one, a few stretches deep at most.
#pragma once

#include "log/log_index.h"
#include "log/unix_time.h"

#include <cstdint>
#include <map>
#include <optional>

namespace light {

// Whether every time of the date reads as one instant whatever came before it
// (a date that is no real date has no instants at all).
bool steadyDay(const DateStamp& date);

class IndexClock {
public:
    // An instant, or that there is no real sample before, or that it is unknown.
    struct Instant {
        enum class Kind { none, known, unknown } kind = Kind::unknown;
        UnixHundredths at = 0;
    };

    IndexClock(int fd, const IndexData& index) : fd_(fd), index_(index) {}

    // Of the last real sample before stretch k (k = the number of stretches:
    // before the checkpoint).
    Instant before(std::size_t k) { return before(k, kDepth); }
    // Of the real sample real, which lies in stretch k.
    Instant of(const RealSample& real, std::size_t k) { return of(real, k, kDepth); }

private:
    static constexpr int kDepth = 8;
    Instant before(std::size_t k, int depth);
    Instant of(const RealSample& real, std::size_t k, int depth);

    int fd_;
    const IndexData& index_;
    std::map<std::size_t, Instant> before_;
};

} // namespace light
