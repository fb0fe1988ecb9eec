// Turning typed text into a number, as every edit of the program does.
#pragma once

#include <cstdint>
#include <string_view>

namespace light {

// Skips leading white space, takes an optional sign and the leading decimal
// digits and ignores the rest; text without leading digits gives 0. A number
// beyond 32 bits saturates at INT32_MIN or INT32_MAX instead of overflowing.
std::int32_t leadingInt(std::string_view text);

} // namespace light
