#include "tool/last_samples.h"

#include "log/calendar.h"
#include "log/file_io.h"
#include "log/index_clock.h"
#include "log/index_plan.h"
#include "log/log_parts.h"

#include <algorithm>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace light::tool {

namespace {

// A sensor's last sample as the walk leaves it: with its instant where the
// clock converted it, else in a steady hour, whose date and time give it.
struct Kept {
    light::DateStamp date;
    light::TimeStamp time;
    std::uint16_t value = 0;
    bool seen = false;
    bool timed = false;
    light::UnixHundredths instant = 0;
};

light::UnixHundredths instantOf(const Kept& kept) {
    if (kept.timed)
        return kept.instant;
    light::UnixTimes clock;
    clock.day(kept.date);
    return *clock.at(kept.time);
}

// Walks the log or a part of it that begins with a day header. On cache
// lines of its own: the parts' visitors stand side by side, and one's stores
// next to what another read took metrics of 1 GiB 0.15 s instead of 0.10 s.
class alignas(64) LastKept {
public:
    // before: the instant of the last sample before the part, if any.
    explicit LastKept(std::optional<light::UnixHundredths> before = std::nullopt)
        : before_(before) {}

    void day(const light::DateStamp& date) {
        converting_ = false;
        date_ = date;
        clock_.day(date);
    }
    void sample(const light::Sample& s) { take(s); }

    // Whether it converted with no instant before it: its times are right
    // only where nothing before the part has one.
    bool leaned() const { return leaned_; }
    bool any() const { return last_ >= 0; }
    light::UnixHundredths lastInstant() const { return instantOf(kept_[last_]); }

    // Takes in what the walk of the part after this one kept.
    void add(const LastKept& later) {
        for (std::size_t c = 0; c < kept_.size(); ++c)
            if (later.kept_[c].seen)
                kept_[c] = later.kept_[c];
        if (later.last_ >= 0)
            last_ = later.last_;
    }

    LastSamples result(const light::WalkResult& walk) const {
        LastSamples out;
        out.walk = walk;
        for (std::size_t c = 0; c < kept_.size(); ++c)
            if (kept_[c].seen)
                out.sensors[c] = LastSample{true, kept_[c].value, instantOf(kept_[c])};
        return out;
    }

private:
    void keep(const light::Sample s) {
        kept_[s.channel] = Kept{date_, s.time, s.value, true, false, 0};
    }

    void take(const light::Sample s) {
        if (converting_) {
            convert(s);
        } else if (light::isRealTime(s.time)) {
            if (clock_.steadyHour(s.time.hour)) {
                keep(s);
                last_ = s.channel;
            } else if (light::isRealDate(date_)) {
                startConverting();
                convert(s);
            }
        }
    }

    // Out of line: inlined, the time that at() takes by reference kept every
    // sample in memory, and the steady path read it back from there
    // (metrics of 1 GiB: 0.17 s against 0.10 s).
    [[gnu::noinline]] void convert(const light::Sample s) {
        if (const auto t = clock_.at(s.time)) {
            kept_[s.channel] = Kept{date_, s.time, s.value, true, true, *t};
            last_ = s.channel;
        }
    }

    // The clock changes in the hour of the sample at hand: the rest of the
    // day goes through the clock, after the sample kept last.
    void startConverting() {
        converting_ = true;
        if (last_ >= 0)
            clock_.follow(instantOf(kept_[last_]));
        else if (before_)
            clock_.follow(*before_);
        else
            leaned_ = true;
    }

