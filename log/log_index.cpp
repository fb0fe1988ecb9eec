/*
 * Turns an IndexData into the bytes of the index file and back, and names that file. encodeIndex()
 * writes field after field through Writer and decodeIndex() reads them in the same order through
 * Reader, so a change to the layout has to be made in both and in the size constants. Decoding
 * goes from coarse to fine: size and magic, checksum, then the rules on each entry and on how
 * entries stand to each other, giving none at the first that fails. Nothing here opens a file or
 * looks at the log.
 */
#include "log/log_index.h"

#include <algorithm>
#include <cstring>
#include <tuple>

// The file, little-endian throughout:
//   "HVKIDX01", device, inode, checkpoint (u64 each)
//   stretch count, hour mark count, channel count (u32 each)
//   dated, fresh, bytes before the checkpoint (n), 0 (u8 each); those n bytes, zeros to 64
//   each stretch, 56 bytes: start (u64); date, flags, its hour marks (u8); the first
//     and the last date in whole-date order, each followed by two zero bytes; the
//     offset of its last real sample and of that sample's header (u64 each), its date, 0, 0
//   each hour mark, a u64: offset (48 bits), hour (8), fresh (4), start before (1)
//   each channel, 24 bytes: the offset of its last real sample and of that
//     sample's header (u64 each), its date, the channel byte, 0
//   a checksum of everything before it (u64, FNV-1a)
// A date is its year (i32), day and month, as in a day header.

namespace light {

namespace {

constexpr char kMagic[8] = {'H', 'V', 'K', 'I', 'D', 'X', '0', '1'};
constexpr std::size_t kHeaderBytes = 8 + 3 * 8 + 3 * 4 + 4 + kIndexBeforeBytes;
// Has to equal what encodeIndex() writes for a stretch, 8 + 6 + 2 + 8 + 8 + 16 + 8, because
// decodeIndex() works out the expected size from it.
constexpr std::size_t kStretchBytes = 56;
constexpr std::size_t kChannelBytes = 24;
// An hour mark shares its u64 with the hour and the flags, which leaves 48 bits for the offset.
constexpr std::uint64_t kOffsetLimit = std::uint64_t(1) << 48;

// These bits are stored in the file, so their values are part of the format. decodeIndex() refuses
// flags above 31, the sum of the five.
enum : std::uint8_t {
    kMixed = 1,
    kShortStretches = 2,
    kOrdered = 4,
    kStartAny = 8,
    kStartTail = 16,
};

std::uint64_t checksum(const std::uint8_t* data, std::size_t size) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 0x100000001b3ull;
    return h;
}

class Writer {
public:
    std::vector<std::uint8_t> bytes;

    void u8(std::uint8_t v) { bytes.push_back(v); }
    // Shifting gives the same bytes on any machine: 0x01020304 is written as 04 03 02 01.
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> 8 * i));
    }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> 8 * i));
    }
    void date(const DateStamp& d) {
        u32(static_cast<std::uint32_t>(d.year));
        u8(d.day);
        u8(d.month);
    }
};

// Checks no bounds: whoever uses it must first make sure that the bytes are there.
class Reader {
public:
    Reader(const std::uint8_t* data) : p_(data) {}

    std::uint8_t u8() { return *p_++; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t(*p_++) << 8 * i;
        return v;
    }
    std::uint64_t u64() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= std::uint64_t(*p_++) << 8 * i;
        return v;
    }
    DateStamp date() {
        DateStamp d;
        d.year = static_cast<std::int32_t>(u32());
        d.day = u8();
        d.month = u8();
        return d;
    }
    const std::uint8_t* at() const { return p_; }
    void skip(std::size_t n) { p_ += n; }

private:
    const std::uint8_t* p_;
};

// Having no sample passes, so a caller that requires one has to ask any() as well, as
// decodeIndex() does for channels.
bool realFits(const RealSample& r, std::uint64_t from, std::uint64_t end) {
    return !r.any() || (r.header >= from && r.header + kDayHeaderSize <= r.offset &&
                        r.offset + kSampleSize <= end);
}

} // namespace

