#include "log/search.h"

#include "log/index_file.h"
#include "log/index_plan.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace light {

namespace {

// Where runs of listed samples start and end and where the date changes, as
// the walk meets them, kept until the list takes them, once a block or when
// they fill the room for them.
class RunMarks {
public:
    enum Kind : std::uint8_t { kStart, kEnd, kDay };

    explicit RunMarks(HitListBuilder& list) : list_(list), marks_(new Mark[kCapacity]) {}

    void push(Kind kind, std::uint64_t offset, const DateStamp& date = {}) {
        marks_[count_++] = Mark{offset, date.year, date.day, date.month, kind};
        if (count_ == kCapacity) [[unlikely]]
            handOver();
    }
    [[gnu::noinline]] void handOver() {
        for (std::size_t i = 0; i < count_; ++i) {
            const Mark& m = marks_[i];
            if (m.kind == kDay)
                date_ = DateStamp{m.year, m.day, m.month};
            else if (m.kind == kStart)
                runStart_ = m.offset;
            else
                list_.add(date_, runStart_, (m.offset - runStart_) / kSampleSize);
        }
        count_ = 0;
    }

private:
    struct Mark {
        std::uint64_t offset;
        std::int32_t year;
        std::uint8_t day, month;
        Kind kind;
    };
    static constexpr std::size_t kCapacity = 4096;

    HitListBuilder& list_;
    std::unique_ptr<Mark[]> marks_;
    std::size_t count_ = 0;
    DateStamp date_;
    std::uint64_t runStart_ = 0;
};

// Lists each sample inside the window by where it stands in the file. The
// walk visits every complete record in file order, so the offset of the next
// one is the sum of the sizes before it.
//
// The visitor sees every sample of the log, so a sample costs a handful of
// instructions and no call: its hour looked up in a table of the day (every
// hour out while the day is outside the date window) and compared with the
// state of the run, and only in the hours where the time window starts or
// ends the minute and second too. A mark is made only where a run of listed
// samples starts or ends (every sample of 1 GiB listed: 1.7 times the walk,
// against 2.1 with the whole time compared and a call at each run's end).
class ListingVisitor {
public:
    // from: where in the file the walk starts.
    ListingVisitor(const SearchWindow& window, RunMarks& marks, const HitListBuilder& list,
                   StopToken stop, std::uint64_t from = 0)
        : filter_(window), marks_(marks), list_(list), stop_(stop), offset_(from) {
        for (unsigned h = 0; h < 256; ++h)
            windowHours_[h] = filter_.hourClass(static_cast<std::uint8_t>(h));
    }

    void day(const DateStamp& date) {
        if (inRun_)
            marks_.push(RunMarks::kEnd, offset_);
        inRun_ = false;
        marks_.push(RunMarks::kDay, offset_, date);
        hours_ = filter_.dateInside(date) ? windowHours_ : kNoHours;
        offset_ += kDayHeaderSize;
    }
    void sample(const Sample& sample) {
        const unsigned hour = hours_[sample.time.hour];
        if (hour != inRun_) [[unlikely]] {
            const bool listed =
                hour == WindowFilter::kSomeInside ? filter_.timeInside(sample.time) : hour;
            if (listed != inRun_) {
                marks_.push(listed ? RunMarks::kStart : RunMarks::kEnd, offset_);
                inRun_ = listed;
            }
        }
        offset_ += kSampleSize;
    }
    // The samples of a day outside the window are passed over unread.
    void samples(const SampleRun& run) {
        if (hours_ == kNoHours) {
            offset_ += run.size() * kSampleSize;
            return;
        }
        for (std::size_t i = 0; i < run.size(); ++i)
            sample(run[i]);
    }
    // Asked once a block: the list takes the block's runs.
    bool stopped() {
        if (inRun_) { // the run goes on after the cut, if the list still has room
            marks_.push(RunMarks::kEnd, offset_);
            marks_.push(RunMarks::kStart, offset_);
        }
        marks_.handOver();
        return list_.full() || stop_.requested();
    }
    void finish() {
        if (inRun_)
            marks_.push(RunMarks::kEnd, offset_);
        inRun_ = false;
        marks_.handOver();
    }
    // Goes on at offset, a record's start, where the samples have date (none
    // at a day header, which sets it).
    void enter(std::uint64_t offset, const DateStamp* date) {
        if (inRun_)
            marks_.push(RunMarks::kEnd, offset_);
        inRun_ = false;
        offset_ = offset;
        hours_ = kNoHours;
        if (date) {
            marks_.push(RunMarks::kDay, offset, *date);
            hours_ = filter_.dateInside(*date) ? windowHours_ : kNoHours;
        }
    }

private:
    static constexpr std::uint8_t kNoHours[256] = {};

