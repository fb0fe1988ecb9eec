// The line the search window shows for a listed sample.
#pragma once

#include "hit.h"

#include <cstddef>
#include <string>

namespace light {

// The heading of the result list and one result line, as the list shows them.
inline constexpr const char* kResultHeading =
    "ANTURI |  P\xc3\x84IV\xc3\x84YS   |    KELLO    | ARVO  | KESKIARVO";

// A line is
//   "%3u    |  %2u.%2u.%4u   |   %02u:%02u.%02u,%02u   |   %5u    |    %u"
// of channel, day, month, year (as unsigned: a negative year prints as its
// 32-bit pattern), hour, minute, second, hundredths, value and average.
// formatLine writes it and a terminating NUL into out (at least
// kMaxLineLength + 1 bytes) and returns its length.
inline constexpr std::size_t kMaxLineLength = 96;
std::size_t formatLine(const Hit& hit, char* out);
std::string formatLine(const Hit& hit);

} // namespace light
