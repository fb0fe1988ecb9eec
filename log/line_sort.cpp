#include "log/line_sort.h"

#include "log/line_reader.h"
#include "log/line_sort_order.h"
#include "log/line_sort_pairs.h"
#include "log/log_parts.h"
#include "log/record.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// Not the plain way, every line's key (lineKey) read in file order and the
// keys sorted with std::sort: that takes three times the memory, 24 bytes a
// line against 8, and is far slower. bench-log's BM_SortLines against
// BM_StdSortOfKeys, 10 M lines of a generated log in the page cache, on 15
// cores busy with other builds, 4.1.2027:
//   lines as a log holds them, in time order      16 ms against 712 ms
//   every day's samples shuffled                  48 ms against 970 ms

namespace light {

namespace {

// The lines of one channel come in file order; the lines of one date are
// stretches of consecutive lines (a day is listed in one piece unless the
// clock went back to it).
struct Stretch {
    std::uint64_t firstLine;
    std::uint64_t dateKey;
    std::uint32_t rank = 0; // its place among all stretches in date order
    std::uint32_t date = 0; // the number of its date in date order
};

// Where the lines of one stretch are among one channel's.
struct Piece {
    std::uint32_t rank, begin, end;
};

// The lines of one channel and one date not in order: order[begin, end).
struct Group {
    std::uint32_t date, bucket;
    std::uint64_t begin, end;
};

// A line of equal time to another in its group, and its place in order.
struct TiePair {
    std::uint32_t line, at;
};
struct TieRange {
    std::uint64_t begin, end;
};

class Sorter {
    static constexpr unsigned kBuckets = 256;

public:
    Sorter(int fd, const HitList& hits, StopToken stop, std::uint64_t minPart)
        : fd_(fd), hits_(hits), ranks_(TextRanks::get()), stop_(stop), n_(hits.size()),
          parts_(static_cast<unsigned>(
              std::clamp<std::uint64_t>(n_ / std::max<std::uint64_t>(minPart, 1), 1,
                                        std::min(processorCount(), kMaxLogParts)))),
          tieChunk_(static_cast<std::size_t>(std::clamp<std::uint64_t>(minPart, 2, kTieChunk))),
          sortBuffer_(
              static_cast<std::size_t>(std::clamp<std::uint64_t>(minPart, 64, kSortBuffer))) {}

    // The memory the sort takes besides its two arrays: what it holds for
    // each stretch, its read buffers (a block a part, and the channels') and
    // each part's lines of equal times.
    std::uint64_t sideBytes() const {
        const std::uint64_t perStretch =
            sizeof(Stretch) + sizeof(Piece) + 3 * sizeof(std::uint32_t) + 1;
        const std::uint64_t perPart = (std::uint64_t(1) << 20) + sizeof(Part);
        const std::uint64_t perTask = (64 << 10) +
                                      tieChunk_ * (sizeof(TiePair) + sizeof(TieRange) / 2) +
                                      sortBuffer_ * 2 * sizeof(std::uint32_t);
        return stretchCount() * perStretch + (parts_ + 4) * perPart + parts_ * perTask +
               2 * kMaxGroups * sizeof(Group);
    }
    std::uint64_t stretchCount() const {
        std::uint64_t count = 0;
        DateStamp last;
        hits_.forEachRun([&](const HitRun& run) {
            if (count == 0 || !(run.date == last))
                ++count;
            last = run.date;
        });
        return count;
    }

    // Sorts into order, with scratch as room; false when asked to stop or
    // out of room (outOfRoom()).
    bool outOfRoom() const { return outOfRoom_; }
    bool run(std::uint32_t* order, std::uint32_t* scratch) {
        order_ = order;
        scratch_ = scratch;
        return findStretches() && splitByChannel() && orderEachChannel() && sortEachDate();
    }

private:
    bool stopping() const { return stop_.requested(); }