    WindowFilter filter_;
    std::uint8_t windowHours_[256];
    const std::uint8_t* hours_ = kNoHours; // undated samples are never listed
    RunMarks& marks_;
    const HitListBuilder& list_;
    StopToken stop_;
    std::uint64_t offset_;
    bool inRun_ = false;
};

// The walk of [from, to) into list.
struct Listing {
    Listing(const SearchWindow& window, const SearchLimits& limits, std::uint64_t from)
        : list(limits.budget, limits.maxLines), marks(list),
          visitor(window, marks, list, limits.stop, from) {}

    HitListBuilder list;
    RunMarks marks;
    ListingVisitor visitor;
};

// Lists a large log in parts (log/log_parts.h) and joins the lists of the
// parts that make one walk, in order. None where a part ran out of room or a
// read failed: a part that stops early leaves a gap before the next one's
// lines, so then the log is walked in one piece, after the parts' memory
// went back.
std::optional<SearchResult> searchInParts(int fd, const SearchWindow& window,
                                          const SearchLimits& limits, std::uint64_t end) {
    const std::vector<std::uint64_t> cuts = cutLog(fd, end, kMaxLogParts, limits.minPart);
    if (cuts.size() < 2)
        return std::nullopt;
    const std::uint64_t takenBefore = limits.budget ? limits.budget->taken() : 0;
    try {
        std::vector<std::unique_ptr<Listing>> parts;
        for (const std::uint64_t cut : cuts)
            parts.push_back(std::make_unique<Listing>(window, limits, cut));
        const std::optional<JoinedParts> joined = walkJoined(
            fd, cuts, end,
            [&](std::size_t j, std::uint64_t from, std::uint64_t to) {
                return walkFileRange(fd, from, to, parts[j]->visitor);
            },
            [&](std::uint64_t from) {
                parts.push_back(std::make_unique<Listing>(window, limits, from));
                return parts.size() - 1;
            });
        if (limits.stop.requested()) {
            SearchResult stopped;
            stopped.stopped = true;
            return stopped;
        }
        if (joined && !joined->last.stopped) {
            // The lists of the parts a stray byte left out go back first.
            std::vector<std::unique_ptr<Listing>> kept;
            for (const std::size_t j : joined->kept)
                kept.push_back(std::move(parts[j]));
            for (const auto& dropped : parts)
                if (dropped && limits.budget)
                    limits.budget->give(dropped->list.taken());
            parts.clear();
            std::uint64_t lines = 0;
            bool full = false;
            for (const auto& part : kept) {
                part->visitor.finish();
                lines += part->list.size();
                full = full || part->list.full();
            }
            if (!full && lines <= limits.maxLines) {
                SearchResult result;
                result.hits = kept[0]->list.finish();
                for (std::size_t j = 1; j < kept.size(); ++j) {
                    result.hits.append(kept[j]->list.finish());
                    kept[j].reset();
                }
                return result;
            }
        }
    } catch (const std::bad_alloc&) {
        // The parts' lists, and what was joined of them, are gone by now.
    }
    if (limits.budget)
        limits.budget->give(limits.budget->taken() - takenBefore);
    return std::nullopt;
}

// Lists the ranges of the window by the index, in parts where they are many
// bytes (at most one walk a part), into the list one walk gives. None where
// the log does not hold what the index says; then the log is walked as
// without an index, after the memory went back.
std::optional<SearchResult> searchIndexed(int fd, const SearchWindow& window,
                                          const SearchLimits& limits, const IndexData& index,
                                          std::uint64_t end, bool inParts) {
    const std::vector<PlanRange> ranges = planWindow(index, window);
    const auto groups = inParts
                            ? groupRanges(ranges, end, std::min(processorCount(), kMaxLogParts),
                                          std::min(limits.minPart, kMinRangesPart))
                            : std::vector<std::pair<std::size_t, std::size_t>>{{0, ranges.size()}};
    const std::uint64_t takenBefore = limits.budget ? limits.budget->taken() : 0;
    const auto giveBack = [&] {
        if (limits.budget)
            limits.budget->give(limits.budget->taken() - takenBefore);
    };

    try {
        std::vector<std::unique_ptr<Listing>> parts;
        for (const auto& group : groups)
            parts.push_back(std::make_unique<Listing>(window, limits, ranges[group.first].from));
        std::vector<RangesWalk> walks(groups.size());
        runInParts(groups.size(), [&](std::size_t j) {
            ListingVisitor& visitor = parts[j]->visitor;
            walks[j] = walkRanges(
                fd, index, ranges, groups[j].first, groups[j].second, end,
                [&](const PlanRange& range) {
                    const bool header = range.start == PlanRange::Start::header;
                    visitor.enter(range.from, !header && range.dated ? &range.date : nullptr);
                },
                [&](std::uint64_t from, std::uint64_t to) {
                    return walkFileRange(fd, from, to, visitor);
                });
        });
        if (limits.stop.requested()) {
            SearchResult stopped;
            stopped.stopped = true;
            return stopped;
        }
        std::uint64_t lines = 0;
        bool full = false, failed = false;
        for (std::size_t j = 0; j < parts.size(); ++j) {
            parts[j]->visitor.finish();
            if (!walks[j].holds) {
                parts.clear();
                giveBack();
                return std::nullopt;
            }
            lines += parts[j]->list.size();
            full = full || parts[j]->list.full();
            failed = failed || walks[j].failed();
        }
        if (parts.size() > 1 && (full || failed || lines > limits.maxLines)) {
            // A part that stops early leaves a gap before the next one's lines.
            parts.clear();
            giveBack();
            return searchIndexed(fd, window, limits, index, end, false);
        }
        SearchResult result;
        result.full = full;
        result.error = walks[0].error;
        result.stopped = walks[0].stopped && !full;
        result.hits = parts[0]->list.finish();
        for (std::size_t j = 1; j < parts.size(); ++j) {
            result.hits.append(parts[j]->list.finish());
            parts[j].reset();
        }
        return result;
    } catch (const std::bad_alloc&) {
        // The parts' lists, and what was joined of them, are gone by now.
    }
    giveBack();
    if (groups.size() > 1)
        return searchIndexed(fd, window, limits, index, end, false);
    SearchResult result;
    result.full = true;
    return result;
}

} // namespace

