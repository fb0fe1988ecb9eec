#include "log/search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <tuple>
#include <unistd.h>

namespace light {

// ---------------------------------------------------------------------------
// The window

bool SearchWindow::dateInside(const DateStamp& date) const {
    const auto d = std::tuple(date.year, std::int32_t(date.month), std::int32_t(date.day));
    return std::tuple(fromYear, fromMonth, fromDay) <= d && d <= std::tuple(toYear, toMonth, toDay);
}

bool SearchWindow::timeInside(const TimeStamp& time) const {
    const auto t =
        std::tuple(std::int32_t(time.hour), std::int32_t(time.minute), std::int32_t(time.second));
    const auto start = std::tuple(startHour, startMin, startSec);
    const auto end = std::tuple(endHour, endMin, endSec);
    if (start <= end)
        return start <= t && t <= end;
    return start <= t || t <= end; // past midnight
}

SearchWindow defaultWindow(const DateStamp& today) {
    SearchWindow window;
    window.toYear = today.year;
    window.toMonth = today.month;
    window.toDay = today.day;
    return window;
}

namespace {

// A time packs as hour << 16 | minute << 8 | second, each a byte, so packed
// order is whole-time order. The bounds below turn a typed time, whose fields
// may lie anywhere in 32 bits, into the nearest packed time inside the bound.
constexpr std::int32_t pack(std::int32_t h, std::int32_t m, std::int32_t s) {
    return h << 16 | m << 8 | s;
}
constexpr std::int32_t kNoTimeAfter = 1 << 24; // above every packed time

// The first packed time at or after (h, m, s).
std::int32_t firstAtOrAfter(std::int32_t h, std::int32_t m, std::int32_t s) {
    if (h < 0)
        return 0;
    if (h > 255)
        return kNoTimeAfter;
    if (m < 0)
        return pack(h, 0, 0);
    if (m > 255)
        return pack(h, 255, 255) + 1;
    if (s < 0)
        return pack(h, m, 0);
    if (s > 255)
        return pack(h, m, 255) + 1;
    return pack(h, m, s);
}

// The last packed time at or before (h, m, s).
std::int32_t lastAtOrBefore(std::int32_t h, std::int32_t m, std::int32_t s) {
    if (h < 0)
        return -1;
    if (h > 255)
        return pack(255, 255, 255);
    if (m < 0)
        return pack(h, 0, 0) - 1;
    if (m > 255)
        return pack(h, 255, 255);
    if (s < 0)
        return pack(h, m, 0) - 1;
    if (s > 255)
        return pack(h, m, 255);
    return pack(h, m, s);
}

} // namespace

TimeRange::TimeRange(const SearchWindow& w)
    : low_(firstAtOrAfter(w.startHour, w.startMin, w.startSec)),
      high_(lastAtOrBefore(w.endHour, w.endMin, w.endSec)),
      wraps_(std::tuple(w.startHour, w.startMin, w.startSec) >
             std::tuple(w.endHour, w.endMin, w.endSec)) {}

// ---------------------------------------------------------------------------
// The walk

namespace {

// A large array of hits is filled front to back right after it is allocated.
// Page faults, not the copying, are then most of the cost (measured here: a
// few microseconds for each 4 KiB page), so ask for huge pages where the
// kernel leaves the choice to the program.
void preferHugePages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (at + bytes) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Doubles the room for hits; pages past the last hit are never touched, so
// they cost no memory.
void growHits(std::vector<Hit>& hits) {
    const std::size_t capacity = std::max<std::size_t>(4096, hits.capacity() * 2);
    std::vector<Hit> bigger;
    bigger.reserve(capacity);
    preferHugePages(bigger.data(), capacity * sizeof(Hit));
    bigger.assign(hits.begin(), hits.end());
    hits.swap(bigger);
}

} // namespace

SearchResult searchFile(int fd, const SearchWindow& window) {
    SearchResult result;
    result.opened = true;
    std::vector<Hit>& hits = result.hits;
    const WalkResult walk = walkWindow(fd, window, [&hits](const Hit& hit) {
        if (hits.size() == hits.capacity())
            growHits(hits);
        hits.push_back(hit);
    });
    result.readError = walk.readError;
    return result;
}

SearchResult searchLog(const std::string& path, const SearchWindow& window) {
    // A missing log is created empty, as the recorder would have made it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    SearchResult result = searchFile(fd, window);
    ::close(fd);
    return result;
}

// ---------------------------------------------------------------------------
// The result line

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

// ---------------------------------------------------------------------------
// The sort
//
// A line is ten numbers between constant separators. Comparing two lines from
// the left, a field whose texts are equal is followed by the same constant
// text, so the comparison moves on to the next field; where the texts differ,
// either a character inside them decides, or one text is a prefix of the
// other and the character after the shorter one decides: the separator, which
// is never a digit. So each field has a text order of its own, given by its
// text followed by the first character of its separator, and a line's order is
// the order of its fields' ranks, left to right. The sort packs those ranks
// into one key of at most 128 bits, sorts the keys and turns them back into hits.

namespace {

using Key = unsigned __int128;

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

// The byte fields and the 16-bit fields, in the order a line shows them.
enum Field { kChannel, kDay, kMonth, kHour, kMinute, kSecond, kHundredths, kByteFields };

// The 256 values of a byte field in the text order of their format followed
// by the separator's first character.
std::vector<std::uint32_t> byteTextOrder(const char* format, char separator) {
    std::vector<std::string> texts(256);
    for (unsigned v = 0; v < 256; ++v) {
        char text[8];
        std::snprintf(text, sizeof text, format, v);
        texts[v] = std::string(text) + separator;
    }
    std::vector<std::uint32_t> order(256);
    for (unsigned v = 0; v < 256; ++v)
        order[v] = v;
    std::sort(order.begin(), order.end(),
              [&texts](std::uint32_t a, std::uint32_t b) { return texts[a] < texts[b]; });
    return order;
}

struct TextOrders {
    std::array<std::vector<std::uint32_t>, kByteFields> bytes;
    std::vector<std::uint32_t> values;   // "%5u" of 16 bits is five wide: numeric order
    std::vector<std::uint32_t> averages; // all 65536 in text order

