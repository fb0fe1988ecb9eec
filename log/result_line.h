// The line the search window shows for a listed sample.
#pragma once

#include "decimal_digits.h"
#include "hit.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Makes the lines of many hits one after another, exactly as formatLine, at a
// fraction of its cost: consecutive lines mostly share their date, hour and
// minute, whose text it keeps, and the rest of a line is a few stores of
// whole words. (havakko-log list of every line of a 1 GiB log on one thread,
// walk included: 84 ns a line with snprintf, 42 with digit pairs field by
// field, 17 to 24 this way.)
class ResultLines {
public:
    std::size_t format(const Hit& hit, char* out) {
        using namespace digits;
        // The fields, read before the first store: stores through char*
        // could change any object, and would make each read of hit a reload.
        const unsigned channel = hit.channel, second = hit.second, hundredths = hit.hundredths;
        const std::uint32_t value = hit.value, average = hit.average;
        const std::uint64_t key = std::uint64_t(static_cast<std::uint32_t>(hit.year)) << 32 |
                                  std::uint32_t(hit.month) << 24 | std::uint32_t(hit.day) << 16 |
                                  std::uint32_t(hit.hour) << 8 | hit.minute;
        if (key != key_)
            newMinute(hit, key);
        if (!usual_ || second >= 100 || hundredths >= 100)
            return formatAny(hit, out);
        // The usual layout, every field but the average of one width:
        //   "CCC    |  DD.MM.YYYY   |   hh:mm.ss,cc   |   VVVVV    |    A"
        // Each piece is stored as a word that may run past its field; the
        // piece after it covers the excess.
        const std::uint64_t valueDigits = fiveDigits(value);
        const std::uint64_t valueText =
            spaceFilled(valueDigits, zeroBits<5>(valueDigits)) | std::uint64_t(0x202020) << 40;
        const std::uint64_t secondText = pairWord(second) | std::uint64_t(',') << 16 |
                                         pairWord(hundredths) << 24 | std::uint64_t(0x202020) << 40;
        std::memcpy(out, &kChannels[16 * channel], 16);
        std::memcpy(out + 10, minute_, 24);
        storeWord(out + 33, secondText);
        std::memcpy(out + 41, "|   ", 4);
        storeWord(out + 45, valueText);
        std::memcpy(out + 53, " |    ", 6);
        // The average's word ends in zero bytes: its store writes the NUL.
        return static_cast<std::size_t>(putShort(out + 59, average) - out);
    }

private:
    // "CCC    |  " of every channel, 16 bytes apart.
    static constexpr std::array<char, 256 * 16> kChannels = [] {
        std::array<char, 256 * 16> texts{};
        for (int c = 0; c < 256; ++c) {
            char* t = &texts[16 * c];
            t[0] = c >= 100 ? static_cast<char>('0' + c / 100) : ' ';
            t[1] = c >= 10 ? static_cast<char>('0' + c / 10 % 10) : ' ';
            t[2] = static_cast<char>('0' + c % 10);
            for (int i = 3; i < 10; ++i)
                t[i] = i == 7 ? '|' : ' ';
        }
        return texts;
    }();

    void newMinute(const Hit& hit, std::uint64_t key);
    static std::size_t formatAny(const Hit& hit, char* out);

    std::uint64_t key_ = ~std::uint64_t(0); // year, month, day, hour, minute of minute_; none yet
    bool usual_ = false;                    // those fields fit the usual layout
    char minute_[24] = {};                  // "DD.MM.YYYY   |   hh:mm." at line offset 10
};

} // namespace light