    bool findStretches() {
        hits_.forEachRun([this](const HitRun& run) {
            if (stretches_.empty() || !(run.date == lastDate_))
                stretches_.push_back({run.firstLine, ranks_.dateKey(run.date)});
            lastDate_ = run.date;
        });
        std::vector<std::uint32_t> byDate(stretches_.size());
        for (std::uint32_t i = 0; i < byDate.size(); ++i)
            byDate[i] = i;
        std::stable_sort(byDate.begin(), byDate.end(), [this](std::uint32_t a, std::uint32_t b) {
            return stretches_[a].dateKey < stretches_[b].dateKey;
        });
        std::uint32_t date = 0;
        for (std::uint32_t r = 0; r < byDate.size(); ++r) {
            Stretch& s = stretches_[byDate[r]];
            if (r > 0 && s.dateKey != stretches_[byDate[r - 1]].dateKey)
                ++date;
            s.rank = r;
            s.date = date;
        }
        // A date listed in more than one stretch is checked whole.
        unsorted_.assign(stretches_.empty() ? 0 : date + 1, 0);
        for (std::uint32_t r = 1; r < byDate.size(); ++r) {
            if (stretches_[byDate[r]].date == stretches_[byDate[r - 1]].date)
                unsorted_[stretches_[byDate[r]].date] = 1;
        }
        return !stopping();
    }

    // The line before in a bucket: its stretch, time and raw reading.
    struct Last {
        std::uint64_t stretch = UINT64_MAX;
        std::uint32_t time = 0, reading = 0;
    };
    // What a part of the lines found: how many of each bucket, the first and
    // the last line of each (to check the order where parts meet), and the
    // stretches whose lines of one channel it found out of order.
    struct Part {
        std::uint64_t count[kBuckets] = {};
        Last first[kBuckets], last[kBuckets];
        std::vector<std::uint64_t> unsortedStretches;
        bool stopped = false;
    };

    // Reads every record once, in file order: each line's channel goes into
    // scratch (a byte a line), and a date whose lines of one channel are not
    // in order is marked. Then a stable split by channel from scratch into
    // order. Bucket 0 holds the lines that cannot be read, the empty texts.
    // Both run in parts of the lines, each on a thread of its own.
    bool splitByChannel() {
        std::vector<Part> parts(parts_);
        const auto lineOfPart = [this](std::uint64_t p) { return n_ * p / parts_; };
        runInParts(parts_, [&](std::size_t p) {
            // The fresh pages of both arrays come in here, on every part's
            // thread: left to the first writes, most of them would come in
            // on the few threads that order the channels.
            const std::uint64_t begin = lineOfPart(p), end = lineOfPart(p + 1);
            populate(order_ + begin, (end - begin) * sizeof(std::uint32_t));
            populate(scratch_ + begin, (end - begin) * sizeof(std::uint32_t));
            scanLines(begin, end, parts[p]);
        });
        Last before[kBuckets];
        for (const Part& part : parts) {
            if (part.stopped)
                return false;
            for (const std::uint64_t stretch : part.unsortedStretches)
                unsorted_[stretches_[stretch].date] = 1;
            for (unsigned b = 1; b < kBuckets; ++b) {
                const Last& first = part.first[b];
                if (first.stretch == UINT64_MAX)
                    continue;
                if (outOfOrder(before[b], first.stretch, first.time,
                               ranks_.rankedReading(first.reading)))
                    unsorted_[stretches_[first.stretch].date] = 1;
                before[b] = part.last[b];
            }
        }
        std::uint64_t at = 0;
        for (unsigned b = 0; b < kBuckets; ++b) {
            bucketStart_[b] = at;
            for (const Part& part : parts)
                at += part.count[b];
        }
        bucketStart_[kBuckets] = at;
        // Each part's lines of a bucket go after the earlier parts' ones.
        std::vector<std::uint64_t> next(std::size_t(parts_) * kBuckets);
        for (unsigned b = 0; b < kBuckets; ++b) {
            std::uint64_t to = bucketStart_[b];
            for (unsigned p = 0; p < parts_; ++p) {
                next[p * kBuckets + b] = to;
                to += parts[p].count[b];
            }
        }
        const std::uint8_t* const bucketOf = reinterpret_cast<const std::uint8_t*>(scratch_);
        std::atomic<bool> stopped{false};
        runInParts(parts_, [&](std::size_t p) {
            std::uint64_t* const to = &next[p * kBuckets];
            for (std::uint64_t line = lineOfPart(p); line < lineOfPart(p + 1); ++line) {
                if ((line & 0xfffff) == 0 && stopping()) {
                    stopped = true;
                    return;
                }
                order_[to[bucketOf[line]]++] = static_cast<std::uint32_t>(line);
            }
        });
        return !stopped;
    }