    TextOrders() {
        bytes[kChannel] = byteTextOrder("%3u", ' ');
        bytes[kDay] = byteTextOrder("%2u", '.');
        bytes[kMonth] = byteTextOrder("%2u", '.');
        bytes[kHour] = byteTextOrder("%02u", ':');
        bytes[kMinute] = byteTextOrder("%02u", '.');
        bytes[kSecond] = byteTextOrder("%02u", ',');
        bytes[kHundredths] = byteTextOrder("%02u", ' ');
        values.resize(65536);
        for (std::uint32_t v = 0; v < 65536; ++v)
            values[v] = v;
        averages = values;
        std::sort(averages.begin(), averages.end(), [](std::uint32_t a, std::uint32_t b) {
            return averageTextRank(a) < averageTextRank(b);
        });
    }
};

const TextOrders& textOrders() {
    static const TextOrders orders;
    return orders;
}

unsigned bitsFor(std::size_t count) {
    return count <= 1 ? 0 : static_cast<unsigned>(std::bit_width(count - 1));
}

// Ranks of the values one field takes among the hits, dense in text order:
// the fewer values a field takes, the fewer key bits it needs.
struct DenseRanks {
    std::vector<std::uint32_t> rankOf;  // by value
    std::vector<std::uint32_t> valueOf; // by rank
    unsigned bits = 0;

    DenseRanks(const std::vector<std::uint32_t>& textOrder,
               const std::vector<std::uint8_t>& present)
        : rankOf(textOrder.size(), 0) {
        for (const std::uint32_t v : textOrder) {
            if (!present[v])
                continue;
            rankOf[v] = static_cast<std::uint32_t>(valueOf.size());
            valueOf.push_back(v);
        }
        bits = bitsFor(valueOf.size());
    }
};

// The distinct years among the hits, each with its rank in text order, in an
// open-addressed table: a log holds few years, but any 32-bit value may come.
class YearRanks {
public:
    YearRanks(const Hit* hits, std::size_t n) : entries_(64, kEmpty), ranks_(64) {
        for (std::size_t i = 0; i < n; ++i) {
            // Hits come in runs of one date: most are repeats.
            if (i == 0 || hits[i].year != hits[i - 1].year)
                insert(static_cast<std::uint32_t>(hits[i].year));
        }
        for (const std::uint64_t e : entries_) {
            if (e != kEmpty)
                valueOf.push_back(static_cast<std::uint32_t>(e));
        }
        std::sort(valueOf.begin(), valueOf.end(), [](std::uint32_t a, std::uint32_t b) {
            return yearTextRank(a) < yearTextRank(b);
        });
        for (std::size_t r = 0; r < valueOf.size(); ++r)
            ranks_[find(valueOf[r])] = static_cast<std::uint32_t>(r);
        bits = bitsFor(valueOf.size());
    }

    std::uint32_t rankOf(std::uint32_t year) const { return ranks_[find(year)]; }

    std::vector<std::uint32_t> valueOf; // by rank
    unsigned bits = 0;

private:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t(0);

