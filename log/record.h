// The byte layout of the light log "light.dat".
//
// The file is a plain sequence of records, no file header. Every record starts
// with a tag byte; multi-byte numbers are little-endian.
//   day header (7 bytes): 100, year (int32), day, month
//   sample     (9 bytes): channel 0..3, minute, hour, hundredths, second,
//                         average (uint16), value (uint16)
// Any tag other than 100 is read as a sample, whatever its value.
#pragma once

#include "stamps.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace light {

inline constexpr std::uint8_t kDayTag = 100;
inline constexpr std::size_t kDayHeaderSize = 7;
inline constexpr std::size_t kSampleSize = 9;
inline constexpr const char* kLogFileName = "light.dat";

struct Sample {
    std::uint8_t channel = 0; // the tag byte as stored
    TimeStamp time;
    std::uint16_t average = 0; // the running average before this reading
    std::uint16_t value = 0;   // the raw reading

    friend bool operator==(const Sample&, const Sample&) = default;
};

using DayHeaderBytes = std::array<std::uint8_t, kDayHeaderSize>;
using SampleBytes = std::array<std::uint8_t, kSampleSize>;

DayHeaderBytes encodeDayHeader(const DateStamp& date);
SampleBytes encodeSample(const Sample& sample);

// Size of the record that starts with this tag byte.
constexpr std::size_t recordSize(std::uint8_t tag) {
    return tag == kDayTag ? kDayHeaderSize : kSampleSize;
}

// Decoders for a record's bytes after the tag byte; the caller guarantees
// that the 6 (day header) or 8 (sample) body bytes are there.
inline DateStamp decodeDateBody(const std::uint8_t* p) {
    const std::uint32_t y = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                            std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    return DateStamp{static_cast<std::int32_t>(y), p[4], p[5]};
}

inline Sample decodeSampleBody(std::uint8_t tag, const std::uint8_t* p) {
    return Sample{tag, TimeStamp{p[0], p[1], p[2], p[3]},
                  static_cast<std::uint16_t>(p[4] | p[5] << 8),
                  static_cast<std::uint16_t>(p[6] | p[7] << 8)};
}

} // namespace light
