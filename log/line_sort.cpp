#include "log/line_sort.h"

#include "log/line_reader.h"
#include "log/log_parts.h"
#include "log/record.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Not the plain way, every line's key (lineKey) read in file order and the
// keys sorted with std::sort: that is slower and takes three times the
// memory, 24 bytes a line against 8. bench-log's BM_SortLines against
// BM_StdSortOfKeys, 10 M lines of a generated log in the page cache, medians
// of 5 runs on 15 cores at a load of 5 to 10:
//   lines as a log holds them, in time order   156 ms against 1,505 ms
//   every day's samples shuffled             1,049 ms against 1,982 ms

// A line is ten numbers between constant separators. Comparing two lines from
// the left, a field whose texts are equal is followed by the same constant
// text, so the comparison moves on to the next field; where the texts differ,
// either a character inside them decides, or one text is a prefix of the
// other and the character after the shorter one decides: the separator, which
// is never a digit. So each field has a text order of its own, given by its
// text followed by the first character of its separator, and a line's order is
// the order of its fields' ranks, left to right: channel, date (day, month,
// year), time (hour, minute, second, hundredths), then value and average.

namespace light {

namespace {

// The rank of a year in text order ("%4u", then ' '). Years below 1000 are
// padded with spaces and come first, in numeric order; the others are their
// bare digits, where a shorter text that is a prefix sorts first: digit d
// counts as d + 1 in base 11, padded with 0 to the ten digits of 32 bits.
// Below 11^10, so 35 bits hold every rank.
constexpr unsigned kYearRankBits = 35;

std::uint64_t yearTextRank(std::uint32_t year) {
    if (year < 1000)
        return year;
    std::uint8_t digits[10];
    int length = 0;
    for (std::uint32_t v = year; v != 0; v /= 10)
        digits[length++] = static_cast<std::uint8_t>(v % 10);
    std::uint64_t rank = 0;
    for (int i = 0; i < 10; ++i)
        rank = rank * 11 + (i < length ? digits[length - 1 - i] + 1u : 0u);
    return rank;
}

// The rank of an average in text order ("%u" at the end of the line): its
// digits, a prefix first, in base 11 over five digits.
std::uint32_t averageTextRank(std::uint32_t average) {
    std::uint8_t digits[5];
    int length = 0;
    do {
        digits[length++] = static_cast<std::uint8_t>(average % 10);
        average /= 10;
    } while (average != 0);
    std::uint32_t rank = 0;
    for (int i = 0; i < 5; ++i)
        rank = rank * 11 + (i < length ? digits[length - 1 - i] + 1u : 0u);
    return rank;
}

// The byte fields, in the order a line shows them.
enum Field { kChannel, kDay, kMonth, kHour, kMinute, kSecond, kHundredths, kByteFields };

// Each field's values ranked in text order, dense: a byte field's 256 values
// take ranks 0 to 255, the 65536 averages 0 to 65535. The value, "%5u" of 16
// bits, is always five wide: its rank is itself.
struct TextRanks {
    std::uint8_t byteRank[kByteFields][256];
    std::uint16_t averageRank[65536];
    // Channels in text order from 1; 0 for a record that is no sample.
    std::uint8_t channelBucket[256];

    TextRanks() {
        rankBytes(kChannel, "%3u", ' ');
        rankBytes(kDay, "%2u", '.');
        rankBytes(kMonth, "%2u", '.');
        rankBytes(kHour, "%02u", ':');
        rankBytes(kMinute, "%02u", '.');
        rankBytes(kSecond, "%02u", ',');
        rankBytes(kHundredths, "%02u", ' ');
        std::vector<std::uint64_t> order(65536); // text rank << 16 | average
        for (std::uint32_t v = 0; v < 65536; ++v)
            order[v] = std::uint64_t(averageTextRank(v)) << 16 | v;
        std::sort(order.begin(), order.end());
        for (std::uint32_t r = 0; r < 65536; ++r)
            averageRank[order[r] & 0xffff] = static_cast<std::uint16_t>(r);
        // Tag 100 is a day header, never a sample's channel: the 255 others
        // and "no record" fit a byte.
        for (unsigned tag = 0; tag < 256; ++tag) {
            unsigned below = 0;
            for (unsigned other = 0; other < 256; ++other)
                below += other != kDayTag && byteRank[kChannel][other] < byteRank[kChannel][tag];
            channelBucket[tag] = tag == kDayTag ? 0 : static_cast<std::uint8_t>(1 + below);
        }
    }

