#include "log/line_sort.h"

#include "log/hit_buffer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// A line is ten numbers between constant separators. Comparing two lines from
// the left, a field whose texts are equal is followed by the same constant
// text, so the comparison moves on to the next field; where the texts differ,
// either a character inside them decides, or one text is a prefix of the
// other and the character after the shorter one decides: the separator, which
// is never a digit. So each field has a text order of its own, given by its
// text followed by the first character of its separator, and a line's order is
// the order of its fields' ranks, left to right. The sort writes those ranks
// over each hit as a 128-bit key, sorts the keys and turns them back into hits.

namespace light {

namespace {

using Key = unsigned __int128;

// The rank of a year in text order ("%4u", then ' '). Years below 1000 are
// padded with spaces and come first, in numeric order; the others are their
// bare digits, where a shorter text that is a prefix sorts first: digit d
// counts as d + 1 in base 11, padded with 0 to the ten digits of 32 bits.
// Below 11^10, so 35 bits hold every rank.
constexpr unsigned kYearRankBits = 35;
constexpr std::uint64_t kPow11[11] = {1,       11,       121,       1331,       14641,      161051,
                                      1771561, 19487171, 214358881, 2357947691, 25937424601};
static_assert(kPow11[10] <= std::uint64_t(1) << kYearRankBits);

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

std::uint32_t yearOfTextRank(std::uint64_t rank) {
    if (rank < 1000)
        return static_cast<std::uint32_t>(rank);
    std::uint32_t year = 0;
    for (int i = 9; i >= 0; --i) {
        const auto digit = static_cast<std::uint32_t>(rank / kPow11[i] % 11);
        if (digit == 0)
            break;
        year = year * 10 + digit - 1;
    }
    return year;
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

// The byte fields, in the order a line shows them.
enum Field { kChannel, kDay, kMonth, kHour, kMinute, kSecond, kHundredths, kByteFields };

// Each field's values ranked in text order, dense (a byte field's 256 values
// take ranks 0 to 255, the 65536 averages 0 to 65535), and back. The value,
// "%5u" of 16 bits, is always five wide: its rank is itself.
struct TextRanks {
    std::uint8_t byteRank[kByteFields][256];
    std::uint8_t byteOf[kByteFields][256];
    std::uint16_t averageRank[65536];
    std::uint16_t averageOf[65536];

    TextRanks() {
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
            averageOf[r] = static_cast<std::uint16_t>(order[r]);
            averageRank[averageOf[r]] = static_cast<std::uint16_t>(r);
        }
    }

    void rankBytes(Field field, const char* format, char separator) {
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
            byteOf[field][r] = order[r];
            byteRank[field][order[r]] = static_cast<std::uint8_t>(r);
        }
    }
};

const TextRanks& textRanks() {
    static const auto ranks = std::make_unique<TextRanks>();
    return *ranks;
}

// Where each rank sits in the key: every field has its full width at a fixed
// place, so a key is made and taken apart with constant shifts.
//   high word: channel 8 | day 8 | month 8 | year 35        (59 bits)
//   low word:  hour 8 | minute 8 | second 8 | hundredths 8 | value 16 | average 16
constexpr unsigned kChannelAt = 51, kDayAt = 43, kMonthAt = 35;
constexpr unsigned kHourAt = 56, kMinuteAt = 48, kSecondAt = 40, kHundredthsAt = 32, kValueAt = 16;
static_assert(kMonthAt == kYearRankBits && kChannelAt + 8 <= 64);

// While sorting, each hit's 16 bytes hold its key instead (both are plain
// bytes), so the sort needs only one scratch array of the same size.
static_assert(sizeof(Key) == sizeof(Hit));
inline Key keyOf(const Hit& slot) {
    Key key;
    std::memcpy(&key, &slot, sizeof key);
    return key;
}
inline void setKey(Hit& slot, Key key) {
    std::memcpy(&slot, &key, sizeof key);
}

// Writes each hit's key over it. Returns the key bits that differ between
// some two hits: the sort looks at no other bits.
Key makeKeys(const TextRanks& t, Hit* slots, std::size_t n) {
    std::uint64_t anyHigh = 0, allHigh = ~std::uint64_t(0), anyLow = 0, allLow = ~std::uint64_t(0);
    std::int32_t lastYear = slots[0].year;
    std::uint64_t yearRank = yearTextRank(static_cast<std::uint32_t>(lastYear));
    for (std::size_t i = 0; i < n; ++i) {
        const Hit h = slots[i];
        // Hits come in runs of one date: most years repeat the last one.
        if (h.year != lastYear) {
            lastYear = h.year;
            yearRank = yearTextRank(static_cast<std::uint32_t>(lastYear));
        }
        const std::uint64_t high = std::uint64_t(t.byteRank[kChannel][h.channel]) << kChannelAt |
                                   std::uint64_t(t.byteRank[kDay][h.day]) << kDayAt |
                                   std::uint64_t(t.byteRank[kMonth][h.month]) << kMonthAt |
                                   yearRank;
        const std::uint64_t low = std::uint64_t(t.byteRank[kHour][h.hour]) << kHourAt |
                                  std::uint64_t(t.byteRank[kMinute][h.minute]) << kMinuteAt |
                                  std::uint64_t(t.byteRank[kSecond][h.second]) << kSecondAt |
                                  std::uint64_t(t.byteRank[kHundredths][h.hundredths])
                                      << kHundredthsAt |
                                  std::uint64_t(h.value) << kValueAt | t.averageRank[h.average];
        anyHigh |= high;
        allHigh &= high;
        anyLow |= low;
        allLow &= low;
        setKey(slots[i], Key(high) << 64 | low);
    }
    return Key(anyHigh ^ allHigh) << 64 | (anyLow ^ allLow);
}

// Turns each key back into its hit.
void takeKeysApart(const TextRanks& t, Hit* slots, std::size_t n) {
    std::uint64_t lastYearRank = ~std::uint64_t(0);
    std::int32_t year = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Key key = keyOf(slots[i]);
        const auto high = static_cast<std::uint64_t>(key >> 64);
        const auto low = static_cast<std::uint64_t>(key);
        const std::uint64_t yearRank = high & ((std::uint64_t(1) << kYearRankBits) - 1);
        if (yearRank != lastYearRank) {
            lastYearRank = yearRank;
            year = static_cast<std::int32_t>(yearOfTextRank(yearRank));
        }
        const auto byte = [&t](Field f, std::uint64_t word, unsigned at) {
            return t.byteOf[f][(word >> at) & 0xff];
        };
        Hit h;
        h.year = year;
        h.day = byte(kDay, high, kDayAt);
        h.month = byte(kMonth, high, kMonthAt);
        h.channel = byte(kChannel, high, kChannelAt);
        h.minute = byte(kMinute, low, kMinuteAt);
        h.hour = byte(kHour, low, kHourAt);
        h.hundredths = byte(kHundredths, low, kHundredthsAt);
        h.second = byte(kSecond, low, kSecondAt);
        h.unused = 0;
        h.average = t.averageOf[low & 0xffff];
        h.value = static_cast<std::uint16_t>(low >> kValueAt);
        slots[i] = h;
    }
}

