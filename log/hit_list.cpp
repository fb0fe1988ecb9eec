/*
 * Keeps the places of listed log lines as runs, stretches of consecutive samples of one date,
 * packed into a few bytes each. The builder holds the newest run open and extends it while lines
 * adjoin, then encodes it against the run before. Runs are grouped in blocks that each store a
 * full starting state, so a cursor finds a line by binary search over the blocks and decodes
 * forward from there. Bytes live in fixed-size chunks, addressed by chunk index and offset in one
 * number.
 */
#include "log/hit_list.h"

#include <algorithm>
#include <new>

// A run is three things in a row, each a little-endian base-128 number:
//   gap << 1 | new date    gap: bytes from the end of the run before
//   [year change, day, month]  only with a new date; the year change zigzagged
//   count - 1
// so a run of a known date a record or two after the one before takes two bytes.

namespace light {

namespace {

// Worst case: 64 bits take ten groups of seven, and a zigzagged difference of two 32-bit years has
// 33 bits, so five.
constexpr std::size_t kMaxRunBytes = 10 + 5 + 2 + 10;

// 300 becomes 0xAC 0x02: the low seven bits with the continue bit set, then 300 >> 7.
void putNumber(std::uint8_t*& p, std::uint64_t v) {
    while (v >= 0x80) {
        *p++ = static_cast<std::uint8_t>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<std::uint8_t>(v);
}

std::uint64_t getNumber(const std::uint8_t*& p) {
    std::uint64_t v = *p & 0x7f;
    // The condition tests the current byte and steps past it, so p ends just after the number.
    for (unsigned shift = 7; *p++ & 0x80; shift += 7)
        v |= std::uint64_t(*p & 0x7f) << shift;
    return v;
}

// Maps 0, -1, 1, -2 to 0, 1, 2, 3, so a small step back in years stays one byte too.
std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

std::int64_t unzigzag(std::uint64_t v) {
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

} // namespace

std::size_t HitList::memoryBytes() const {
    return chunks_.size() * kChunkBytes + chunks_.capacity() * sizeof(chunks_[0]) +
           blocks_.capacity() * sizeof(Block);
}

// base and date carry over from run to run: they come in as the end and date of the run before and
// leave as this one's. The run's firstLine is left to the caller.
void HitList::decodeRun(const std::uint8_t*& p, std::uint64_t& base, DateStamp& date, HitRun& run) {
    const std::uint64_t head = getNumber(p);
    if (head & 1) {
        date.year = static_cast<std::int32_t>(date.year + unzigzag(getNumber(p)));
        date.day = *p++;
        date.month = *p++;
    }
    run.offset = base + (head >> 1);
    run.count = getNumber(p) + 1;
    run.date = date;
    base = run.offset + run.count * kSampleSize;
}

void HitList::Cursor::decode() {
    const std::uint8_t* const start = list_->bytesAt(next_);
    const std::uint8_t* p = start;
    // Must come before decodeRun overwrites the count of the run before.
    run_.firstLine += run_.count;
    DateStamp date = run_.date;
    decodeRun(p, base_, date, run_);
    next_ += static_cast<std::uint64_t>(p - start);
    --left_;
}

// The line must be below the list's line count; an empty list has no block to find. Lines asked
// for in rising order mostly decode onward, without a search.
const HitRun& HitList::Cursor::find(std::uint64_t line) {
    if (valid_ && line >= run_.firstLine) {
        if (line < run_.endLine())
            return run_;
        while (left_ > 0) {
            decode();
            if (line < run_.endLine())
                return run_;
        }
    }
    const auto& blocks = list_->blocks_;
    const auto after =
        std::upper_bound(blocks.begin(), blocks.end(), line,
                         [](std::uint64_t l, const Block& b) { return l < b.firstLine; });
    block_ = static_cast<std::size_t>(after - blocks.begin()) - 1;
    const Block& block = blocks[block_];
    next_ = block.at;
    base_ = block.base;
    run_.firstLine = block.firstLine;
    // A count of 0 makes the first decode leave firstLine at the block's own.
    run_.count = 0;
    run_.date = block.date;
    left_ = block.runs;
    valid_ = true;
    do
        decode();
    while (line >= run_.endLine());
    return run_;
}

void HitList::append(HitList&& other) {
    // Each block decodes on its own from its base and date, so the blocks
    // move over as they are, only their first line and bytes renumbered.
    blocks_.reserve(blocks_.size() + other.blocks_.size());
    chunks_.reserve(chunks_.size() + other.chunks_.size());
    // Counts whole chunks, so the unused tail of the last one is skipped and the other list's
    // addresses stay valid after the shift.
    const std::uint64_t bytesBefore = std::uint64_t(chunks_.size()) << kChunkShift;
    for (Block block : other.blocks_) {
        block.firstLine += lines_;
        block.at += bytesBefore;
        blocks_.push_back(block);
    }
    for (auto& chunk : other.chunks_)
        chunks_.push_back(std::move(chunk));
    lines_ += other.lines_;
    runs_ += other.runs_;
    other = HitList();
}

HitListBuilder::HitListBuilder(MemoryBudget* budget, std::uint64_t maxLines)
    : budget_(budget), maxLines_(maxLines) {}

bool HitListBuilder::room(std::size_t bytes) {
    if (budget_ && !budget_->take(bytes))
        return false;
    taken_ += bytes;
    return true;
}

std::uint64_t HitListBuilder::add(const DateStamp& date, std::uint64_t offset,
                                  std::uint64_t count) {
    if (full_)
        return 0;
    // With 90 of 100 lines used, a count of 25 takes 10 and marks the list full, which refuses all
    // later adds.
    const std::uint64_t take = std::min(count, maxLines_ - lines_);
    if (take < count)
        full_ = true;
    if (take == 0)
        return 0;
    if (!(offset == runEnd_ && date == runDate_) && !startRun(date, offset)) {
        full_ = true;
        return 0;
    }
    runCount_ += take;
    lines_ += take;
    runEnd_ += take * kSampleSize;
    return take;
}

// Offsets must not go backwards, since the gap is stored unsigned. On failure the run before is
// already encoded and the new one not begun, so add has to stop there.
bool HitListBuilder::startRun(const DateStamp& date, std::uint64_t offset) {
    if (runCount_ > 0)
        encodeOpenRun(); // its room was made when it started
    // Room for this run before it is taken, so that every line added is kept.
    if (list_.runs_ % HitList::kRunsPerBlock == 0) {
        auto& chunks = list_.chunks_;
        auto& blocks = list_.blocks_;
        try {
            // A block's bytes stay in one chunk.
            if (chunkLeft_ < HitList::kRunsPerBlock * kMaxRunBytes) {
                // Room for a block's longest possible runs is secured here, which lets
                // encodeOpenRun write with no checks.
                if (!room(HitList::kChunkBytes))
                    return false;
                chunks.reserve(chunks.size() + 1);
                chunks.push_back(std::make_unique<std::uint8_t[]>(HitList::kChunkBytes));
                at_ = std::uint64_t(chunks.size() - 1) << HitList::kChunkShift;
                chunkLeft_ = HitList::kChunkBytes;
            }
            if (blocks.size() == blocks.capacity()) {
                const std::size_t grown = std::max<std::size_t>(64, 2 * blocks.capacity());
                const std::size_t before = blocks.capacity() * sizeof(HitList::Block);
                // The old and new arrays exist together while reserve moves the entries, so the
                // budget covers both until the old size is given back.
                if (!room(grown * sizeof(HitList::Block)))
                    return false;
                blocks.reserve(grown);
                if (budget_)
                    budget_->give(before);
                taken_ -= before;
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    runStart_ = runEnd_ = offset;
    runCount_ = 0;
    runDate_ = date;
    return true;
}

void HitListBuilder::encodeOpenRun() {
    // The block records the state before its first run, the same values the cursor restarts from.
    if (list_.runs_ % HitList::kRunsPerBlock == 0)
        list_.blocks_.push_back(HitList::Block{list_.lines_, lastEnd_, at_, lastDate_, 0});
    ++list_.blocks_.back().runs;
    std::uint8_t* const start =
        list_.chunks_[at_ >> HitList::kChunkShift].get() + (at_ & (HitList::kChunkBytes - 1));
    std::uint8_t* p = start;
    const bool newDate = !(runDate_ == lastDate_);
    putNumber(p, (runStart_ - lastEnd_) << 1 | (newDate ? 1 : 0));
    if (newDate) {
        putNumber(p, zigzag(std::int64_t(runDate_.year) - std::int64_t(lastDate_.year)));
        *p++ = runDate_.day;
        *p++ = runDate_.month;
    }
    // A run is never encoded empty, as add returns before starting one for no lines.
    putNumber(p, runCount_ - 1);
    at_ += static_cast<std::uint64_t>(p - start);
    chunkLeft_ -= static_cast<std::size_t>(p - start);
    ++list_.runs_;
    list_.lines_ += runCount_;
    lastEnd_ = runEnd_;
    lastDate_ = runDate_;
    runCount_ = 0;
}

HitList HitListBuilder::finish() {
    if (runCount_ > 0)
        encodeOpenRun();
    // An add at the old end must start a new run, with room made for it, and not extend one
    // already encoded.
    runEnd_ = UINT64_MAX;
    return std::move(list_);
}

} // namespace light
