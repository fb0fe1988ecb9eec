#include "log/search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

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
// Memory for many hits

namespace {

// An array of millions of hits is written front to back right after it is
// mapped, and then page faults cost more than the writing: measured here, 10
// million hits (160 MB) took about 95 ms of faults in 4 KiB pages and about
// 25 ms in 2 MiB pages. So arrays of hits ask for huge pages, where the kernel
// leaves the choice to the program.
void preferHugePages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    ::madvise(data, bytes, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

std::size_t pageSize() {
    static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Whole pages for count hits; 0 when that many cannot be addressed.
std::size_t roomBytes(std::size_t count) {
    const std::size_t page = pageSize();
    if (count > (SIZE_MAX - page) / sizeof(Hit))
        return 0;
    return (count * sizeof(Hit) + page - 1) / page * page;
}

// Address space for bytes, given memory only where it is written. Not counted
// against the memory a process may commit: a search reserves room for every
// sample the log could hold, but only the hits it lists are written.
Hit* mapRoom(std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    preferHugePages(p, bytes);
    return static_cast<Hit*>(p);
}

// A scratch array of n hits, unmapped when it goes.
struct Unmap {
    std::size_t bytes;
    void operator()(Hit* p) const { ::munmap(p, bytes); }
};
std::unique_ptr<Hit[], Unmap> mapScratch(std::size_t n) {
    const std::size_t bytes = roomBytes(n);
    Hit* const p = bytes ? mapRoom(bytes) : nullptr;
    if (!p)
        throw std::bad_alloc();
    return std::unique_ptr<Hit[], Unmap>(p, Unmap{bytes});
}

} // namespace

HitBuffer::HitBuffer(std::span<const Hit> hits) {
    reserve(hits.size());
    for (const Hit& hit : hits)
        push_back(hit);
}

// Moves the hits into room for count (at least size_) hits, or into none.
bool HitBuffer::resizeRoom(std::size_t count) {
    if (count == 0) {
        clear();
        return true;
    }
    const std::size_t bytes = roomBytes(count);
    if (bytes == 0)
        return false;
    Hit* p;
    if (!data_) {
        p = mapRoom(bytes);
    } else {
        // The kernel moves the pages, or extends them in place: no copy.
        void* moved = ::mremap(data_, roomBytes(capacity_), bytes, MREMAP_MAYMOVE);
        p = moved == MAP_FAILED ? nullptr : static_cast<Hit*>(moved);
    }
    if (!p)
        return false;
    data_ = p;
    capacity_ = bytes / sizeof(Hit);
    return true;
}

void HitBuffer::reserve(std::size_t count) {
    if (count > capacity_)
        resizeRoom(count);
}

void HitBuffer::grow() {
    const std::size_t least = pageSize() / sizeof(Hit);
    if (!resizeRoom(capacity_ < least ? least : 2 * capacity_))
        throw std::bad_alloc();
}

void HitBuffer::shrink_to_fit() {
    if (roomBytes(size_) < roomBytes(capacity_))
        resizeRoom(size_);
}

void HitBuffer::clear() {
    if (data_)
        ::munmap(data_, roomBytes(capacity_));
    data_ = nullptr;
    size_ = capacity_ = 0;
}

// ---------------------------------------------------------------------------
// The walk

SearchResult searchFile(int fd, const SearchWindow& window) {
    SearchResult result;
    result.opened = true;
    HitBuffer& hits = result.hits;
    // Room for every sample the file holds now, as address space: the hits
    // never move while the walk lists them. A file that grows meanwhile only
    // makes the room grow.
    struct stat status;
    if (::fstat(fd, &status) == 0 && status.st_size > 0)
        hits.reserve(
            static_cast<std::size_t>(static_cast<std::uint64_t>(status.st_size) / kSampleSize));
    const WalkResult walk =
        walkWindow(fd, window, [&hits](const Hit& hit) { hits.push_back(hit); });
    hits.shrink_to_fit();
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
// the order of its fields' ranks, left to right. The sort writes those ranks
// over each hit as a 128-bit key, sorts the keys and turns them back into hits.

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
