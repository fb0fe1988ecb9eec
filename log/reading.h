// Readings and what the main window makes of them.
#pragma once

#include <cstdint>

namespace light {

// A reading is an axis position 0..65535; its percentage is rounded down.
constexpr unsigned percentOf(std::uint32_t reading) {
    return reading * 100u / 65535u;
}

// A percentage below the day/night limit is day, at or above it night.
constexpr bool isNight(unsigned percent, std::int32_t threshold) {
    return static_cast<std::int64_t>(percent) >= threshold;
}

// The day/night limit is kept between 0 and 100.
constexpr std::int32_t clampThreshold(std::int32_t value) {
    return value < 0 ? 0 : value > 100 ? 100 : value;
}

} // namespace light
