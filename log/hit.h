// One sample as a search lists it: the sample and the date it belongs to.
#pragma once

#include "record.h"
#include "stamps.h"

#include <cstdint>

namespace light {

// One listed sample: 16 bytes, all a result line is made of.
struct Hit {
    std::int32_t year;
    std::uint8_t day, month;
    std::uint8_t channel;
    std::uint8_t minute, hour, hundredths, second;
    std::uint8_t unused; // always 0
    std::uint16_t average, value;

    DateStamp date() const { return {year, day, month}; }
    TimeStamp time() const { return {minute, hour, hundredths, second}; }
};
static_assert(sizeof(Hit) == 16);

inline Hit makeHit(const DateStamp& date, const Sample& sample) {
    return Hit{date.year,
               date.day,
               date.month,
               sample.channel,
               sample.time.minute,
               sample.time.hour,
               sample.time.hundredths,
               sample.time.second,
               0,
               sample.average,
               sample.value};
}

} // namespace light
