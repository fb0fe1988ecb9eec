/*
 * Finds the instants of real samples named by the index, reading their bytes back from the log.
 * before() takes the nearest earlier stretch with a real sample and asks of() for its instant,
 * keeping the answer by stretch number. Where the hour is not steady, of() turns to before() for
 * an earlier instant and walks the stretch forward from it.
 */
#include "log/index_clock.h"

#include "log/file_io.h"
#include "log/walker.h"

namespace light {

namespace {

// Every sample through the clock in order, as a conversion of the log takes them.
struct Converting {
    UnixTimes clock;
    bool dated = false;
    std::optional<UnixHundredths> last;
    std::uint64_t at = 0, lastAt = kNoOffset;

    void day(const DateStamp& date) {
        dated = true;
        clock.day(date);
        at += kDayHeaderSize;
    }
    void sample(const Sample& s) {
        if (dated)
            if (const auto t = clock.at(s.time)) {
                last = t;
                lastAt = at;
            }
        at += kSampleSize;
    }
};

} // namespace

bool steadyDay(const DateStamp& date) {
    UnixTimes clock;
    clock.day(date);
    if (!isRealDate(date))
        return true;
    for (int h = 0; h < 24; ++h)
        if (!clock.steadyHour(h))
            return false;
    return true;
}

IndexClock::Instant IndexClock::before(std::size_t k, int depth) {
    if (const auto known = before_.find(k); known != before_.end())
        return known->second;
    Instant out{Instant::Kind::none};
    for (std::size_t j = k; j-- > 0;)
        if (index_.stretches[j].lastReal.any()) {
            out = of(index_.stretches[j].lastReal, j, depth);
            break;
        }
    before_[k] = out;
    return out;
}

IndexClock::Instant IndexClock::of(const RealSample& real, std::size_t k, int depth) {
    const Instant unknown{};
    std::uint8_t header[kDayHeaderSize], sample[kSampleSize];
    // The index entry is checked against the log first: the header must carry the recorded date,
    // and the sample's place must not hold another header.
    if (!readWholeAt(fd_, header, sizeof header, real.header) || header[0] != kDayTag ||
        !(decodeDateBody(header + 1) == real.date) ||
        !readWholeAt(fd_, sample, sizeof sample, real.offset) || sample[0] == kDayTag)
        return unknown;
    const Sample s = decodeSampleBody(sample[0], sample + 1);
    UnixTimes clock;
    clock.day(real.date);
    if (!isRealDate(real.date) || !isRealTime(s.time))
        return unknown;
    if (clock.steadyHour(s.time.hour))
        return Instant{Instant::Kind::known, *clock.at(s.time)};
    // Where the clock changes: through every sample of its stretch before it.
    if (depth == 0)
        return unknown;
    // Each step back takes an earlier stretch and one less depth, so the recursion ends. With no
    // sample before, the walk starts from a clock that follows nothing.
    const Instant previous = before(k, depth - 1);
    if (previous.kind == Instant::Kind::unknown)
        return unknown;
    Converting walk;
    if (previous.kind == Instant::Kind::known)
        walk.clock.follow(previous.at);
    const std::uint64_t from = index_.stretches[k].start;
    walk.at = from;
    // The walk counts only if it ends right behind the sample and that sample was the last to get
    // an instant.
    const WalkResult walked = walkFileRange(fd_, from, real.offset + kSampleSize, walk);
    if (walked.failed() || walked.completeBytes != real.offset + kSampleSize ||
        walk.lastAt != real.offset || !walk.last)
        return unknown;
    return Instant{Instant::Kind::known, *walk.last};
}

} // namespace light