// "logs/light.dat" gives "logs/light.idx". A name that is only ".dat", alone or after a slash, has
// no stem to keep and gets ".idx" appended instead.
std::string indexPathOf(const std::string& logPath) {
    constexpr std::string_view kDat = ".dat";
    if (logPath.size() > kDat.size() && logPath.ends_with(kDat) &&
        logPath[logPath.size() - kDat.size() - 1] != '/')
        return logPath.substr(0, logPath.size() - kDat.size()) + ".idx";
    return logPath + ".idx";
}

std::vector<std::uint8_t> encodeIndex(const IndexData& index) {
    Writer w;
    w.bytes.reserve(kHeaderBytes + kStretchBytes * index.stretches.size() + 8 * index.hours.size() +
                    kChannelBytes * index.channels.size() + 8);
    for (const char c : kMagic)
        w.u8(static_cast<std::uint8_t>(c));
    w.u64(index.device);
    w.u64(index.inode);
    w.u64(index.checkpoint);
    w.u32(static_cast<std::uint32_t>(index.stretches.size()));
    w.u32(static_cast<std::uint32_t>(index.hours.size()));
    w.u32(static_cast<std::uint32_t>(index.channels.size()));
    w.u8(index.dated);
    w.u8(index.fresh);
    // The field is always 64 bytes long, so the header's size is fixed: 10 bytes are stored with
    // the count 10 and 54 zeros after them.
    const std::size_t before = std::min(index.before.size(), kIndexBeforeBytes);
    w.u8(static_cast<std::uint8_t>(before));
    w.u8(0);
    w.bytes.insert(w.bytes.end(), index.before.begin(), index.before.begin() + before);
    w.bytes.resize(w.bytes.size() + kIndexBeforeBytes - before);
    for (const Stretch& s : index.stretches) {
        w.u64(s.start);
        w.date(s.date);
        w.u8(static_cast<std::uint8_t>((s.mixed ? kMixed : 0) |
                                       (s.shortStretches ? kShortStretches : 0) |
                                       (s.ordered ? kOrdered : 0) | (s.startAny ? kStartAny : 0) |
                                       (s.startTail ? kStartTail : 0)));
        // firstHour is not written. The decoder gets it by adding up these counts, so the marks
        // have to stand in the order of their stretches.
        w.u8(static_cast<std::uint8_t>(s.hourCount));
        w.date(s.minDate);
        w.u8(0), w.u8(0);
        w.date(s.maxDate);
        w.u8(0), w.u8(0);
        w.u64(s.lastReal.offset);
        w.u64(s.lastReal.header);
        w.date(s.lastReal.date);
        w.u8(0), w.u8(0);
    }
    // Offset 0x1000, hour 5, fresh 3 and a start before give 0x1305000000001000. An offset of 48
    // bits or more would run into the hour.
    for (const HourMark& m : index.hours)
        w.u64(m.offset | std::uint64_t(m.hour) << 48 | std::uint64_t(m.fresh & 0xf) << 56 |
              std::uint64_t(m.startBefore) << 60);
    for (const ChannelMark& c : index.channels) {
        w.u64(c.sample.offset);
        w.u64(c.sample.header);
        w.date(c.sample.date);
        w.u8(c.channel);
        w.u8(0);
    }
    // Covers all the bytes written so far, so it has to come last.
    w.u64(checksum(w.bytes.data(), w.bytes.size()));
    // bytes is a member, not a local variable of its own, so without the move it would be copied.
    return std::move(w.bytes);
}

