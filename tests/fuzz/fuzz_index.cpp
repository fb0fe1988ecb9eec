// The log's index on arbitrary logs, and arbitrary damage to it: it comes
// out the same built in one walk, in parts cut at any day headers, and
// brought on from any record; a decoded index never points past its
// checkpoint, nor a loaded one past the log; and the search and metrics give
// with it exactly what they give without it, whether it is fresh, stale or
// damaged byte by byte. Where it is forged (its entries changed, a right
// checksum written), the readers must not fail or read outside the log.
//
// Input: 16 bytes that choose the damage and the window, then the log.
#include "fuzz_count.h"
#include "log/index_builder.h"
#include "log/index_file.h"
#include "log/index_plan.h"
#include "log/line_reader.h"
#include "log/log_index.h"
#include "log/search.h"
#include "log/walker.h"
#include "tool/last_samples.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Aborting makes the fuzzer report the input that broke the condition. Unlike assert, the check
// stays in force when NDEBUG is defined.
void require(bool condition) {
    if (!condition)
        std::abort();
}

// Works out where each record begins by adding up record sizes as the walk reports them. A day
// header goes into both lists, so headers is a subset of records. After the walk, at is the end of
// the last whole record, which the index's checkpoint has to equal.
struct Starts {
    std::vector<std::uint64_t> records, headers;
    std::uint64_t at = 0;
    void day(const light::DateStamp&) {
        records.push_back(at);
        headers.push_back(at);
        at += light::kDayHeaderSize;
    }
    void sample(const light::Sample&) {
        records.push_back(at);
        at += light::kSampleSize;
    }
};

// Flattens a search into one string, so that two searches can be compared with ==: the number of
// hits, an "e" if it failed, then the raw bytes of each hit. Each hit must also be readable again
// from the log, and this holds for a forged index too.
std::string linesOf(int fd, const light::SearchWindow& w, const light::LogIndex* index) {
    const light::SearchResult found = light::searchFile(fd, w, {}, index);
    std::string out = std::to_string(found.hits.size()) + (found.failed() ? "e" : "");
    light::LineReader lines(fd, found.hits, 1 << 16);
    for (std::uint64_t i = 0; i < found.hits.size(); ++i) {
        const auto hit = lines.hit(i);
        require(hit.has_value());
        out.append(reinterpret_cast<const char*>(&*hit), sizeof *hit);
    }
    return out;
}

// Channels never seen are left out, while the bytes walked and the torn mark are kept, so two ways
// of finding the last samples must agree on the log's extent as well as on the values.
std::string lastOf(const light::tool::LastSamples& last) {
    std::string out = std::to_string(last.walk.fileBytes) + (last.walk.torn() ? "t" : "");
    for (std::size_t c = 0; c < last.sensors.size(); ++c)
        if (last.sensors[c].seen)
            out += " " + std::to_string(c) + ":" + std::to_string(last.sensors[c].value) + "@" +
                   std::to_string(last.sensors[c].time);
    return out;
}

// Every offset of a decoded index lies below its checkpoint.
void requireInside(const light::IndexData& index) {
    const std::uint64_t end = index.checkpoint;
    for (const light::Stretch& s : index.stretches) {
        // The size is added to the start, not taken from end: end is unsigned, and a checkpoint
        // smaller than a header would wrap round to a huge limit.
        require(s.start + light::kDayHeaderSize <= end);
        require(!s.lastReal.any() || s.lastReal.offset + light::kSampleSize <= end);
    }
    for (const light::HourMark& m : index.hours)
        require(m.offset + light::kSampleSize <= end);
    for (const light::ChannelMark& c : index.channels)
        require(c.sample.offset + light::kSampleSize <= end && c.sample.header < end);
}

