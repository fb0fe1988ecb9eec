// Searching the light log by a date window and a time-of-day window.
//
// A sample is listed when it stands after a day header, the date of the
// nearest header before it lies in [from, to] (whole dates), and its time of
// day lies in [start, end] to the second (whole times, both ends included).
// When start is after end the time window wraps past midnight. Each sample is
// tested on its own; nothing carries over from one sample to the next.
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

#include <cstdint>
#include <string>
#include <type_traits>

namespace light {

class LogIndex;

// The window as typed: each field is whatever number the edit held, so it
// may lie outside the range of a real date or time. Fields compare as plain
// integers: a month 13 is after every real month, a negative day before all.
struct SearchWindow {
    std::int32_t fromYear = 0, fromMonth = 1, fromDay = 1;
    std::int32_t toYear = 0, toMonth = 0, toDay = 0;
    std::int32_t startHour = 0, startMin = 0, startSec = 0;
    std::int32_t endHour = 23, endMin = 59, endSec = 59;

    bool dateInside(const DateStamp& date) const;
    bool timeInside(const TimeStamp& time) const;
};

// The window of all edits empty: every dated sample up to today.
SearchWindow defaultWindow(const DateStamp& today);

// The window that holds every date and every time a log can hold, impossible
// ones (a month 13, an hour 24) included.
SearchWindow everyDateAndTime();

// The time test of a window, reduced to one range check on the packed time
// hour << 16 | minute << 8 | second. Agrees with SearchWindow::timeInside for
// every window and every time.
class TimeRange {
public:
    explicit TimeRange(const SearchWindow& window);

    bool inside(const TimeStamp& t) const {
        const std::uint32_t key = std::uint32_t(t.hour) << 16 | t.minute << 8 | t.second;
        // One comparison and no branch: the test runs for every sample.
        return (key - from_ <= span_) != outside_;
    }

    // What the hour alone says: every time of it is inside, none is, or the
    // minute and second decide.
    enum HourClass : std::uint8_t { kNoneInside = 0, kAllInside = 1, kSomeInside = 2 };
    HourClass hourClass(std::uint8_t hour) const;

private:
    // Inside is [from_, from_ + span_], or everything else when outside_ (a
    // window past midnight is all but the times between its end and start).
    std::uint32_t from_;
    std::uint32_t span_;
    bool outside_;
};

// A walker visitor that hands every sample inside the window to onHit(const Hit&).
// The date test runs once per day header; a sample costs one flag test when
// its day lies outside the window.
template <class OnHit> class SearchVisitor {
public:
    SearchVisitor(const SearchWindow& window, OnHit& onHit)
        : window_(window), times_(window), onHit_(onHit) {}

    void day(const DateStamp& date) {
        date_ = date;
        dayInside_ = window_.dateInside(date);
    }
    void sample(const Sample& sample) {
        if (dayInside_ && times_.inside(sample.time))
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
    SearchWindow window_;
    TimeRange times_;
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
