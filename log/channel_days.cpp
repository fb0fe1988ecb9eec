#include "log/channel_days.h"

#include "log/line_sort_order.h"
#include "log/log_parts.h"
#include "log/record.h"
#include "log/threads.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <numeric>

namespace light {

namespace {

// A channel day's lines counted in one stretch of one part of the list.
struct Count {
    std::uint64_t place; // the stretch in file order; once merged, its date
    std::uint64_t lines;
    std::uint8_t bucket;
};

struct PartCounts {
    std::vector<Count> counts;
    std::uint64_t unreadable = 0;
    bool stopped = false, tooMany = false;
};

// A stretch as the list holds them, in file order.
struct FoundStretch {
    std::uint64_t begin, dateKey;
    DateStamp date;
};

std::uint64_t fromLittleEndian(std::uint64_t bytes) {
    if constexpr (std::endian::native == std::endian::little)
        return bytes;
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i)
        swapped = swapped << 8 | (bytes >> 8 * i & 0xff);
    return swapped;
}

// The room for keys beyond a channel day's lines, where the lines of other
// channels after its last one are read.
constexpr std::size_t kReadSlack = 4096;

} // namespace

ChannelDayPlan ChannelDayPlan::make(int fd, const HitList& hits, StopToken stop,
                                    std::uint64_t minPart) {
    ChannelDayPlan plan(hits);
    const std::uint64_t n = hits.size();
    const TextRanks& ranks = TextRanks::get();
    std::vector<FoundStretch> found;
    bool tooMany = false;
    DateStamp last;
    hits.forEachRun([&](const HitRun& run) {
        if (tooMany || (!found.empty() && run.date == last))
            return;
        if (found.size() == kMaxStretches)
            tooMany = true;
        else
            found.push_back({run.firstLine, ranks.dateKey(run.date), run.date});
        last = run.date;
    });
    if (tooMany)
        return plan;
    const auto endOf = [&](std::uint64_t s) {
        return s + 1 < found.size() ? found[s + 1].begin : n;
    };

    // The dates in date order, each one's stretches in file order.
    std::vector<std::uint64_t> byDate(found.size());
    std::iota(byDate.begin(), byDate.end(), std::uint64_t(0));
    std::stable_sort(byDate.begin(), byDate.end(), [&](std::uint64_t a, std::uint64_t b) {
        return found[a].dateKey < found[b].dateKey;
    });
    std::vector<std::uint32_t> dateOf(found.size());
    plan.stretches_.reserve(found.size());
    for (std::size_t r = 0; r < byDate.size(); ++r) {
        const FoundStretch& s = found[byDate[r]];
        if (r == 0 || !(s.date == found[byDate[r - 1]].date))
            plan.dates_.push_back({s.date, r, 0});
        ++plan.dates_.back().stretches;
        dateOf[byDate[r]] = static_cast<std::uint32_t>(plan.dates_.size() - 1);
        plan.stretches_.push_back({s.begin, endOf(byDate[r])});
    }

    // Every listed record read once, in file order, in parts.
    const unsigned parts = static_cast<unsigned>(std::clamp<std::uint64_t>(
        n / std::max<std::uint64_t>(minPart, 1), 1, std::min(processorCount(), kMaxLogParts)));
    std::vector<PartCounts> counted(parts);
    std::atomic<std::uint64_t> countsKept{0}; // of all parts: the plan's memory stays small
    runInParts(parts, [&](std::size_t p) {
        const std::uint64_t begin = n * p / parts, end = n * (p + 1) / parts;
        PartCounts& part = counted[p];
        if (begin == end)
            return;
        RecordReader reader(fd, std::size_t(1) << 20);
        HitList::Cursor cursor(hits);
        std::uint64_t lines[256] = {};
        std::uint8_t seen[256];
        unsigned seenCount = 0;
        std::uint64_t s = static_cast<std::uint64_t>(
            std::upper_bound(found.begin(), found.end(), begin,
                             [](std::uint64_t l, const FoundStretch& f) { return l < f.begin; }) -
            found.begin() - 1);
        const auto flush = [&] {
            for (unsigned i = 0; i < seenCount; ++i) {
                const std::uint8_t b = seen[i];
                if (b == 0)
                    part.unreadable += lines[b];
                else
                    part.counts.push_back({s, lines[b], b});
                lines[b] = 0;
            }
            part.tooMany = (countsKept += seenCount) > kMaxDays;
            seenCount = 0;
        };
        for (std::uint64_t line = begin; line < end && !part.tooMany;) {
            const HitRun& run = cursor.find(line);
            // A stretch starts with a run of its own.
            while (s + 1 < found.size() && found[s + 1].begin <= line) {
                flush();
                ++s;
            }
            const std::uint64_t runEnd = std::min(run.endLine(), end);
            const std::uint64_t limit = run.offsetOf(run.endLine());
            for (; line < runEnd; ++line) {
                if ((line & 0xffff) == 0 && (part.stopped = stop.requested()))
                    return;
                const std::uint8_t b = ranks.channelBucket(reader.at(run.offsetOf(line), limit));
                if (lines[b]++ == 0)
                    seen[seenCount++] = b;
            }
        }
        flush();
    });

    std::vector<Count> all;
    for (const PartCounts& part : counted) {
        if (part.stopped) {
            plan.status_ = Status::stopped;
            return plan;
        }
        if (part.tooMany)
            return plan;
        all.insert(all.end(), part.counts.begin(), part.counts.end());
        plan.unreadable_ += part.unreadable;
    }
    // The channel days in the rows' order: channel, then date.
    for (Count& c : all)
        c.place = dateOf[c.place];
    std::sort(all.begin(), all.end(), [](const Count& a, const Count& b) {
        return a.bucket < b.bucket || (a.bucket == b.bucket && a.place < b.place);
    });
    std::uint64_t reads = 0;
    std::vector<std::uint64_t> dateLines(plan.dates_.size());
    for (std::size_t d = 0; d < plan.dates_.size(); ++d) {
        const Date& date = plan.dates_[d];
        for (std::uint64_t k = 0; k < date.stretches; ++k) {
            const Stretch& s = plan.stretches_[date.firstStretch + k];
            dateLines[d] += s.end - s.begin;
        }
    }
    for (const Count& c : all) {
        if (!plan.days_.empty() && plan.days_.back().bucket == c.bucket &&
            plan.days_.back().date == c.place) {
            plan.days_.back().lines += c.lines;
            continue;
        }
        if (plan.days_.size() == kMaxDays) {
            plan.days_.clear();
            return plan;
        }
        plan.days_.push_back({static_cast<std::uint32_t>(c.place), c.bucket, c.lines});
        reads += dateLines[c.place];
    }
    if (reads > kMaxListReads * n) {
        plan.days_.clear();
        return plan;
    }
    plan.status_ = Status::planned;
    return plan;
}

