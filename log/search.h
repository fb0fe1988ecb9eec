// Searching the light log by a date window and a time-of-day window: the
// samples inside the window (log/window.h) are listed, in file order.
#pragma once

#include "hit.h"
#include "hit_list.h"
#include "log_file.h"
#include "log_parts.h"
#include "memory_budget.h"
#include "record.h"
#include "stamps.h"
#include "stop_token.h"
#include "walker.h"
#include "window.h"

#include <cstdint>
#include <string>
#include <type_traits>

namespace light {

class LogIndex;

// A walker visitor that hands every sample inside the window to onHit(const Hit&).
// The date test runs once per day header; a sample costs one flag test when
// its day lies outside the window.
template <class OnHit> class SearchVisitor {
public:
    SearchVisitor(const SearchWindow& window, OnHit& onHit) : filter_(window), onHit_(onHit) {}

    void day(const DateStamp& date) {
        date_ = date;
        dayInside_ = filter_.dateInside(date);
    }
    void sample(const Sample& sample) {
        if (dayInside_ && filter_.timeInside(sample.time))
            onHit_(makeHit(date_, sample));
    }
    // The samples of a day outside the window are passed over unread.
    void samples(const SampleRun& run) {
        if (!dayInside_)
            return;
        for (std::size_t i = 0; i < run.size(); ++i)
            sample(run[i]);
    }

private:
    WindowFilter filter_;
    OnHit& onHit_;
    DateStamp date_;
    bool dayInside_ = false; // no header yet: undated samples are never listed
};

// Walks the log open on fd and calls onHit(const Hit&) for each listed
// sample, in file order.
template <class OnHit> WalkResult walkWindow(int fd, const SearchWindow& window, OnHit&& onHit) {
    SearchVisitor<std::remove_reference_t<OnHit>> visitor(window, onHit);
    return walkFile(fd, visitor);
}

// What a search may take and when it ends early.
struct SearchLimits {
    MemoryBudget* budget = nullptr; // none: only allocations that fail stop it
    std::uint64_t maxLines = kMaxListedLines;
    StopToken stop;
    // A log of at least two such parts is walked in parts, each on a thread
    // of its own (log/log_parts.h); tests make them small.
    std::uint64_t minPart = kMinLogPart;
};

// The lines a search listed, as where their records stand in the log: read
// them through LineReader (log/line_reader.h), sort them with sortLines
// (log/line_sort.h).
struct SearchResult {
    HitList hits;
    // The descriptor the lines are read through (searchLog only): it stays
    // open as long as the result lives.
    LogFile log;
    int error = 0;        // errno of a read that failed (hits holds what came before it), or 0
    bool full = false;    // the list had no more room (memory or its line limit)
    bool stopped = false; // the stop token asked the walk to end

    bool failed() const { return error != 0; }
};

// Lists the samples inside the window from the log open on fd, up to the
// size the file has when the search starts: records appended meanwhile are
// the next search's. The descriptor's position is not used or moved. Where
// the list runs out of room, or the stop token asks, hits holds every line
// listed before that point. A large log is walked in parts, on threads of
// their own, into the same list one walk gives.
// With index (one checked against this log, log/index_file.h) it walks only
// the window's ranges of the log (log/index_plan.h) and lists the same lines.
SearchResult searchFile(int fd, const SearchWindow& window, const SearchLimits& limits = {},
                        const LogIndex* index = nullptr);

// Opens the log at path for reading (creating it empty, mode 0600, when it is
// missing) and lists the samples inside the window, by its index where there
// is a valid one; the result keeps the descriptor.
SearchResult searchLog(const std::string& path, const SearchWindow& window,
                       const SearchLimits& limits = {});

} // namespace light