bool inOrder(const Hit* a, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i) {
        if (keyOf(a[i]) < keyOf(a[i - 1]))
            return false;
    }
    return true;
}

void insertionSort(Hit* a, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i) {
        const Key key = keyOf(a[i]);
        std::size_t j = i;
        for (; j > 0 && keyOf(a[j - 1]) > key; --j)
            a[j] = a[j - 1];
        setKey(a[j], key);
    }
}

// The low bits of the keys still to sort, from the highest of the first
// `bits` that some two keys differ in: the bits above it are equal in all.
unsigned bitsToSort(Key differ, unsigned bits) {
    if (bits < 128)
        differ &= (Key(1) << bits) - 1;
    const auto high = static_cast<std::uint64_t>(differ >> 64);
    const auto low = static_cast<std::uint64_t>(differ);
    return static_cast<unsigned>(high != 0 ? 64 + std::bit_width(high) : std::bit_width(low));
}

// Most significant digit first radix sort of the n keys in from[], which all
// agree on their bits at and above `bits`; of the bits below, only those set
// in `differ` can differ. The sorted keys end in to[] when moveToTo, else back
// in from[]; the other array is scratch. Each pass keeps the order of equal
// digits, so a range already in order, as the hits of one day and channel are
// in a log, is found as such and left as it is.
void radixSort(Hit* from, Hit* to, std::size_t n, unsigned bits, Key differ, bool moveToTo) {
    constexpr std::size_t kSmall = 64;
    for (;;) {
        bits = bitsToSort(differ, bits);
        if (n <= kSmall || bits == 0 || inOrder(from, n)) {
            if (bits != 0 && n <= kSmall)
                insertionSort(from, n);
            if (moveToTo)
                std::memcpy(to, from, n * sizeof(Hit));
            return;
        }
        // Bytes, and narrower digits near the leaves, where a wide histogram
        // costs more than it sorts. (Measured here on 10 million lines: digits
        // of 11 or 12 bits for the large ranges were no faster.)
        const unsigned digitBits = std::min(bits, n >= 4096 ? 8u : 6u);
        const unsigned shift = bits - digitBits;
        const std::size_t buckets = std::size_t(1) << digitBits;
        const auto digitOf = [shift, buckets](const Hit& slot) {
            return static_cast<std::size_t>(keyOf(slot) >> shift) & (buckets - 1);
        };
        // Bucket bounds, then the next free place of each bucket.
        std::size_t start[256 + 1] = {};
        std::size_t next[256];
        for (std::size_t i = 0; i < n; ++i)
            ++start[digitOf(from[i]) + 1];
        if (std::find(start + 1, start + buckets + 1, n) != start + buckets + 1) {
            bits = shift; // one digit for all: nothing to move
            continue;
        }
        for (std::size_t b = 1; b <= buckets; ++b)
            start[b] += start[b - 1];
        std::copy(start, start + buckets, next);
        for (std::size_t i = 0; i < n; ++i)
            to[next[digitOf(from[i])]++] = from[i];
        for (std::size_t b = 0; b < buckets; ++b) {
            if (start[b + 1] != start[b])
                radixSort(to + start[b], from + start[b], start[b + 1] - start[b], shift, differ,
                          !moveToTo);
        }
        return;
    }
}

} // namespace

void sortByLineText(std::span<Hit> hits) {
    const std::size_t n = hits.size();
    if (n < 2)
        return;
    const TextRanks& ranks = textRanks();
    Hit* const slots = hits.data();
    const Key differ = makeKeys(ranks, slots, n);
    if (differ != 0) {
        const auto scratch = mapScratch(n);
        radixSort(slots, scratch.get(), n, 128, differ, false);
    }
    takeKeysApart(ranks, slots, n);
}

} // namespace light