    std::size_t find(std::uint32_t year) const {
        const std::size_t mask = entries_.size() - 1;
        std::size_t i = (year * 0x9E3779B1u) & mask;
        while (entries_[i] != year && entries_[i] != kEmpty)
            i = (i + 1) & mask;
        return i;
    }
    void insert(std::uint32_t year) {
        const std::size_t i = find(year);
        if (entries_[i] != kEmpty)
            return;
        entries_[i] = year;
        if (++count_ * 2 > entries_.size())
            grow();
    }
    void grow() {
        std::vector<std::uint64_t> old(entries_.size() * 2, kEmpty);
        old.swap(entries_);
        ranks_.assign(entries_.size(), 0);
        for (const std::uint64_t e : old) {
            if (e != kEmpty)
                entries_[find(static_cast<std::uint32_t>(e))] = e;
        }
    }

    std::vector<std::uint64_t> entries_; // a year, or kEmpty
    std::vector<std::uint32_t> ranks_;
    std::size_t count_ = 0;
};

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

void insertionSort(Hit* a, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i) {
        const Key key = keyOf(a[i]);
        std::size_t j = i;
        for (; j > 0 && keyOf(a[j - 1]) > key; --j)
            a[j] = a[j - 1];
        setKey(a[j], key);
    }
}

// Most significant digit first radix sort of the n keys in from[], whose bits
// at and above `bits` are all equal. The sorted keys end in to[] when
// moveToTo, else back in from[]; the other array is scratch.
void radixSort(Hit* from, Hit* to, std::size_t n, unsigned bits, bool moveToTo) {
    // Measured here on 10 million lines: wide digits for large ranges, and
    // narrow ones near the leaves, where a wide histogram costs more than it sorts.
    constexpr std::size_t kSmall = 64;
    constexpr unsigned kMaxDigitBits = 12;
    for (;;) {
        if (n <= kSmall || bits == 0) {
            if (bits != 0)
                insertionSort(from, n);
            if (moveToTo)
                std::memcpy(to, from, n * sizeof(Hit));
            return;
        }
        const unsigned digitBits = std::min(bits, n >= (1u << 16) ? kMaxDigitBits
                                                  : n >= 4096     ? 8u
                                                                  : 6u);
        const unsigned shift = bits - digitBits;
        const std::size_t buckets = std::size_t(1) << digitBits;
        const auto digitOf = [shift, buckets](const Hit& slot) {
            return static_cast<std::size_t>(keyOf(slot) >> shift) & (buckets - 1);
        };
        // Bucket bounds, then the next free place of each bucket; on the heap
        // for the wide digits, which only large ranges use.
        std::size_t local[2 * 256 + 1];
        std::unique_ptr<std::size_t[]> wide;
        std::size_t* start = local;
        if (buckets > 256) {
            wide.reset(new std::size_t[2 * buckets + 1]);
            start = wide.get();
        }
        std::fill(start, start + buckets + 1, 0);
        std::size_t* const next = start + buckets + 1;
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
                radixSort(to + start[b], from + start[b], start[b + 1] - start[b], shift,
                          !moveToTo);
        }
        return;
    }
}

} // namespace