    // A line of a bucket is out of order after the line before in it when
    // both are of one stretch and its time, then its reading, is less.
    bool outOfOrder(const Last& before, std::uint64_t stretch, std::uint32_t time,
                    std::uint32_t rankedReading) const {
        return before.stretch == stretch && time <= before.time &&
               (time < before.time || rankedReading < ranks_.rankedReading(before.reading));
    }

    // The channels of lines [begin, end), as splitByChannel says.
    void scanLines(std::uint64_t begin, std::uint64_t end, Part& part) {
        std::uint8_t* const bucketOf = reinterpret_cast<std::uint8_t*>(scratch_);
        RecordReader reader(fd_, std::size_t(1) << 20);
        HitList::Cursor cursor(hits_);
        std::uint64_t stretch = begin < end ? stretchOf(begin) : 0;
        for (std::uint64_t line = begin; line < end;) {
            const HitRun& run = cursor.find(line);
            while (stretch + 1 < stretches_.size() && stretches_[stretch + 1].firstLine <= line)
                ++stretch;
            const std::uint64_t runEnd = std::min(run.endLine(), end);
            for (; line < runEnd; ++line) {
                if ((line & 0xffff) == 0 && (part.stopped = stopping()))
                    return;
                const std::uint8_t* r = reader.at(run.offsetOf(line));
                const std::uint8_t bucket = ranks_.channelBucket(r);
                if (bucket != 0) {
                    // The readings are ranked only between lines of one time.
                    const std::uint32_t time = ranks_.timeKey(r);
                    const std::uint32_t reading =
                        std::uint32_t(r[7] | r[8] << 8) << 16 | std::uint32_t(r[5] | r[6] << 8);
                    Last& before = part.last[bucket];
                    if (before.stretch == UINT64_MAX)
                        part.first[bucket] = {stretch, time, reading};
                    else if (outOfOrder(before, stretch, time, ranks_.readingKey(r)) &&
                             (part.unsortedStretches.empty() ||
                              part.unsortedStretches.back() != stretch))
                        part.unsortedStretches.push_back(stretch);
                    before = {stretch, time, reading};
                }
                bucketOf[line] = bucket;
                ++part.count[bucket];
            }
        }
    }

    // Within each channel, the stretches go in date order (each one's lines
    // stay in file order), and each date marked unsorted is noted as one
    // group a channel. The channels are ordered at once, each on a thread of
    // its own.
    bool orderEachChannel() {
        dateByRank_.resize(stretches_.size());
        stretchByRank_.resize(stretches_.size());
        for (std::uint32_t i = 0; i < stretches_.size(); ++i) {
            dateByRank_[stretches_[i].rank] = stretches_[i].date;
            stretchByRank_[stretches_[i].rank] = i;
        }
        std::vector<unsigned> busy;
        for (unsigned b = 1; b < kBuckets; ++b) {
            if (bucketStart_[b + 1] - bucketStart_[b] > 1)
                busy.push_back(b);
        }
        const std::size_t tasks = std::min<std::size_t>(busy.size(), parts_);
        std::atomic<bool> stopped{false};
        runInParts(tasks, [&](std::size_t t) {
            for (std::size_t i = t; i < busy.size() && !stopped; i += tasks) {
                if (!orderChannel(busy[i]))
                    stopped = true;
            }
        });
        if (stopped)
            return false;
        for (unsigned b = 1; b < kBuckets; ++b) {
            groups_.insert(groups_.end(), groupsOf_[b].begin(), groupsOf_[b].end());
            std::vector<Group>().swap(groupsOf_[b]);
        }
        std::sort(groups_.begin(), groups_.end(), [](const Group& a, const Group& c) {
            return a.date < c.date || (a.date == c.date && a.bucket < c.bucket);
        });
        return !stopping();
    }