SearchResult searchFile(int fd, const SearchWindow& window, const SearchLimits& limits,
                        const LogIndex* index) {
    SearchResult result;
    // A regular file is walked up to its size now; anything else to its end.
    struct stat status;
    std::uint64_t end = UINT64_MAX;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        end = static_cast<std::uint64_t>(status.st_size);
    if (index && end != UINT64_MAX) {
        const ExactReads exact(fd);
        if (std::optional<SearchResult> found =
                searchIndexed(fd, window, limits, index->data(), end, true))
            return std::move(*found);
    }
    if (end != UINT64_MAX)
        if (std::optional<SearchResult> inParts = searchInParts(fd, window, limits, end))
            return std::move(*inParts);
    HitListBuilder list(limits.budget, limits.maxLines);
    RunMarks marks(list);
    ListingVisitor visitor(window, marks, list, limits.stop);
    try {
        const WalkResult walk = walkFileRange(fd, 0, end, visitor);
        result.error = walk.error;
        result.stopped = walk.stopped && !list.full();
    } catch (const std::bad_alloc&) {
        // The walk's own buffer: the lines so far stand, as when the list is full.
        result.full = true;
    }
    visitor.finish();
    result.full = result.full || list.full();
    result.hits = list.finish();
    return result;
}

SearchResult searchLog(const std::string& path, const SearchWindow& window,
                       const SearchLimits& limits) {
    // A missing log is created empty, as the recorder would have made it. A
    // FIFO in its place must not hold the search up at the open.
    LogFile log(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!log.isOpen()) {
        SearchResult unopened;
        unopened.error = errno;
        return unopened;
    }
    const std::optional<LogIndex> index = LogIndex::load(log.fd(), indexPathOf(path));
    SearchResult result = searchFile(log.fd(), window, limits, index ? &*index : nullptr);
    result.log = std::move(log);
    return result;
}

} // namespace light
