#include "log/line_sort_order.h"

#include "log/record.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace light {

namespace {

// The rank of a year in text order ("%4u", then ' '). Years below 1000 are
// padded with spaces and come first, in numeric order; the others are their
// bare digits, where a shorter text that is a prefix sorts first: digit d
// counts as d + 1 in base 11, padded with 0 to the ten digits of 32 bits.
std::uint64_t yearTextRank(std::uint32_t year) {
    if (year < 1000)
        return year;
    std::uint8_t digits[10];
    int length = 0;
    for (std::uint32_t v = year; v != 0; v /= 10)
        digits[length++] = static_cast<std::uint8_t>(v % 10);
    std::uint64_t rank = 0;
    for (int i = 0; i < 10; ++i)
        rank = rank * 11 + (i < length ? digits[length - 1 - i] + 1u : 0u);
    return rank;
}

// The rank of an average in text order ("%u" at the end of the line): its
// digits, a prefix first, in base 11 over five digits.
std::uint32_t averageTextRank(std::uint32_t average) {
    std::uint8_t digits[5];
    int length = 0;
    do {
        digits[length++] = static_cast<std::uint8_t>(average % 10);
        average /= 10;
    } while (average != 0);
    std::uint32_t rank = 0;
    for (int i = 0; i < 5; ++i)
        rank = rank * 11 + (i < length ? digits[length - 1 - i] + 1u : 0u);
    return rank;
}

} // namespace

const TextRanks& TextRanks::get() {
    static const auto ranks = std::make_unique<TextRanks>();
    return *ranks;
}

TextRanks::TextRanks() {
    rankBytes(kChannel, "%3u", ' ');
    rankBytes(kDay, "%2u", '.');
    rankBytes(kMonth, "%2u", '.');
    rankBytes(kHour, "%02u", ':');
    rankBytes(kMinute, "%02u", '.');
    rankBytes(kSecond, "%02u", ',');
    rankBytes(kHundredths, "%02u", ' ');
    std::vector<std::uint64_t> order(65536); // text rank << 16 | average
    for (std::uint32_t v = 0; v < 65536; ++v)
        order[v] = std::uint64_t(averageTextRank(v)) << 16 | v;
    std::sort(order.begin(), order.end());
    for (std::uint32_t r = 0; r < 65536; ++r) {
        averageRank_[order[r] & 0xffff] = static_cast<std::uint16_t>(r);
        averageOfRank_[r] = static_cast<std::uint16_t>(order[r] & 0xffff);
    }
    // Tag 100 is a day header, never a sample's channel: the 255 others and
    // "no record" fit a byte.
    for (unsigned tag = 0; tag < 256; ++tag) {
        unsigned below = 0;
        for (unsigned other = 0; other < 256; ++other)
            below += other != kDayTag && byteRank_[kChannel][other] < byteRank_[kChannel][tag];
        channelBucket_[tag] = tag == kDayTag ? 0 : static_cast<std::uint8_t>(1 + below);
        tagOfBucket_[channelBucket_[tag]] = static_cast<std::uint8_t>(tag);
    }
    tagOfBucket_[0] = kDayTag;
}

void TextRanks::rankBytes(Field field, const char* format, char separator) {
    std::string texts[256];
    for (unsigned v = 0; v < 256; ++v) {
        char text[8];
        std::snprintf(text, sizeof text, format, v);
        texts[v] = std::string(text) + separator;
    }
    std::uint8_t order[256];
    for (unsigned v = 0; v < 256; ++v)
        order[v] = static_cast<std::uint8_t>(v);
    std::sort(order, order + 256,
              [&texts](std::uint8_t a, std::uint8_t b) { return texts[a] < texts[b]; });
    for (unsigned r = 0; r < 256; ++r) {
        byteRank_[field][order[r]] = static_cast<std::uint8_t>(r);
        byteOfRank_[field][r] = order[r];
    }
}

std::uint64_t TextRanks::dateKey(const DateStamp& d) const {
    return std::uint64_t(byteRank_[kDay][d.day]) << (kYearRankBits + 8) |
           std::uint64_t(byteRank_[kMonth][d.month]) << kYearRankBits |
           yearTextRank(static_cast<std::uint32_t>(d.year));
}

LineKey lineKey(const std::uint8_t* record, const DateStamp& date) {
    const TextRanks& ranks = TextRanks::get();
    const std::uint8_t channel = ranks.channelBucket(record);
    if (channel == 0)
        return {};
    static_assert(kYearRankBits + 16 <= 56, "the date's key fits below the channel's");
    return {std::uint64_t(channel) << 56 | ranks.dateKey(date),
            std::uint64_t(ranks.timeKey(record)) << 32 | ranks.readingKey(record)};
}

} // namespace light