void sortByLineText(std::vector<Hit>& hits) {
    const std::size_t n = hits.size();
    if (n < 2)
        return;
    const TextOrders& orders = textOrders();

    Hit* const slots = hits.data();
    std::array<std::vector<std::uint8_t>, kByteFields> bytePresent;
    for (auto& present : bytePresent)
        present.assign(256, 0);
    std::vector<std::uint8_t> valuePresent(65536), averagePresent(65536);
    {
        std::uint8_t* const channel = bytePresent[kChannel].data();
        std::uint8_t* const day = bytePresent[kDay].data();
        std::uint8_t* const month = bytePresent[kMonth].data();
        std::uint8_t* const hour = bytePresent[kHour].data();
        std::uint8_t* const minute = bytePresent[kMinute].data();
        std::uint8_t* const second = bytePresent[kSecond].data();
        std::uint8_t* const hundredths = bytePresent[kHundredths].data();
        std::uint8_t* const value = valuePresent.data();
        std::uint8_t* const average = averagePresent.data();
        for (std::size_t i = 0; i < n; ++i) {
            const Hit h = slots[i];
            channel[h.channel] = day[h.day] = month[h.month] = 1;
            hour[h.hour] = minute[h.minute] = second[h.second] = hundredths[h.hundredths] = 1;
            value[h.value] = average[h.average] = 1;
        }
    }
    std::vector<DenseRanks> bytes;
    for (int f = 0; f < kByteFields; ++f)
        bytes.emplace_back(orders.bytes[f], bytePresent[f]);
    const YearRanks year(slots, n);
    const DenseRanks value(orders.values, valuePresent);
    const DenseRanks average(orders.averages, averagePresent);

    // The key, most significant first: channel, day, month and year in its
    // high word, the time, value and average in its low word.
    const unsigned bChannel = bytes[kChannel].bits, bDay = bytes[kDay].bits,
                   bMonth = bytes[kMonth].bits, bYear = year.bits, bHour = bytes[kHour].bits,
                   bMinute = bytes[kMinute].bits, bSecond = bytes[kSecond].bits,
                   bHundredths = bytes[kHundredths].bits, bValue = value.bits,
                   bAverage = average.bits;
    const unsigned lowBits = bHour + bMinute + bSecond + bHundredths + bValue + bAverage;
    const unsigned totalBits = bChannel + bDay + bMonth + bYear + lowBits;
    static_assert(8 * 3 + 32 <= 64 && 8 * 4 + 2 * 16 <= 64);

    // Each field's rank already shifted to its place, so a key is a few ORs.
    const auto placed = [](const DenseRanks& ranks, unsigned shift) {
        std::vector<std::uint64_t> part(ranks.rankOf.size());
        for (std::size_t v = 0; v < part.size(); ++v)
            part[v] = std::uint64_t(ranks.rankOf[v]) << shift;
        return part;
    };
    const auto pChannel = placed(bytes[kChannel], bDay + bMonth + bYear);
    const auto pDay = placed(bytes[kDay], bMonth + bYear);
    const auto pMonth = placed(bytes[kMonth], bYear);
    const auto pHour = placed(bytes[kHour], bMinute + bSecond + bHundredths + bValue + bAverage);
    const auto pMinute = placed(bytes[kMinute], bSecond + bHundredths + bValue + bAverage);
    const auto pSecond = placed(bytes[kSecond], bHundredths + bValue + bAverage);
    const auto pHundredths = placed(bytes[kHundredths], bValue + bAverage);
    std::vector<std::uint32_t> pValue(65536); // value and average share 32 bits
    for (std::size_t v = 0; v < pValue.size(); ++v)
        pValue[v] = value.rankOf[v] << bAverage;
    const std::uint64_t *const ch = pChannel.data(), *const dd = pDay.data(),
                               *const mm = pMonth.data(), *const hh = pHour.data(),
                               *const mi = pMinute.data(), *const ss = pSecond.data(),
                               *const hs = pHundredths.data();
    const std::uint32_t *const vv = pValue.data(), *const aa = average.rankOf.data();
    std::int32_t lastYear = slots[0].year;
    std::uint64_t lastYearRank = year.rankOf(static_cast<std::uint32_t>(lastYear));
    for (std::size_t i = 0; i < n; ++i) {
        const Hit h = slots[i];
        if (h.year != lastYear) {
            lastYear = h.year;
            lastYearRank = year.rankOf(static_cast<std::uint32_t>(lastYear));
        }
        const std::uint64_t high = ch[h.channel] | dd[h.day] | mm[h.month] | lastYearRank;
        const std::uint64_t low = hh[h.hour] | mi[h.minute] | ss[h.second] | hs[h.hundredths] |
                                  (vv[h.value] | aa[h.average]);
        setKey(slots[i], Key(high) << lowBits | low);
    }

    {
        std::unique_ptr<Hit[]> scratch(new Hit[n]);
        preferHugePages(scratch.get(), n * sizeof(Hit));
        radixSort(slots, scratch.get(), n, totalBits, false);
    }

    const auto take = [](std::uint64_t& field, unsigned bits) {
        const std::uint64_t part = field & ((std::uint64_t(1) << bits) - 1);
        field >>= bits;
        return static_cast<std::uint32_t>(part);
    };
    for (std::size_t i = 0; i < n; ++i) {
        const Key key = keyOf(slots[i]);
        std::uint64_t low = static_cast<std::uint64_t>(key & ((Key(1) << lowBits) - 1));
        std::uint64_t high = static_cast<std::uint64_t>(key >> lowBits);
        Hit h;
        h.unused = 0;
        h.average = static_cast<std::uint16_t>(average.valueOf[take(low, bAverage)]);
        h.value = static_cast<std::uint16_t>(value.valueOf[take(low, bValue)]);
        h.hundredths =
            static_cast<std::uint8_t>(bytes[kHundredths].valueOf[take(low, bHundredths)]);
        h.second = static_cast<std::uint8_t>(bytes[kSecond].valueOf[take(low, bSecond)]);
        h.minute = static_cast<std::uint8_t>(bytes[kMinute].valueOf[take(low, bMinute)]);
        h.hour = static_cast<std::uint8_t>(bytes[kHour].valueOf[take(low, bHour)]);
        h.year = static_cast<std::int32_t>(year.valueOf[take(high, bYear)]);
        h.month = static_cast<std::uint8_t>(bytes[kMonth].valueOf[take(high, bMonth)]);
        h.day = static_cast<std::uint8_t>(bytes[kDay].valueOf[take(high, bDay)]);
        h.channel = static_cast<std::uint8_t>(bytes[kChannel].valueOf[take(high, bChannel)]);
        slots[i] = h;
    }
}

} // namespace light
