/*
 * Turns dates and samples into the log's byte layout, one byte at a time, so the result does not
 * depend on the machine's byte order.
 */
#include "log/record.h"

namespace light {

DayHeaderBytes encodeDayHeader(const DateStamp& date) {
    // Unsigned, so that a negative year keeps its bits for decodeDateBody to restore. 2024 is
    // stored as 232, 7, 0, 0.
    const auto year = static_cast<std::uint32_t>(date.year);
    return DayHeaderBytes{kDayTag,
                          static_cast<std::uint8_t>(year),
                          static_cast<std::uint8_t>(year >> 8),
                          static_cast<std::uint8_t>(year >> 16),
                          static_cast<std::uint8_t>(year >> 24),
                          date.day,
                          date.month};
}

SampleBytes encodeSample(const Sample& sample) {
    // The channel doubles as the tag, so it must not be 100, which readers take for a day header.
    return SampleBytes{sample.channel,
                       sample.time.minute,
                       sample.time.hour,
                       sample.time.hundredths,
                       sample.time.second,
                       static_cast<std::uint8_t>(sample.average),
                       static_cast<std::uint8_t>(sample.average >> 8),
                       static_cast<std::uint8_t>(sample.value),
                       static_cast<std::uint8_t>(sample.value >> 8)};
}

} // namespace light
