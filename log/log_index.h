// The index of the light log: a file of its own beside the log (light.idx
// beside light.dat) that tells a reader where in the log each date and each
// hour of a day stands, so that a search reads its window and not the log.
//
// It is only a cache. Everything in it is derived from the log's bytes up to
// a checkpoint, a record boundary up to which the log was synced and walked;
// what lies after the checkpoint is walked by every reader. An index that is
// missing, stale, damaged or another file's is never used (log/index_file.h
// checks it against the log), and the log's format does not change.
//
// What it holds, for the bytes [0, checkpoint):
// - Stretches: a stretch starts at a day header whose date differs from the
//   one before (a repeated header of the same date stays in its stretch), so
//   every sample of a stretch has its date. Dates need not rise: a window
//   takes every stretch whose date lies inside it. A stretch shorter than
//   kIndexBucket is grouped with the short ones after it that start in the
//   same kIndexBucket of the file; a group holds several dates ("mixed") and
//   only their range, and a reader whose window meets the range walks it
//   whole. So the index stays small (a stretch per change of date and at
//   most about three per kIndexBucket of log) however the log is shaped.
// - Hour marks: in a stretch of kIndexBucket bytes or more whose samples
//   stand in hour order (each hour 0 to 23, never lower than the one before),
//   where each hour's first sample is. The samples of an hour are then those
//   from its mark to the next mark.
// - What the chart carries over a part it passes over (plot/steps.h): at
//   each mark, the sensors 0 to 3 with no sample since the last day header,
//   and whether a start of the program (the first sample of a sensor after a
//   header with the average 0) lies between it and the mark before.
// - The last sample with a real date and time of each stretch and of each
//   channel byte, so that the instants of the log's local times (which the
//   order of the samples decides where the clock repeats an hour) and the
//   metrics' last samples need only the end of the log.
// - The state of the walk at the checkpoint, so that the index can be
//   brought on from there without walking the log again.
#pragma once

#include "log/record.h"
#include "log/stamps.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace light {

// The size of the index's grain: stretches shorter than it are grouped, and
// only stretches at least this long have hour marks. The fuzzers build the
// log library with a small grain, so that a short input has both.
#ifndef HAVAKKO_INDEX_BUCKET
#define HAVAKKO_INDEX_BUCKET (std::uint64_t(2) << 20)
#endif
inline constexpr std::uint64_t kIndexBucket = HAVAKKO_INDEX_BUCKET;
inline constexpr std::uint64_t kNoOffset = UINT64_MAX;
inline constexpr std::uint8_t kAllFresh = 0xf; // sensors 0 to 3

struct HourMark {
    std::uint64_t offset = 0; // of the hour's first sample
    std::uint8_t hour = 0;    // 0 to 23
    std::uint8_t fresh = 0;   // sensors 0 to 3 with no sample since the last header, before it
    bool startBefore = false; // a start between the mark before (or the stretch's start) and it

    friend bool operator==(const HourMark&, const HourMark&) = default;
};

// The last sample with a real date and time of a stretch or a channel.
struct RealSample {
    std::uint64_t offset = kNoOffset; // none
    std::uint64_t header = 0;         // the day header that gives its date
    DateStamp date;

    bool any() const { return offset != kNoOffset; }
    friend bool operator==(const RealSample&, const RealSample&) = default;
};

struct Stretch {
    std::uint64_t start = 0;     // of its first day header
    DateStamp date;              // of that header; of every header in it unless mixed
    DateStamp minDate, maxDate;  // in whole-date order, of all its headers
    bool mixed = false;          // a group of short stretches of several dates
    bool shortStretches = false; // made of stretches shorter than kIndexBucket
    bool ordered = true;         // its samples stand in hour order, so far
    bool startAny = false;       // a start lies in it
    bool startTail = false;      // a start lies after its last hour mark (in it, without marks)
    std::uint32_t firstHour = 0, hourCount = 0; // its marks in IndexData::hours
    RealSample lastReal;

    friend bool operator==(const Stretch&, const Stretch&) = default;
};

struct ChannelMark {
    std::uint8_t channel = 0;
    RealSample sample;

    friend bool operator==(const ChannelMark&, const ChannelMark&) = default;
};

struct IndexData {
    // The log it was made from.
    std::uint64_t device = 0, inode = 0;
    std::uint64_t checkpoint = 0;
    std::vector<std::uint8_t> before; // the log's bytes just before the checkpoint, up to 64
    // The walk's state at the checkpoint.
    bool dated = false;     // a day header stands before it; then the last stretch is open
    std::uint8_t fresh = 0; // sensors with no sample since the last header
    std::vector<Stretch> stretches;
    std::vector<HourMark> hours;
    std::vector<ChannelMark> channels; // by channel byte, each once

    // The end of stretch k: where the next one starts, or the checkpoint.
    std::uint64_t endOf(std::size_t k) const {
        return k + 1 < stretches.size() ? stretches[k + 1].start : checkpoint;
    }
    const HourMark* marksOf(const Stretch& s) const { return hours.data() + s.firstHour; }

    friend bool operator==(const IndexData&, const IndexData&) = default;
};

inline constexpr std::size_t kIndexBeforeBytes = 64;

// The index of the log at logPath: FILE.dat gives FILE.idx, any other name
// FILE.idx appended.
std::string indexPathOf(const std::string& logPath);

// The file's bytes, with a checksum at the end.
std::vector<std::uint8_t> encodeIndex(const IndexData& index);

// The index in bytes, or none where they are not an index of this format
// whose every entry stands where the format allows: offsets rising and below
// the checkpoint, marks inside their stretch, the checksum right. A decoded
// index only ever points below its checkpoint.
std::optional<IndexData> decodeIndex(const std::uint8_t* data, std::size_t size);

// Whether a sample's time bytes are a real time of day.
inline bool realTimeBytes(const std::uint8_t* sample) {
    return sample[2] < 24 && sample[1] < 60 && sample[4] < 60 && sample[3] < 100;
}

} // namespace light
