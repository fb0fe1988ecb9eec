// The order of the search window's lines, as numbers: each field of a line
// ranked in the order of its text.
//
// A line is ten numbers between constant separators. Comparing two lines from
// the left, a field whose texts are equal is followed by the same constant
// text, so the comparison moves on to the next field; where the texts differ,
// either a character inside them decides, or one text is a prefix of the
// other and the character after the shorter one decides: the separator, which
// is never a digit. So each field has a text order of its own, given by its
// text followed by the first character of its separator, and a line's order is
// the order of its fields' ranks, left to right: channel, date (day, month,
// year), time (hour, minute, second, hundredths), then value and average.
#pragma once

#include "log/stamps.h"

#include <compare>
#include <cstdint>

namespace light {

// The bits a date's key takes: day and month ranks, 8 each, above the year's
// rank, which is below 11^10.
inline constexpr unsigned kYearRankBits = 35;

class TextRanks {
public:
    // The ranks of every field, made once.
    static const TextRanks& get();

    // The channel of a record's tag in text order from 1; 0 for a day header,
    // which is no sample. A null record (none) is 0 too.
    std::uint8_t channelBucket(const std::uint8_t* record) const {
        return record ? channelBucket_[record[0]] : 0;
    }
    // The date's ranks: day, month, year.
    std::uint64_t dateKey(const DateStamp& d) const;
    // Of a sample record's bytes: hour, minute, second, hundredths.
    std::uint32_t timeKey(const std::uint8_t* r) const {
        return std::uint32_t(byteRank_[kHour][r[2]]) << 24 |
               std::uint32_t(byteRank_[kMinute][r[1]]) << 16 |
               std::uint32_t(byteRank_[kSecond][r[4]]) << 8 | byteRank_[kHundredths][r[3]];
    }
    // Value, then average.
    std::uint32_t readingKey(const std::uint8_t* r) const {
        return std::uint32_t(r[7] | r[8] << 8) << 16 | averageRank_[r[5] | r[6] << 8];
    }

    // The same of value << 16 | average.
    std::uint32_t rankedReading(std::uint32_t raw) const {
        return (raw & 0xffff0000u) | averageRank_[raw & 0xffff];
    }

    // The tag of the channel whose bucket is bucket (the day header's for 0).
    std::uint8_t tagOf(std::uint8_t bucket) const { return tagOfBucket_[bucket]; }

    // The sample record (kSampleSize bytes at r) whose channel is bucket's
    // (1 and up) and whose keys are timeKey and readingKey: the keys and the
    // channel hold every byte of a sample.
    void sampleOf(std::uint8_t bucket, std::uint32_t timeKey, std::uint32_t readingKey,
                  std::uint8_t* r) const {
        const std::uint16_t average = averageOfRank_[readingKey & 0xffff];
        r[0] = tagOfBucket_[bucket];
        r[1] = byteOfRank_[kMinute][timeKey >> 16 & 0xff];
        r[2] = byteOfRank_[kHour][timeKey >> 24];
        r[3] = byteOfRank_[kHundredths][timeKey & 0xff];
        r[4] = byteOfRank_[kSecond][timeKey >> 8 & 0xff];
        r[5] = static_cast<std::uint8_t>(average);
        r[6] = static_cast<std::uint8_t>(average >> 8);
        r[7] = static_cast<std::uint8_t>(readingKey >> 16);
        r[8] = static_cast<std::uint8_t>(readingKey >> 24);
    }

    TextRanks();

private:
    // The byte fields, in the order a line shows them.
    enum Field { kChannel, kDay, kMonth, kHour, kMinute, kSecond, kHundredths, kByteFields };

    void rankBytes(Field field, const char* format, char separator);

    // Each field's values ranked in text order, dense: a byte field's 256
    // values take ranks 0 to 255, the 65536 averages 0 to 65535. The value,
    // "%5u" of 16 bits, is always five wide: its rank is itself.
    std::uint8_t byteRank_[kByteFields][256];
    std::uint16_t averageRank_[65536];
    std::uint8_t channelBucket_[256];
    // The other way: the value of each rank, the tag of each channel's bucket.
    std::uint8_t byteOfRank_[kByteFields][256];
    std::uint16_t averageOfRank_[65536];
    std::uint8_t tagOfBucket_[256] = {};
};

// A line's place in that order as one key of 128 bits, of its record's
// bytes (null where it can no longer be read) and its date: lines sort as
// their keys do, and lines with equal keys are equal. The plain way to the
// order, sorting every line's key, is what sortLines is measured against
// (bench/bench_log.cpp).
struct LineKey {
    std::uint64_t high = 0, low = 0;
    friend auto operator<=>(const LineKey&, const LineKey&) = default;
};
LineKey lineKey(const std::uint8_t* record, const DateStamp& date);

} // namespace light
