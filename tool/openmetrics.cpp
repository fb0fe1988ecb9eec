// havakko-log openmetrics: the listed samples as OpenMetrics text that
// `promtool tsdb create-blocks-from openmetrics` backfills.
//
// OpenMetrics wants each series' samples together and promtool drops, without
// a word, every sample not later than the one before it in its series. So the
// tool first walks the log once to learn which sensors it lists and whether
// each one's times already rise strictly, then writes the sensors in batches
// (tool/series_batches.h), one walk a batch: the first sensor of a batch, if
// in order, streams from the walk, any other is gathered (16 bytes a
// sample), put in order, and written with each time once (the first sample
// the log holds for it). Every walk stops at the size the log had at the
// start, so a recorder appending meanwhile cannot make two walks disagree.
#include "tool/commands.h"
#include "tool/exit_status.h"
#include "tool/metric_families.h"

#include "log/decimal_digits.h"
#include "log/index_clock.h"
#include "log/index_file.h"
#include "log/index_plan.h"
#include "log/search.h"
#include "log/unix_time.h"
#include "log/walker.h"
#include "tool/series_batches.h"
#include "tool/translation.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace light::tool {

namespace {

// The series written: channels 0 to 3, the monitor's sensors 1 to 4.
constexpr unsigned kSensorCount = 4;

// Every dated sample with its Unix time (every one goes through the clock, so
// that each walk reads the repeated hour alike) and whether the window lists it.
// With undated, the samples before the first day header too, with no time.
template <class OnSample> class TimedSamples {
public:
    TimedSamples(const light::SearchWindow& window, OnSample& onSample, bool undated)
        : filter_(window), onSample_(onSample), undated_(undated) {}

    void day(const light::DateStamp& date) {
        dated_ = true;
        dayInside_ = filter_.dateInside(date);
        clock_.day(date);
    }
    // Goes on at a range of the index (log/index_plan.h), after the sample
    // whose instant is before, if any.
    void enter(const light::PlanRange& range, const light::IndexClock::Instant& before) {
        if (before.kind == light::IndexClock::Instant::Kind::known)
            clock_.follow(before.at);
        if (range.start != light::PlanRange::Start::header) {
            dated_ = range.dated;
            if (range.dated)
                day(range.date);
        }
    }
    void sample(const light::Sample& sample) {
        if (!dated_) {
            if (undated_)
                onSample_(sample, std::nullopt);
            return;
        }
        const std::optional<light::UnixHundredths> t = clock_.at(sample.time);
        if (dayInside_ && filter_.timeInside(sample.time))
            onSample_(sample, t);
    }

private:
    light::WindowFilter filter_;
    light::UnixTimes clock_;
    OnSample& onSample_;
    bool undated_;
    bool dated_ = false, dayInside_ = false;
};

struct Series {
    std::uint64_t count = 0;
    bool rising = true; // each time later than the one before
    light::UnixHundredths last = 0;
};

struct Point {
    light::UnixHundredths time;
    std::uint16_t value;
};

// A label value as OpenMetrics escapes it.
std::string escapedLabel(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

// "value seconds.hundredths\n" after the series' prefix.
void putPoint(Output& out, const std::string& prefix, const Point& point) {
    char* const start = out.reserve(prefix.size() + 48);
    char* p = std::copy(prefix.begin(), prefix.end(), start);
    p = light::digits::putShort(p, point.value);
    *p++ = ' ';
    const light::UnixHundredths t = point.time;
    if (t < 0)
        *p++ = '-';
    const std::uint64_t magnitude = t < 0 ? 0 - static_cast<std::uint64_t>(t) : t;
    p = std::to_chars(p, p + 24, magnitude / 100).ptr;
    *p++ = '.';
    p = light::digits::putPair(p, static_cast<unsigned>(magnitude % 100));
    *p++ = '\n';
    out.commit(static_cast<std::size_t>(p - start));
}

// The most samples one walk gathers for the sensors it does not stream, 16
// bytes each.
constexpr std::uint64_t kHeldPoints = std::uint64_t(16) << 20;

} // namespace

int runOpenMetrics(const Options& options, int fd, Output& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return readFailed(options, errno);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // By the index, where there is a valid one: each range walked on its
    // own, after the instant of the last real sample before it wherever the
    // clock changes in its stretch (those are walked whole) or the index
    // cannot tell (a group of dates, the bytes after the checkpoint).
    std::optional<light::LogIndex> index = indexOf(options, fd);
    std::vector<light::PlanRange> ranges;
    std::optional<light::IndexClock> instants;
    std::optional<light::ExactReads> exact;
    if (options.all)
        index.reset(); // every sample: the whole log is walked anyway, undated ones too
    if (index) {
        ranges =
            light::planWindow(index->data(), options.window,
                              {[](const light::Stretch& s) { return !light::steadyDay(s.date); }});
        instants.emplace(fd, index->data());
        exact.emplace(fd);
    }
    // Walks the window; false where the index did not hold (nothing useful
    // was found then).
    const auto walkIndexed = [&](auto& visitor, light::WalkResult& result) {
        const light::IndexData& data = index->data();
        bool known = true;
        const light::RangesWalk walked = light::walkRanges(
            fd, data, ranges, 0, ranges.size(), size,
            [&](const light::PlanRange& range) {
                light::IndexClock::Instant before;
                const bool needed = range.stretch >= data.stretches.size() ||
                                    data.stretches[range.stretch].mixed ||
                                    !light::steadyDay(data.stretches[range.stretch].date);
                if (needed && range.start != light::PlanRange::Start::mark) {
                    before = instants->before(range.stretch);
                    known = known && before.kind != light::IndexClock::Instant::Kind::unknown;
                }
                visitor.enter(range, before);
            },
            [&](std::uint64_t from, std::uint64_t to) {
                return light::walkFileRange(fd, from, to, visitor);
            },
            true);
        result = walked.last;
        return walked.holds && known;
    };
    const auto walk = [&](auto&& onSample, auto&& reset) {
        if (index) {
            TimedSamples visitor(options.window, onSample, false);
            light::WalkResult result;
            if (walkIndexed(visitor, result))
                return result;
            index.reset(); // what the index says is not the log: walked whole from now on
            reset();
        }
        TimedSamples visitor(options.window, onSample, options.all);
        return light::walkFileRange(fd, 0, size, visitor);
    };

    std::array<Series, 256> series{};
    std::uint64_t unreal = 0, others = 0;
    const light::WalkResult survey = walk(
        [&](const light::Sample& s, std::optional<light::UnixHundredths> t) {
            if (s.channel >= kSensorCount) {
                ++others; // no sensor of the monitor's: no series
                return;
            }
            if (!t) {
                ++unreal;
                return;
            }
            Series& one = series[s.channel];
            if (one.count++ > 0 && *t <= one.last)
                one.rising = false;
            one.last = *t;
        },
        [&] {
            series = {};
            unreal = others = 0;
        });
    if (survey.failed())
        return readFailed(options, survey.error);

    out.put(familyLines(kLightValue, "Raw reading of a light sensor, 0 to 65535.", true));
    const std::string host = escapedLabel(options.host.empty() ? hostName() : options.host);
    std::uint64_t repeated = 0;
    std::vector<std::uint64_t> counts(series.size());
    std::vector<bool> rising(series.size());
    for (unsigned channel = 0; channel < series.size(); ++channel) {
        counts[channel] = series[channel].count;
        rising[channel] = series[channel].rising;
    }
    for (const SeriesBatch& batch : seriesBatches(counts, rising, kHeldPoints)) {
        // Written in order, each time once however the file may have changed
        // since the survey.
        struct Writer {
            std::string prefix;
            bool streams = false, any = false;
            light::UnixHundredths last = 0;
            std::vector<Point> points;
        };
        std::vector<Writer> writers(batch.end - batch.first);
        for (unsigned channel = batch.first; channel < batch.end; ++channel) {
            Writer& w = writers[channel - batch.first];
            w.prefix = std::string(kLightValue.name) + "{sensor=\"" + std::to_string(channel + 1) +
                       "\",host=\"" + host + "\"} ";
            w.streams = channel == batch.first && series[channel].rising;
            if (!w.streams)
                w.points.reserve(series[channel].count);
        }
        const auto put = [&](Writer& w, const Point& point) {
            if (w.any && point.time <= w.last) {
                ++repeated;
                return;
            }
            putPoint(out, w.prefix, point);
            w.any = true;
            w.last = point.time;
        };
        const light::WalkResult pass = walk(
            [&](const light::Sample& s, std::optional<light::UnixHundredths> t) {
                if (!t || s.channel < batch.first || s.channel >= batch.end ||
                    series[s.channel].count == 0)
                    return;
                Writer& w = writers[s.channel - batch.first];
                if (w.streams)
                    put(w, Point{*t, s.value});
                else
                    w.points.push_back(Point{*t, s.value});
            },
            [&] {
                for (Writer& w : writers)
                    w.points.clear();
            });
        if (pass.failed())
            return readFailed(options, pass.error);
        for (Writer& w : writers) {
            std::stable_sort(w.points.begin(), w.points.end(),
                             [](const Point& a, const Point& b) { return a.time < b.time; });
            for (const Point& point : w.points)
                put(w, point);
            std::vector<Point>().swap(w.points);
        }
    }
    out.put("# EOF\n");
    out.flush();

    if (unreal > 0)
        complain(ngettext("%llu sample with no real date or time was left out",
                          "%llu samples with no real date or time were left out", unreal),
                 static_cast<unsigned long long>(unreal));
    if (others > 0)
        complain(ngettext("%llu sample of a channel other than sensors 1 to 4 was left out",
                          "%llu samples of channels other than sensors 1 to 4 were left out",
                          others),
                 static_cast<unsigned long long>(others));
    if (repeated > 0)
        complain(ngettext("%llu sample repeated a time already written for its sensor and was "
                          "left out",
                          "%llu samples repeated a time already written for their sensor and "
                          "were left out",
                          repeated),
                 static_cast<unsigned long long>(repeated));
    return kDone;
}

} // namespace light::tool
