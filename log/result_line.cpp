#include "log/result_line.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace light {

namespace {

constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Writes v in decimal, right-aligned in at least width characters padded with fill.
inline char* putNumber(char* p, std::uint32_t v, unsigned width, char fill) {
    char digits[10];
    char* const end = digits + sizeof digits;
    char* q = end;
    while (v >= 100) {
        q -= 2;
        std::memcpy(q, &kDigitPairs[2 * (v % 100)], 2);
        v /= 100;
    }
    if (v >= 10) {
        q -= 2;
        std::memcpy(q, &kDigitPairs[2 * v], 2);
    } else {
        *--q = static_cast<char>('0' + v);
    }
    const auto length = static_cast<unsigned>(end - q);
    for (unsigned i = length; i < width; ++i)
        *p++ = fill;
    std::memcpy(p, q, length);
    return p + length;
}

template <std::size_t N> inline char* putText(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

} // namespace

std::size_t formatLine(const Hit& hit, char* out) {
    // "%3u    |  %2u.%2u.%4u   |   %02u:%02u.%02u,%02u   |   %5u    |    %u"
    char* p = out;
    p = putNumber(p, hit.channel, 3, ' ');
    p = putText(p, "    |  ");
    p = putNumber(p, hit.day, 2, ' ');
    *p++ = '.';
    p = putNumber(p, hit.month, 2, ' ');
    *p++ = '.';
    p = putNumber(p, static_cast<std::uint32_t>(hit.year), 4, ' ');
    p = putText(p, "   |   ");
    p = putNumber(p, hit.hour, 2, '0');
    *p++ = ':';
    p = putNumber(p, hit.minute, 2, '0');
    *p++ = '.';
    p = putNumber(p, hit.second, 2, '0');
    *p++ = ',';
    p = putNumber(p, hit.hundredths, 2, '0');
    p = putText(p, "   |   ");
    p = putNumber(p, hit.value, 5, ' ');
    p = putText(p, "    |    ");
    p = putNumber(p, hit.average, 0, ' ');
    *p = '\0';
    return static_cast<std::size_t>(p - out);
}

std::string formatLine(const Hit& hit) {
    char line[kMaxLineLength + 1];
    return std::string(line, formatLine(hit, line));
}

} // namespace light