    void rankBytes(Field field, const char* format, char separator) {
        std::string texts[256];
        for (unsigned v = 0; v < 256; ++v) {
            char text[8];
            std::snprintf(text, sizeof text, format, v);
            texts[v] = std::string(text) + separator;
        }
        std::uint8_t order[256];
        for (unsigned v = 0; v < 256; ++v)
            order[v] = static_cast<std::uint8_t>(v);
        std::sort(order, order + 256,
                  [&texts](std::uint8_t a, std::uint8_t b) { return texts[a] < texts[b]; });
        for (unsigned r = 0; r < 256; ++r)
            byteRank[field][order[r]] = static_cast<std::uint8_t>(r);
    }

    // The date's ranks: day, month, year.
    std::uint64_t dateKey(const DateStamp& d) const {
        return std::uint64_t(byteRank[kDay][d.day]) << (kYearRankBits + 8) |
               std::uint64_t(byteRank[kMonth][d.month]) << kYearRankBits |
               yearTextRank(static_cast<std::uint32_t>(d.year));
    }
    // Of a sample record's bytes: hour, minute, second, hundredths.
    std::uint32_t timeKey(const std::uint8_t* r) const {
        return std::uint32_t(byteRank[kHour][r[2]]) << 24 |
               std::uint32_t(byteRank[kMinute][r[1]]) << 16 |
               std::uint32_t(byteRank[kSecond][r[4]]) << 8 | byteRank[kHundredths][r[3]];
    }
    // Value, then average.
    std::uint32_t readingKey(const std::uint8_t* r) const {
        return std::uint32_t(r[7] | r[8] << 8) << 16 | averageRank[r[5] | r[6] << 8];
    }
    // The same of value << 16 | average.
    std::uint32_t rankedReading(std::uint32_t raw) const {
        return (raw & 0xffff0000u) | averageRank[raw & 0xffff];
    }
};

const TextRanks& textRanks() {
    static const auto ranks = std::make_unique<TextRanks>();
    return *ranks;
}

// Sorts keys[0, n) and moves values[] with them: most significant byte
// first, each byte's pairs swapped into place (no scratch array).
void sortPairs(std::uint32_t* keys, std::uint32_t* values, std::size_t n, int shift = 24) {
    if (n <= 32) {
        for (std::size_t i = 1; i < n; ++i) {
            const std::uint32_t key = keys[i], value = values[i];
            std::size_t j = i;
            for (; j > 0 && keys[j - 1] > key; --j) {
                keys[j] = keys[j - 1];
                values[j] = values[j - 1];
            }
            keys[j] = key;
            values[j] = value;
        }
        return;
    }
    const auto digit = [shift](std::uint32_t key) { return (key >> shift) & 0xff; };
    std::size_t next[256] = {}, end[256];
    for (std::size_t i = 0; i < n; ++i)
        ++next[digit(keys[i])];
    std::size_t at = 0;
    for (unsigned b = 0; b < 256; ++b) {
        const std::size_t count = next[b];
        next[b] = at;
        at += count;
        end[b] = at;
    }
    for (unsigned b = 0; b < 256; ++b) {
        while (next[b] < end[b]) {
            std::uint32_t key = keys[next[b]], value = values[next[b]];
            for (unsigned d = digit(key); d != b; d = digit(key)) {
                std::swap(key, keys[next[d]]);
                std::swap(value, values[next[d]]);
                ++next[d];
            }
            keys[next[b]] = key;
            values[next[b]] = value;
            ++next[b];
        }
    }
    if (shift == 0)
        return;
    std::size_t start = 0;
    for (unsigned b = 0; b < 256; ++b) {
        if (end[b] - start > 1)
            sortPairs(keys + start, values + start, end[b] - start, shift - 8);
        start = end[b];
    }
}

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

class Sorter {
    static constexpr unsigned kBuckets = 256;

public:
    Sorter(int fd, const HitList& hits, StopToken stop, std::uint64_t minPart)
        : fd_(fd), hits_(hits), ranks_(textRanks()), stop_(stop), n_(hits.size()),
          parts_(static_cast<unsigned>(
              std::clamp<std::uint64_t>(n_ / std::max<std::uint64_t>(minPart, 1), 1,
                                        std::min(processorCount(), kMaxLogParts)))) {}

