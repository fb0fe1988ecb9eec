// Typed text to a number: any bytes, compared with the rule written out
// plainly: leading white space, an optional sign, the leading digits,
// saturating at the ends of 32 bits.
#include "fuzz_count.h"
#include "log/number_text.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

std::int32_t expected(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > std::int64_t(1) << 32)
            magnitude = std::int64_t(1) << 32; // far enough past either end
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::countInput(size);
    // An exact-size copy, not terminated: the conversion must stop at the end.
    const std::vector<char> copy(data, data + size);
    const std::string_view text(copy.data(), copy.size());
    if (light::leadingInt(text) != expected(text))
        std::abort();
    return 0;
}
