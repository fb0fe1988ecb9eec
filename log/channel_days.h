// The lines of a list by channel and date, sorted one channel day at a time.
//
// In the order of the search window's sort (log/line_sort.h) the lines of one
// channel and one date, a channel day, follow one another, channel first,
// then date. So a sorted list can be written a channel day at a time, without
// an order of all its lines: a plan reads every listed record once, in file
// order and in parts on threads of their own, and counts each channel day's
// lines; then each channel day is read on its own, its date's lines in file
// order, and its lines' keys (time, reading; 8 bytes a line) are sorted. The
// keys, the channel and the date hold every byte of a row, so no record is
// read again to write it. A date is read once for each channel it holds: a
// list whose channel days would read it more than kMaxListReads times over
// (many channels a day), or that has more stretches of one date or more
// channel days than the plan keeps, is not planned, and is sorted whole.
#pragma once

#include "log/hit.h"
#include "log/hit_list.h"
#include "log/line_reader.h"
#include "log/line_sort_order.h"
#include "log/line_sort_pairs.h"
#include "log/record.h"
#include "log/stamps.h"
#include "log/stop_token.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace light {

// The lines of one channel and one date.
struct ChannelDay {
    std::uint32_t date;  // in the plan's dates
    std::uint8_t bucket; // the channel's place in text order (TextRanks::channelBucket)
    std::uint64_t lines; // as the plan counted them
};

// A channel day's lines in order, each as its time's key above its
// reading's (TextRanks::timeKey, readingKey): key i makes row i. Used again
// for one channel day after another, it keeps its room and never clears it.
class ChannelDayKeys {
public:
    std::size_t size() const { return size_; }
    std::uint64_t operator[](std::size_t i) const { return keys_[i]; }
    std::uint64_t* data() { return keys_.get(); }
    // Room for n keys, those up to size() kept; size() becomes n.
    void resize(std::size_t n) {
        if (n > room_) {
            auto more = std::make_unique_for_overwrite<std::uint64_t[]>(n);
            std::copy(keys_.get(), keys_.get() + size_, more.get());
            keys_ = std::move(more);
            room_ = n;
        }
        size_ = n;
    }

private:
    std::unique_ptr<std::uint64_t[]> keys_;
    std::size_t size_ = 0, room_ = 0;
};

// What one thread reads channel days through: a reader and a sort buffer of its own.
struct ChannelDayReader {
    explicit ChannelDayReader(int fd) : records(fd, kBlockBytes) {}
    RecordReader records;
    std::vector<std::uint64_t> buffer;

    // A channel day of at most this many lines sorts through the buffer,
    // which is faster; a longer one in place, in no more memory.
    static constexpr std::size_t kBufferedKeys = std::size_t(1) << 18;
    static constexpr std::size_t kBlockBytes = std::size_t(1) << 20;
    // All it takes at most.
    static constexpr std::size_t kBytes = kBufferedKeys * sizeof(std::uint64_t) + kBlockBytes;
};

class ChannelDayPlan {
public:
    enum class Status { planned, notPlanned, stopped };

    // Plans the channel days of hits, listed from the log open on fd, in
    // parts of at least minPart lines, each read on a thread of its own.
    static ChannelDayPlan make(int fd, const HitList& hits, StopToken stop = {},
                               std::uint64_t minPart = std::uint64_t(1) << 20);

    Status status() const { return status_; }
    // In the order of the sorted rows.
    const std::vector<ChannelDay>& days() const { return days_; }
    // Listed lines that were no sample when planned (the log changed since the search).
    std::uint64_t unreadable() const { return unreadable_; }
    // What the plan holds.
    std::size_t memoryBytes() const;

    // Reads the lines of day that still are of its channel, in file order,
    // and puts their keys into keys in order.
    void read(const ChannelDay& day, ChannelDayReader& reader, ChannelDayKeys& keys) const;
    // The hit row i of keys shows.
    Hit hit(const ChannelDay& day, const ChannelDayKeys& keys, std::size_t i) const {
        std::uint8_t record[kSampleSize];
        const std::uint64_t key = keys[i];
        ranks_->sampleOf(day.bucket, static_cast<std::uint32_t>(key >> 32),
                         static_cast<std::uint32_t>(key), record);
        return makeHit(dates_[day.date].date, decodeSampleBody(record[0], record + 1));
    }

    // The most times over the channel days may read the listed records.
    static constexpr std::uint64_t kMaxListReads = 8;
    // The most stretches of one date and channel days a plan keeps.
    static constexpr std::uint64_t kMaxStretches = std::uint64_t(1) << 18;
    static constexpr std::uint64_t kMaxDays = std::uint64_t(1) << 18;

private:
    explicit ChannelDayPlan(const HitList& hits) : hits_(&hits), ranks_(&TextRanks::get()) {}

    struct Stretch {
        std::uint64_t begin, end; // lines
    };
    struct Date {
        DateStamp date;
        std::uint64_t firstStretch = 0, stretches = 0; // in stretches_, in file order
    };

    const HitList* hits_;
    const TextRanks* ranks_;
    Status status_ = Status::notPlanned;
    std::vector<Stretch> stretches_; // by date, then file order
    std::vector<Date> dates_;        // in date order
    std::vector<ChannelDay> days_;
    std::uint64_t unreadable_ = 0;
};

} // namespace light