    bool orderChannel(unsigned b) {
        const std::uint64_t begin = bucketStart_[b], end = bucketStart_[b + 1];
        std::vector<Piece> pieces;
        std::uint64_t stretch = stretchOf(order_[begin]);
        std::uint64_t stretchEnd = endOf(stretch);
        pieces.push_back({stretches_[stretch].rank, std::uint32_t(begin), 0});
        for (std::uint64_t i = begin; i < end; ++i) {
            if (order_[i] < stretchEnd) {
                if ((i & 0xfffff) == 0 && stopping())
                    return false;
                continue;
            }
            stretch = stretchOf(order_[i]);
            stretchEnd = endOf(stretch);
            pieces.back().end = std::uint32_t(i);
            pieces.push_back({stretches_[stretch].rank, std::uint32_t(i), 0});
        }
        pieces.back().end = std::uint32_t(end);
        const auto byRank = [](const Piece& a, const Piece& c) { return a.rank < c.rank; };
        if (!std::is_sorted(pieces.begin(), pieces.end(), byRank)) {
            std::sort(pieces.begin(), pieces.end(), byRank);
            std::uint32_t* out = scratch_ + begin;
            for (const Piece& p : pieces) {
                std::memcpy(out, order_ + p.begin, (p.end - p.begin) * sizeof(std::uint32_t));
                out += p.end - p.begin;
            }
            std::memcpy(order_ + begin, scratch_ + begin, (end - begin) * sizeof(std::uint32_t));
        }
        // The pieces of one date now lie side by side.
        std::uint64_t at = begin;
        for (std::size_t p = 0; p < pieces.size();) {
            const std::uint32_t date = dateByRank_[pieces[p].rank];
            std::uint64_t length = 0;
            std::size_t q = p;
            for (; q < pieces.size() && dateByRank_[pieces[q].rank] == date; ++q)
                length += pieces[q].end - pieces[q].begin;
            if (unsorted_[date]) {
                if (++groupCount_ > kMaxGroups) {
                    outOfRoom_ = true;
                    return false;
                }
                groupsOf_[b].push_back({date, b, at, at + length});
            }
            at += length;
            p = q;
        }
        return true;
    }

    std::uint64_t stretchOf(std::uint64_t line) const {
        const auto after =
            std::upper_bound(stretches_.begin(), stretches_.end(), line,
                             [](std::uint64_t l, const Stretch& s) { return l < s.firstLine; });
        return static_cast<std::uint64_t>(after - stretches_.begin()) - 1;
    }
    std::uint64_t endOf(std::uint64_t stretch) const {
        return stretch + 1 < stretches_.size() ? stretches_[stretch + 1].firstLine : n_;
    }
    // Sorts the groups of each date noted in orderEachChannel, the dates at
    // once, each on one thread.
    bool sortEachDate() {
        std::vector<std::size_t> dateStarts;
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            if (g == 0 || groups_[g].date != groups_[g - 1].date)
                dateStarts.push_back(g);
        }
        dateStarts.push_back(groups_.size());
        const std::size_t dates = dateStarts.size() - 1;
        // The first rank of each date: its stretches are the ranks up to the next's.
        firstRankOf_.assign(unsorted_.size() + 1, static_cast<std::uint32_t>(stretches_.size()));
        for (std::uint32_t r = static_cast<std::uint32_t>(stretches_.size()); r-- > 0;)
            firstRankOf_[dateByRank_[r]] = r;
        for (std::size_t d = unsorted_.size(); d-- > 0;)
            firstRankOf_[d] = std::min(firstRankOf_[d], firstRankOf_[d + 1]);
        std::atomic<std::size_t> next{0};
        std::atomic<bool> stopped{false};
        runInParts(std::min<std::size_t>(dates, parts_), [&](std::size_t) {
            DateSorter sorter(*this);
            for (std::size_t d = next++; d < dates && !stopped; d = next++) {
                if (!sorter.sortDate(&groups_[dateStarts[d]], &groups_[dateStarts[d + 1]]))
                    stopped = true;
            }
        });
        return !stopped;
    }