std::size_t ChannelDayPlan::memoryBytes() const {
    return stretches_.capacity() * sizeof(Stretch) + dates_.capacity() * sizeof(Date) +
           days_.capacity() * sizeof(ChannelDay);
}

void ChannelDayPlan::read(const ChannelDay& day, ChannelDayReader& reader,
                          ChannelDayKeys& keys) const {
    const TextRanks& ranks = TextRanks::get();
    // Every line's time and reading bytes are written, and the count moves
    // on only for a line of the channel: a jump on the channel, which no
    // processor foresees in a day out of order, took twice the time. They
    // become keys once the channel's lines are all there.
    const std::uint8_t tag = ranks.tagOf(day.bucket);
    std::size_t count = 0;
    std::size_t room = static_cast<std::size_t>(day.lines) + kReadSlack;
    keys.resize(room);
    std::uint64_t* out = keys.data();
    const Date& date = dates_[day.date];
    HitList::Cursor cursor(*hits_);
    for (std::uint64_t k = 0; k < date.stretches; ++k) {
        const Stretch& s = stretches_[date.firstStretch + k];
        for (std::uint64_t line = s.begin; line < s.end;) {
            const HitRun& run = cursor.find(line);
            const std::uint64_t runEnd = std::min(run.endLine(), s.end);
            const std::uint64_t limit = run.offsetOf(run.endLine());
            while (line < runEnd) {
                const std::uint8_t* r = reader.records.at(run.offsetOf(line), limit);
                if (!r) {
                    ++line; // the log was cut short since
                    continue;
                }
                if (room - count <= 1) {
                    // More lines of the channel than planned: the log changed.
                    room *= 2;
                    keys.resize(room);
                    out = keys.data();
                }
                // As many as the block holds and the keys have room for,
                // each of them of the channel at most.
                const std::uint64_t n = std::min<std::uint64_t>(
                    {runEnd - line, reader.records.recordsFrom(run.offsetOf(line)),
                     room - count - 1});
                for (const std::uint8_t* const end = r + n * kSampleSize; r != end;
                     r += kSampleSize) {
                    std::memcpy(&out[count], r + 1, sizeof(std::uint64_t));
                    count += r[0] == tag;
                }
                line += n;
            }
        }
    }
    keys.resize(count);
    bool inOrder = true;
    for (std::size_t i = 0; i < count; ++i) {
        // The record's bytes after its tag, little-endian in the log: the
        // time's four, then the average and the value.
        std::uint8_t record[kSampleSize];
        const std::uint64_t bytes = fromLittleEndian(out[i]);
        std::memcpy(record + 1, &out[i], sizeof(std::uint64_t));
        const std::uint64_t key = std::uint64_t(ranks.timeKey(record)) << 32 |
                                  ranks.rankedReading(static_cast<std::uint32_t>(bytes >> 32));
        inOrder = inOrder && (i == 0 || out[i - 1] <= key);
        out[i] = key;
    }
    if (inOrder)
        return; // a day in time order, as a log mostly has them
    if (count > ChannelDayReader::kBufferedKeys)
        sortKeys(out, count);
    else
        sortKeysThrough(out, count, reader.buffer);
}

} // namespace light
