// One sample as a search lists it: the sample and the date it belongs to.
#pragma once

#include "record.h"
#include "stamps.h"

#include <cstdint>

namespace light {

// One listed sample: 16 bytes, all a result line is made of. Every field
// starts at 0, so that a record written with designated initializers names
// only the fields it sets.
struct Hit {
    std::int32_t year = 0;
    std::uint8_t day = 0, month = 0;
    std::uint8_t channel = 0;
    std::uint8_t minute = 0, hour = 0, hundredths = 0, second = 0;
    std::uint8_t unused = 0; // always 0
    std::uint16_t average = 0, value = 0;

    DateStamp date() const { return {year, day, month}; }
    TimeStamp time() const { return {minute, hour, hundredths, second}; }
};
static_assert(sizeof(Hit) == 16);

inline Hit makeHit(const DateStamp& date, const Sample& sample) {
    return Hit{.year = date.year,
               .day = date.day,
               .month = date.month,
               .channel = sample.channel,
               .minute = sample.time.minute,
               .hour = sample.time.hour,
               .hundredths = sample.time.hundredths,
               .second = sample.time.second,
               .average = sample.average,
               .value = sample.value};
}

} // namespace light