    // The memory the sort takes besides its two arrays: what it holds for
    // each stretch, and its read buffers (a block a part, and the channels').
    std::uint64_t sideBytes() const {
        const std::uint64_t perStretch =
            sizeof(Stretch) + sizeof(Piece) + 2 * sizeof(std::uint32_t) + 1;
        return stretchCount() * perStretch +
               (parts_ + 4) * ((std::uint64_t(1) << 20) + sizeof(Part));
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

    // Sorts into order, with scratch as room; false when asked to stop.
    bool run(std::uint32_t* order, std::uint32_t* scratch) {
        order_ = order;
        scratch_ = scratch;
        return findStretches() && splitByChannel() && orderEachChannel();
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
        runInParts(parts_,
                   [&](std::size_t p) { scanLines(lineOfPart(p), lineOfPart(p + 1), parts[p]); });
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
                const std::uint8_t bucket = r ? ranks_.channelBucket[r[0]] : 0;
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
    // stay in file order), and each date marked unsorted is sorted. The
    // channels are ordered at once, each on a thread of its own.
    bool orderEachChannel() {
        dateByRank_.resize(stretches_.size());
        for (const Stretch& s : stretches_)
            dateByRank_[s.rank] = s.date;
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
        return !stopped;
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
            if (unsorted_[date] && length > 1 && !sortRange(at, at + length))
                return false;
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
    // Sorts order[begin, end), lines of one channel and date in file order,
    // by time and then by value and average. Such lines are most often a few
    // stretches each in order (the clock set back, a day logged again): then
    // the stretches are merged, each read forward. Otherwise each line's time
    // is read into scratch, forward through the file, the pairs sorted, and
    // lines of equal times read again for their readings.
    bool sortRange(std::uint64_t begin, std::uint64_t end) {
        std::uint32_t* const lines = order_ + begin;
        std::uint32_t* const keys = scratch_ + begin;
        const std::size_t n = static_cast<std::size_t>(end - begin);
        HitList::Cursor cursor(hits_);
        // The stretches in order: where each starts in lines[].
        std::vector<std::size_t> ascending{0};
        {
            RecordReader reader(fd_, std::size_t(64) << 10);
            std::uint64_t last = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if ((i & 0xffff) == 0 && stopping())
                    return false;
                const std::uint64_t key = keyOf(cursor, reader, lines[i]);
                if (i > 0 && key < last && ascending.size() <= kMaxMerged)
                    ascending.push_back(i);
                last = key;
            }
        }
        if (ascending.size() <= kMaxMerged)
            return merge(lines, keys, n, ascending);
        {
            RecordReader reader(fd_, std::size_t(64) << 10);
            for (std::size_t i = 0; i < n; ++i) {
                if ((i & 0xffff) == 0 && stopping())
                    return false;
                keys[i] = static_cast<std::uint32_t>(keyOf(cursor, reader, lines[i]) >> 32);
            }
        }
        sortPairs(keys, lines, n);
        RecordReader reader(fd_, 4096);
        for (std::size_t i = 0; i < n;) {
            std::size_t j = i + 1;
            while (j < n && keys[j] == keys[i])
                ++j;
            if (j - i > 1) {
                if (stopping())
                    return false;
                std::sort(lines + i, lines + j); // to read forward
                for (std::size_t k = i; k < j; ++k)
                    keys[k] = static_cast<std::uint32_t>(keyOf(cursor, reader, lines[k]));
                sortPairs(keys + i, lines + i, j - i);
            }
            i = j;
        }
        return true;
    }

    // Time and reading ranked, of the line's record; 0 (first) for one that
    // can no longer be read.
    std::uint64_t keyOf(HitList::Cursor& cursor, RecordReader& reader, std::uint32_t line) {
        const HitRun& run = cursor.find(line);
        const std::uint8_t* r = reader.at(run.offsetOf(line));
        if (!r || r[0] == kDayTag)
            return 0;
        return std::uint64_t(ranks_.timeKey(r)) << 32 | ranks_.readingKey(r);
    }

    // Merges the stretches lines[ascending[k], ascending[k + 1]), each in
    // order, through out[] (as room) back into lines[].
    bool merge(std::uint32_t* lines, std::uint32_t* out, std::size_t n,
               const std::vector<std::size_t>& ascending) {
        struct Head {
            std::size_t at, end;
            std::uint64_t key;
            std::unique_ptr<RecordReader> reader;
            HitList::Cursor cursor;
        };
        std::vector<Head> heads;
        for (std::size_t k = 0; k < ascending.size(); ++k) {
            const std::size_t end = k + 1 < ascending.size() ? ascending[k + 1] : n;
            heads.push_back({ascending[k], end, 0,
                             std::make_unique<RecordReader>(fd_, std::size_t(64) << 10),
                             HitList::Cursor(hits_)});
        }
        const auto keyAt = [this, lines](Head& h) {
            h.key = keyOf(h.cursor, *h.reader, lines[h.at]);
        };
        for (Head& h : heads)
            keyAt(h);
        for (std::size_t i = 0; i < n; ++i) {
            if ((i & 0xffff) == 0 && stopping())
                return false;
            Head* least = nullptr;
            for (Head& h : heads) {
                if (h.at < h.end && (!least || h.key < least->key))
                    least = &h;
            }
            out[i] = lines[least->at++];
            if (least->at < least->end)
                keyAt(*least);
        }
        std::memcpy(lines, out, n * sizeof(std::uint32_t));
        return true;
    }

    // More stretches in order than this are sorted, not merged.
    static constexpr std::size_t kMaxMerged = 16;

    int fd_;
    const HitList& hits_;
    const TextRanks& ranks_;
    StopToken stop_;
    std::uint64_t n_;
    unsigned parts_; // of the lines, each read on a thread of its own
    std::uint32_t* order_ = nullptr;
    std::uint32_t* scratch_ = nullptr;
    std::vector<Stretch> stretches_;
    std::vector<std::uint8_t> unsorted_; // by date number
    std::vector<std::uint32_t> dateByRank_;
    std::uint64_t bucketStart_[kBuckets + 1] = {};
    DateStamp lastDate_;
};

} // namespace

LineKey lineKey(const std::uint8_t* record, const DateStamp& date) {
    if (!record || record[0] == kDayTag)
        return {};
    const TextRanks& ranks = textRanks();
    static_assert(kYearRankBits + 16 <= 56, "the date's key fits below the channel's");
    return {std::uint64_t(ranks.channelBucket[record[0]]) << 56 | ranks.dateKey(date),
            std::uint64_t(ranks.timeKey(record)) << 32 | ranks.readingKey(record)};
}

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
        const std::uint64_t bytes = 2 * arrayBytes + sorter.sideBytes();
        if (budget && !budget->take(bytes)) {
            result.status = SortResult::Status::noMemory;
            return result;
        }
        auto order = MappedArray<std::uint32_t>::allocate(n);
        auto scratch = MappedArray<std::uint32_t>::allocate(n);
        if (order.empty() || scratch.empty()) {
            result.status = SortResult::Status::noMemory;
        } else if (!sorter.run(order.data(), scratch.data())) {
            result.status = SortResult::Status::stopped;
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
