/*
 * Builds the text of a listed sample along two paths that must give the same characters.
 * ResultLines::format copies a kept date-and-minute text when the fields have their usual widths,
 * and otherwise falls back to writing field by field. newMinute refreshes that text when the key
 * changes and sets usual_, which picks the path, so a layout change belongs in both.
 */
#include "log/result_line.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace light {

namespace {

using namespace digits;

// Writes v in decimal, right-aligned in at least width characters padded with fill.
char* putNumber(char* p, std::uint32_t v, unsigned width, char fill) {
    char text[10];
    char* const end = text + sizeof text;
    char* q = end;
    // Runs at least once, so zero still yields one digit.
    do {
        *--q = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    const auto length = static_cast<unsigned>(end - q);
    // A number wider than width is kept whole: 123 at width 2 gives "123".
    for (unsigned i = length; i < width; ++i)
        *p++ = fill;
    std::memcpy(p, q, length);
    return p + length;
}

template <std::size_t N> char* putText(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

// Any line, field by field.
std::size_t formatAnyLine(const Hit& hit, char* out) {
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

} // namespace

std::size_t ResultLines::formatAny(const Hit& hit, char* out) {
    return formatAnyLine(hit, out);
}

void ResultLines::newMinute(const Hit& hit, std::uint64_t key) {
    // Stored even for an unusual minute, so its later lines skip this call.
    key_ = key;
    // Day and month below 100, a year of at most four digits, hour and
    // minute below 100: every line of a log the recorder wrote.
    usual_ = hit.day < 100 && hit.month < 100 && static_cast<std::uint32_t>(hit.year) < 10000 &&
             hit.hour < 100 && hit.minute < 100;
    // minute_ keeps its old text here; format does not read it while usual_ is false.
    if (!usual_)
        return;
    // "DD.MM.YYYY   |   hh:mm."
    char* const text = minute_;
    std::memcpy(text, &kSpacedPairs[2 * hit.day], 2);
    text[2] = '.';
    std::memcpy(text + 3, &kSpacedPairs[2 * hit.month], 2);
    text[5] = '.';
    const std::uint64_t year = fourDigits(static_cast<std::uint32_t>(hit.year));
    storeWord(text + 6, spaceFilled(year, zeroBits<4>(year)));
    // Must follow the year, whose word may run past offset 9.
    std::memcpy(text + 10, "   |   ", 7);
    putPair(text + 17, hit.hour);
    text[19] = ':';
    putPair(text + 20, hit.minute);
    // Byte 23 stays zero; format copies it to offset 33, then overwrites it with the seconds.
    text[22] = '.';
}

std::size_t formatLine(const Hit& hit, char* out) {
    // "%3u    |  %2u.%2u.%4u   |   %02u:%02u.%02u,%02u   |   %5u    |    %u"
    return ResultLines().format(hit, out);
}

std::string formatLine(const Hit& hit) {
    char line[kMaxLineLength + 1];
    // The call fills line before the string constructor copies from it.
    return std::string(line, formatLine(hit, line));
}

} // namespace light