std::optional<IndexData> decodeIndex(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderBytes + 8 || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    Reader r(data + sizeof kMagic);
    IndexData index;
    index.device = r.u64();
    index.inode = r.u64();
    index.checkpoint = r.u64();
    // Held in 64 bits so that the products in the expected size can't overflow.
    const std::uint64_t stretches = r.u32(), hours = r.u32(), channels = r.u32();
    index.dated = r.u8() != 0;
    index.fresh = r.u8();
    const std::size_t before = r.u8();
    r.skip(1);
    const std::uint64_t expected =
        kHeaderBytes + kStretchBytes * stretches + 8 * hours + kChannelBytes * channels + 8;
    // Tested before anything is allocated or read by these counts, so they can't ask for more than
    // the file holds. One stretch, two hour marks and one channel need 112 + 56 + 16 + 24 + 8 =
    // 216 bytes.
    if (size != expected)
        return std::nullopt;
    std::uint64_t stored = 0;
    for (int i = 0; i < 8; ++i)
        stored |= std::uint64_t(data[size - 8 + i]) << 8 * i;
    if (stored != checksum(data, size - 8))
        return std::nullopt;

    const std::uint64_t checkpoint = index.checkpoint;
    // Hour marks and channels are refused without a stretch; the channel loop below relies on that
    // when it takes stretches[0].
    if (checkpoint >= kOffsetLimit || before != std::min<std::uint64_t>(checkpoint, 64) ||
        index.fresh > kAllFresh || index.dated != (stretches > 0) || channels > 256 ||
        (!index.dated && (hours > 0 || channels > 0)))
        return std::nullopt;
    index.before.assign(r.at(), r.at() + before);
    r.skip(kIndexBeforeBytes);

    index.stretches.resize(stretches);
    // The sum of the counts so far: stretches with 3, 0 and 5 marks start at 0, 3 and 3. The total
    // must then be the number of marks in the file, or marksOf() would reach past them or leave
    // some out.
    std::uint32_t firstHour = 0;
    for (Stretch& s : index.stretches) {
        s.start = r.u64();
        s.date = r.date();
        const std::uint8_t flags = r.u8();
        s.mixed = flags & kMixed;
        s.shortStretches = flags & kShortStretches;
        s.ordered = flags & kOrdered;
        s.startAny = flags & kStartAny;
        s.startTail = flags & kStartTail;
        s.hourCount = r.u8();
        s.firstHour = firstHour;
        firstHour += s.hourCount;
        s.minDate = r.date();
        r.skip(2);
        s.maxDate = r.date();
        r.skip(2);
        s.lastReal.offset = r.u64();
        s.lastReal.header = r.u64();
        s.lastReal.date = r.date();
        r.skip(2);
        // Only an ordered stretch of one date may have hour marks, only short stretches may form a
        // mixed group, and without mixing the date range is the one date.
        if (flags > 31 || s.hourCount > 24 || (s.hourCount > 0 && (s.mixed || !s.ordered)) ||
            (s.mixed && !s.shortStretches) ||
            (!s.mixed && !(s.minDate == s.date && s.maxDate == s.date)) ||
            dateKey(s.minDate) > dateKey(s.date) || dateKey(s.date) > dateKey(s.maxDate))
            return std::nullopt;
    }
    if (firstHour != hours)
        return std::nullopt;
    index.hours.resize(hours);
    for (HourMark& m : index.hours) {
        const std::uint64_t v = r.u64();
        m.offset = v & (kOffsetLimit - 1);
        m.hour = static_cast<std::uint8_t>(v >> 48);
        m.fresh = static_cast<std::uint8_t>(v >> 56 & 0xf);
        m.startBefore = v >> 60 & 1;
        // The top three bits are unused and must be zero.
        if (v >> 61 != 0 || m.hour > 23)
            return std::nullopt;
    }
    // A pass of its own, because endOf() needs the start of the next stretch and marksOf() needs
    // the marks read.
    for (std::size_t k = 0; k < stretches; ++k) {
        const Stretch& s = index.stretches[k];
        const std::uint64_t end = index.endOf(k);
        if (s.start + kDayHeaderSize > end || (k > 0 && s.start <= index.stretches[k - 1].start) ||
            !realFits(s.lastReal, s.start, end))
            return std::nullopt;
        // The earliest place for the next mark: past the day header at first, then past the sample
        // of the mark before. Hours must rise strictly, and -1 lets the first one be 0.
        std::uint64_t after = s.start + kDayHeaderSize;
        int hour = -1;
        for (std::uint32_t i = 0; i < s.hourCount; ++i) {
            const HourMark& m = index.marksOf(s)[i];
            if (m.offset < after || m.offset + kSampleSize > end || m.hour <= hour)
                return std::nullopt;
            after = m.offset + kSampleSize;
            hour = m.hour;
        }
    }
    index.channels.resize(channels);
    // Strictly rising channel bytes mean that each occurs once; -1 lets channel 0 come first.
    int channel = -1;
    for (ChannelMark& c : index.channels) {
        c.sample.offset = r.u64();
        c.sample.header = r.u64();
        c.sample.date = r.date();
        c.channel = r.u8();
        r.skip(1);
        if (c.channel <= channel || !c.sample.any() ||
            !realFits(c.sample, index.stretches[0].start, checkpoint))
            return std::nullopt;
        channel = c.channel;
    }
    return index;
}

} // namespace light