// Made on the first call and kept for the whole process, so each input reuses one directory. An
// empty TMPDIR counts as unset. mkdtemp writes the final name over the X's, hence the local,
// writable string.
const std::string& scratchDir() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_index.XXXXXX";
        require(::mkdtemp(pattern.data()) != nullptr);
        return pattern;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::countInput(size);
    static const bool zone = [] {
        ::setenv("TZ", "Europe/Helsinki", 1); // a zone with summer time
        ::tzset();
        return true;
    }();
    (void)zone;
    // Zeroed first, because an input under 16 bytes fills only part of it: 5 bytes set control[0]
    // to control[4], the rest stay 0 and the log is empty.
    std::uint8_t control[16] = {};
    std::memcpy(control, data, size < 16 ? size : 16);
    const std::uint8_t* const log = data + (size < 16 ? size : 16);
    const std::size_t logSize = size < 16 ? 0 : size - 16;
    // One memory file serves all inputs. Without the truncation, a short log would keep the tail
    // of a longer one before it.
    static const int fd = ::memfd_create("fuzz_index_log", 0);
    require(fd >= 0 && ::ftruncate(fd, 0) == 0);
    require(::pwrite(fd, log, logSize, 0) == static_cast<ssize_t>(logSize));

    // One walk, parts, steps: the same index.
    Starts starts;
    light::walkBytes(log, logSize, starts);
    const auto whole = light::buildIndex(fd, logSize);
    require(whole.has_value() && whole->checkpoint == starts.at);
    const std::vector<std::uint8_t> bytes = light::encodeIndex(*whole);
    const auto decoded = light::decodeIndex(bytes.data(), bytes.size());
    require(decoded.has_value() && *decoded == *whole);
    requireInside(*decoded);
    if (!starts.headers.empty()) {
        // Cuts start at 0 and must rise strictly, so a choice at or before the last cut is
        // dropped. With headers at 0, 40 and 80, control bytes 2, 1, 2 pick 80, 40, 80 and leave
        // the cuts {0, 80}.
        std::vector<std::uint64_t> cuts{0};
        for (int i = 0; i < 3; ++i) {
            const std::uint64_t cut = starts.headers[control[1 + i] % starts.headers.size()];
            if (cut > cuts.back())
                cuts.push_back(cut);
        }
        // All builders are in place before the walk, since the callback hands out references into
        // this vector and a later push_back could move them.
        std::vector<light::IndexBuilder> parts;
        parts.emplace_back();
        for (std::size_t j = 1; j < cuts.size(); ++j)
            parts.push_back(light::IndexBuilder::part(cuts[j]));
        const auto walks = light::walkParts(
            fd, cuts, logSize, [&](std::size_t j) -> light::IndexBuilder& { return parts[j]; });
        require(light::partsJoin(cuts, walks));
        // Joined in log order, each part onto everything before it; the parts moved from are not
        // used again.
        for (std::size_t j = 1; j < parts.size(); ++j)
            parts[0].append(std::move(parts[j]));
        require(parts[0].valid());
        const auto inParts = light::continueIndex(fd, parts[0].finish(), starts.at);
        require(inParts && light::encodeIndex(*inParts) == bytes);
    }
    if (!starts.records.empty()) {
        // A record's start, so the first index covers exactly the records before it, none if step
        // is 0. The second call must bring it to the same bytes as one walk over the whole log.
        const std::uint64_t step = starts.records[control[4] % starts.records.size()];
        const auto first = light::continueIndex(fd, {}, step);
        require(first && first->checkpoint == step);
        const auto second = light::continueIndex(fd, *first, logSize);
        require(second && light::encodeIndex(*second) == bytes);
    }

    // The index as a reader finds it.
    std::vector<std::uint8_t> found = bytes;
    // Mode 0 leaves the index fresh, and so do modes 1 and 3 when there is nothing to damage or
    // cut.
    const unsigned mode = control[0] % 4;
    bool forged = false;
    if (mode == 1 && !found.empty()) { // damaged byte by byte
        // The | 1 keeps the mask from being zero, so the byte always changes. The position comes
        // from two bytes, low one first: 0x34 and 0x12 give 0x1234, or 4660, which is 60 in an
        // index of 100 bytes.
        found[(control[5] | control[6] << 8) % found.size()] ^= control[7] | 1;
        if (control[8] & 1)
            found.resize((control[9] | control[10] << 8) % found.size());
    } else if (mode == 2) { // forged: entries changed, the checksum right
        // A copy, as the untouched index still supplies a date for the search window below.
        light::IndexData index = *whole;
        const std::uint8_t what = control[5], by = control[6];
        const std::size_t k = index.stretches.empty() ? 0 : control[7] % index.stretches.size();
        // Moves the offset by -9 to 9: a by of 25 gives 6 - 9 = -3. When the list a case needs is
        // empty, control falls to the last branch, which flips a stretch's mixed flag if there is
        // a stretch.
        if (what % 6 == 0 && !index.hours.empty())
            index.hours[control[8] % index.hours.size()].offset += by % 19 - 9;
        else if (what % 6 == 1 && !index.stretches.empty())
            index.stretches[k].start += by % 17 - 8;
        else if (what % 6 == 2 && !index.stretches.empty()) {
            light::Stretch& s = index.stretches[k];
            // May be any value from 0 to 255, so also no day of any month. In an unmixed stretch
            // the smallest and largest dates follow it.
            s.date.day = by;
            if (!s.mixed)
                s.minDate = s.maxDate = s.date;
        } else if (what % 6 == 3 && !index.hours.empty())
            index.hours[control[8] % index.hours.size()].hour = by % 24;
        else if (what % 6 == 4 && !index.channels.empty())
            index.channels[control[8] % index.channels.size()].sample.offset += by % 19 - 9;
        else if (!index.stretches.empty())
            index.stretches[k].mixed = !index.stretches[k].mixed;
        found = light::encodeIndex(index);
        forged = true;
    } else if (mode == 3 && !starts.records.empty()) { // stale: of a part of the log
        const auto stale =
            light::continueIndex(fd, {}, starts.records[control[5] % starts.records.size()]);
        require(stale.has_value());
        found = light::encodeIndex(*stale);
    }
    // Decoding may refuse the bytes, but whatever it accepts, forged entries included, must stay
    // below its own checkpoint.
    if (const auto again = light::decodeIndex(found.data(), found.size()))
        requireInside(*again);

    const std::string path = scratchDir() + "/light.idx";
    {
        const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        require(out >= 0);
        require(::write(out, found.data(), found.size()) == static_cast<ssize_t>(found.size()));
        ::close(out);
    }
    // With no index loaded, the readers below run without one.
    const std::optional<light::LogIndex> index = light::LogIndex::load(fd, path);
    if (index) {
        require(index->checkpoint() <= logSize);
        requireInside(index->data());
    }

    light::SearchWindow w = light::defaultWindow({.year = 9999, .day = 31, .month = 12});
    if (control[11] & 1) {
        // The ranges run to hour 24 and minute 60, one past a clock's last values, and the start
        // may fall after the end.
        w.startHour = control[12] % 25, w.startMin = control[13] % 61;
        w.endHour = control[14] % 25, w.endMin = control[15] % 61;
    }
    if (control[11] & 2 && !whole->stretches.empty()) {
        const light::DateStamp d = whole->stretches[control[12] % whole->stretches.size()].date;
        w.fromYear = w.toYear = d.year;
        w.fromMonth = w.toMonth = d.month;
        w.fromDay = d.day;
        // Up to three days on with the month unchanged, so it can pass the month's end: 30 + 3
        // gives 33.
        w.toDay = d.day + (control[13] & 3);
    }
    const std::string withIndex = linesOf(fd, w, index ? &*index : nullptr);
    const std::string withLast =
        lastOf(index ? light::tool::lastSamples(fd, *index) : light::tool::lastSamples(fd));
    // A forged index may change the answers, so for it the two runs above are the whole test: they
    // must finish without a failed check.
    if (!forged) {
        require(withIndex == linesOf(fd, w, nullptr));
        require(withLast == lastOf(light::tool::lastSamples(fd)));
    }
    return 0;
}