    // One thread's sort of dates, with its readers and room for the lines
    // of equal times.
    class DateSorter {
    public:
        explicit DateSorter(Sorter& s)
            : s_(s), days_(s.fd_, std::size_t(1) << 20), ties_(s.fd_, std::size_t(64) << 10) {}

        // Sorts the groups [first, last) of one date. Every line of the date
        // is read once, in file order, and its time goes into scratch where
        // the line stands in order: its group is the one whose next line it
        // is, the lines of a group being in file order. Each group is then
        // sorted by time, and its lines of equal times by their readings.
        bool sortDate(const Group* first, const Group* last) {
            std::uint64_t next[kBuckets], end[kBuckets];
            std::fill(std::begin(next), std::end(next), 0);
            std::fill(std::begin(end), std::end(end), 0);
            for (const Group* g = first; g != last; ++g) {
                next[g->bucket] = g->begin;
                end[g->bucket] = g->end;
            }
            std::uint32_t* const order = s_.order_;
            const auto isNext = [&](unsigned b, std::uint64_t line) {
                return next[b] < end[b] && order[next[b]] == line;
            };
            HitList::Cursor cursor(s_.hits_);
            for (std::uint32_t r = s_.firstRankOf_[first->date];
                 r < s_.firstRankOf_[first->date + 1]; ++r) {
                const std::uint64_t stretch = s_.stretchByRank_[r];
                for (std::uint64_t line = s_.stretches_[stretch].firstLine;
                     line < s_.endOf(stretch); ++line) {
                    if ((line & 0xffff) == 0 && s_.stopping())
                        return false;
                    const HitRun& run = cursor.find(line);
                    const std::uint8_t* record = days_.at(run.offsetOf(line));
                    unsigned b = s_.ranks_.channelBucket(record);
                    if (!isNext(b, line)) {
                        // Not of a channel to sort here (unreadable when the
                        // lines were split), or the log changed since.
                        b = 0;
                        for (const Group* g = first; g != last && b == 0; ++g)
                            b = isNext(g->bucket, line) ? g->bucket : 0;
                        if (b == 0)
                            continue;
                        record = s_.ranks_.channelBucket(record) ? record : nullptr;
                    }
                    s_.scratch_[next[b]++] = record ? s_.ranks_.timeKey(record) : 0;
                }
            }
            for (const Group* g = first; g != last; ++g) {
                if (s_.stopping())
                    return false;
                sortGroup(s_.scratch_ + g->begin, order + g->begin,
                          static_cast<std::size_t>(g->end - g->begin));
                if (!sortTies(g->begin, g->end))
                    return false;
            }
            return true;
        }

    private:
        // A group that fits the buffer is sorted through it, a larger one in place.
        void sortGroup(std::uint32_t* keys, std::uint32_t* values, std::size_t n) {
            if (n > s_.sortBuffer_)
                sortPairs(keys, values, n);
            else
                sortPairsThrough(keys, values, n, buffer_);
        }

        // Sorts each stretch of equal times in order[begin, end) by reading.
        // Their lines' readings are read a chunk at a time, each chunk in
        // file order, into scratch in place of their times.
        bool sortTies(std::uint64_t begin, std::uint64_t end) {
            const std::uint32_t* const keys = s_.scratch_;
            std::size_t pending = 0;
            ranges_.clear();
            for (std::uint64_t i = begin; i < end;) {
                std::uint64_t j = i + 1;
                while (j < end && keys[j] == keys[i])
                    ++j;
                if (j - i > 1) {
                    if (pending + (j - i) > s_.tieChunk_ && !ranges_.empty()) {
                        if (!sortRanges())
                            return false;
                        pending = 0;
                    }
                    ranges_.push_back({i, j});
                    pending += static_cast<std::size_t>(j - i);
                }
                i = j;
            }
            return sortRanges();
        }