    std::array<Kept, 256> kept_{};
    int last_ = -1; // the channel of the last sample kept
    light::UnixTimes clock_;
    light::DateStamp date_;
    bool converting_ = false; // every sample of the day through clock_
    std::optional<light::UnixHundredths> before_;
    bool leaned_ = false;
};

// The walks of the parts kept taken together, walking again each part that
// leaned on the parts before it; nothing where a part's second walk ended
// elsewhere.
std::optional<LastSamples> joined(int fd, const light::JoinedParts& walked,
                                  std::vector<LastKept>& parts) {
    LastKept& all = parts[walked.kept[0]];
    for (std::size_t i = 1; i < walked.kept.size(); ++i) {
        LastKept& part = parts[walked.kept[i]];
        const light::WalkResult& walk = walked.walks[i];
        if (part.leaned() && all.any()) {
            LastKept again(all.lastInstant());
            const light::WalkResult second =
                light::walkFileRange(fd, walked.starts[i], walk.fileBytes, again);
            if (second.failed() || second.completeBytes != walk.completeBytes ||
                second.fileBytes != walk.fileBytes)
                return std::nullopt;
            part = again;
        }
        all.add(part);
    }
    return all.result(walked.last);
}

// By the index: the walk of what follows its checkpoint, and the samples its
// channel marks name for the sensors that walk did not meet. None where the
// log does not hold what the index says, or an instant cannot be had from it.
std::optional<LastSamples> indexed(int fd, const light::IndexData& index) {
    using Kind = light::IndexClock::Instant::Kind;
    light::IndexClock clock(fd, index);
    const std::size_t count = index.stretches.size();
    // The day at the checkpoint: where the clock changes on it, its samples
    // before the checkpoint decide the instants after it, so it is walked.
    const bool wholeDay = index.dated && !light::steadyDay(index.stretches.back().date);
    const light::IndexClock::Instant before = clock.before(wholeDay ? count - 1 : count);
    if (before.kind == Kind::unknown)
        return std::nullopt;
    const auto checkHeader = [&](const light::Stretch& s) {
        std::uint8_t bytes[light::kDayHeaderSize];
        return light::readWholeAt(fd, bytes, sizeof bytes, s.start) && bytes[0] == light::kDayTag &&
               light::decodeDateBody(bytes + 1) == s.date;
    };
    if (index.dated && !checkHeader(index.stretches.back()))
        return std::nullopt;
    LastKept last(before.kind == Kind::known ? std::optional(before.at) : std::nullopt);
    if (index.dated && !wholeDay)
        last.day(index.stretches.back().date);
    const std::uint64_t from = wholeDay ? index.stretches.back().start : index.checkpoint;
    const light::WalkResult walk = light::walkFileRange(fd, from, UINT64_MAX, last);
    LastSamples out = last.result(walk);
    if (walk.failed())
        return out;
    for (const light::ChannelMark& mark : index.channels) {
        if (out.sensors[mark.channel].seen)
            continue;
        const auto after = std::upper_bound(
            index.stretches.begin(), index.stretches.end(), mark.sample.offset,
            [](std::uint64_t at, const light::Stretch& s) { return at < s.start; });
        const std::size_t k = static_cast<std::size_t>(after - index.stretches.begin()) - 1;
        const light::IndexClock::Instant at = clock.of(mark.sample, k);
        std::uint8_t bytes[light::kSampleSize];
        if (at.kind != Kind::known ||
            !light::readWholeAt(fd, bytes, sizeof bytes, mark.sample.offset) ||
            bytes[0] != mark.channel)
            return std::nullopt;
        out.sensors[mark.channel] =
            LastSample{true, static_cast<std::uint16_t>(bytes[7] | bytes[8] << 8), at.at};
    }
    return out;
}

} // namespace

LastSamples lastSamples(int fd, const light::LogIndex& index) {
    {
        const light::ExactReads exact(fd);
        if (std::optional<LastSamples> found = indexed(fd, index.data()))
            return *found;
    }
    return lastSamples(fd);
}

LastSamples lastSamples(int fd, const std::vector<std::uint64_t>& cuts) {
    if (cuts.size() > 1) {
        std::vector<LastKept> parts(cuts.size());
        if (const std::optional<light::JoinedParts> walked = light::walkJoinedVisitors(
                fd, cuts, UINT64_MAX, parts, [](std::uint64_t) { return LastKept(); }))
            if (std::optional<LastSamples> all = joined(fd, *walked, parts))
                return *all;
    }
    LastKept one;
    const light::WalkResult walk = light::walkFile(fd, one);
    return one.result(walk);
}

LastSamples lastSamples(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        return lastSamples(fd, light::cutLog(fd, static_cast<std::uint64_t>(st.st_size)));
    return lastSamples(fd, {0});
}

} // namespace light::tool