        // Reads the readings of the lines in ranges_, at most a chunk at a
        // time (a range may be longer), and sorts each range by them.
        bool sortRanges() {
            std::uint32_t* const order = s_.order_;
            std::uint32_t* const keys = s_.scratch_;
            std::size_t range = 0;
            std::uint64_t at = ranges_.empty() ? 0 : ranges_[0].begin;
            while (range < ranges_.size()) {
                if (s_.stopping())
                    return false;
                pairs_.clear();
                while (range < ranges_.size() && pairs_.size() < s_.tieChunk_) {
                    pairs_.push_back({order[at], static_cast<std::uint32_t>(at)});
                    if (++at == ranges_[range].end && ++range < ranges_.size())
                        at = ranges_[range].begin;
                }
                std::sort(pairs_.begin(), pairs_.end(),
                          [](const TiePair& a, const TiePair& b) { return a.line < b.line; });
                HitList::Cursor cursor(s_.hits_);
                for (const TiePair& p : pairs_) {
                    const std::uint8_t* record = ties_.at(cursor.find(p.line).offsetOf(p.line));
                    keys[p.at] = s_.ranks_.channelBucket(record) ? s_.ranks_.readingKey(record) : 0;
                }
            }
            for (const TieRange& r : ranges_)
                sortPairs(keys + r.begin, order + r.begin,
                          static_cast<std::size_t>(r.end - r.begin));
            ranges_.clear();
            return true;
        }

        Sorter& s_;
        RecordReader days_, ties_;
        std::vector<TiePair> pairs_;
        std::vector<TieRange> ranges_;
        SortBuffer buffer_;
    };

    // Lines of equal times read for their readings at once, at most.
    static constexpr std::uint64_t kTieChunk = std::uint64_t(1) << 16;
    // The most lines of one channel and date sorted through a buffer, which
    // is faster than in place.
    static constexpr std::size_t kSortBuffer = std::size_t(1) << 18;
    // The most groups of a channel's lines of one date not in order: a real
    // log has a few a day.
    static constexpr std::uint64_t kMaxGroups = std::uint64_t(1) << 18;

    int fd_;
    const HitList& hits_;
    const TextRanks& ranks_;
    StopToken stop_;
    std::uint64_t n_;
    unsigned parts_; // of the lines, each read on a thread of its own
    // Both smaller where tests make the parts small, so that they take
    // every way through.
    std::size_t tieChunk_, sortBuffer_;
    std::uint32_t* order_ = nullptr;
    std::uint32_t* scratch_ = nullptr;
    std::vector<Stretch> stretches_;
    std::vector<std::uint8_t> unsorted_; // by date number
    std::vector<std::uint32_t> dateByRank_, stretchByRank_, firstRankOf_;
    std::vector<Group> groupsOf_[kBuckets], groups_;
    std::atomic<std::uint64_t> groupCount_{0};
    std::atomic<bool> outOfRoom_{false};
    std::uint64_t bucketStart_[kBuckets + 1] = {};
    DateStamp lastDate_;
};

} // namespace

SortResult sortLines(int fd, const HitList& hits, MemoryBudget* budget, StopToken stop,
                     std::uint64_t minPart) {
    SortResult result;
    const std::uint64_t n = hits.size();
    if (n < 2)
        return result;
    if (n > UINT32_MAX) {
        result.status = SortResult::Status::noMemory;
        return result;
    }
    try {
        Sorter sorter(fd, hits, stop, minPart);
        const std::uint64_t arrayBytes = n * sizeof(std::uint32_t);
        const std::uint64_t side = sorter.sideBytes();
        const std::uint64_t bytes = 2 * arrayBytes + side;
        if (side > kSortSideMemory || (budget && !budget->take(bytes))) {
            result.status = SortResult::Status::noMemory;
            return result;
        }
        auto order = MappedArray<std::uint32_t>::allocate(n);
        auto scratch = MappedArray<std::uint32_t>::allocate(n);
        if (order.empty() || scratch.empty()) {
            result.status = SortResult::Status::noMemory;
        } else if (!sorter.run(order.data(), scratch.data())) {
            result.status =
                sorter.outOfRoom() ? SortResult::Status::noMemory : SortResult::Status::stopped;
        } else {
            result.order = LineOrder(std::move(order));
        }
        if (budget)
            budget->give(result.order.empty() ? bytes : bytes - arrayBytes);
    } catch (const std::bad_alloc&) {
        result.status = SortResult::Status::noMemory;
        result.order = LineOrder();
    }
    return result;
}

} // namespace light
