// Walking a large log in parts, each on a thread of its own.
//
// Where a record starts can only be known by walking from the first byte, so
// a log is cut by a guess checked afterwards: each cut is looked for around
// its place as a run of records that all look like the recorder's, then the
// next day header. Part j is walked from cuts[j] up to cuts[j + 1]. Where
// every part but the last ended exactly at the next cut (partsJoin), each cut
// is a day header the walk from the first byte meets too, so the parts'
// visitors together saw exactly the records one walk would have shown, in the
// same order part by part, and each part began with a date of its own:
// nothing carries over from one part into the next. Where a part ended
// elsewhere (a stray byte shifted the records after it), the guess was wrong
// there: that part's visitor walks on from where its walk ended, up to the
// next cut where a record of that one walk starts, and the parts from there
// on are kept; that stretch is itself walked in parts, cut where the walk
// that goes on meets day headers (walkJoined), so a stray byte costs about
// one part's walk more.
//
// The walk of a log in the page cache is bound by one processor's copy out
// of the cache; parts copy on several at once (README, benchmarks 1 and 2).
#pragma once

#include "log/passages.h"
#include "log/threads.h"
#include "log/walker.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace light {

inline constexpr std::uint64_t kMinLogPart = std::uint64_t(32) << 20;
// The ranges an index points to need no cutting: a part of them is worth a
// thread of its own from a few MiB.
inline constexpr std::uint64_t kMinRangesPart = std::uint64_t(4) << 20;
inline constexpr unsigned kMaxLogParts = kMaxThreads;

// Where to cut the first size bytes of the log open on fd: cuts[0] is 0 and
// the others rise, each a day header by the guess above, into at most
// maxParts parts (no more than there are processors) of about size /
// maxParts and at least minPart bytes. {0} for a small log or one processor.
std::vector<std::uint64_t> cutLog(int fd, std::uint64_t size, unsigned maxParts = kMaxLogParts,
                                  std::uint64_t minPart = kMinLogPart);

// The same for the bytes [from, to), from being where a record starts:
// cuts[0] is from.
std::vector<std::uint64_t> cutLogRange(int fd, std::uint64_t from, std::uint64_t to,
                                       unsigned maxParts = kMaxLogParts,
                                       std::uint64_t minPart = kMinLogPart);

// Runs task(j) for every j below n: j = 0 on the calling thread, each other
// on a thread of its own that takes no signals (started in halves: each
// thread starts those of the upper half of its range), or on the thread that
// would have started it when it cannot be started. Returns when every task
// has ended; an exception a task threw is then thrown again (the first
// part's first).
void runInParts(std::size_t n, const std::function<void(std::size_t)>& task);

// Walks part j of [0, end) with visitorOf(j), a visitor of its own, and
// returns each part's walk.
template <class VisitorOf>
std::vector<WalkResult> walkParts(int fd, const std::vector<std::uint64_t>& cuts, std::uint64_t end,
                                  VisitorOf&& visitorOf) {
    std::vector<WalkResult> walks(cuts.size());
    runInParts(cuts.size(), [&](std::size_t j) {
        walks[j] =
            walkFileRange(fd, cuts[j], j + 1 < cuts.size() ? cuts[j + 1] : end, visitorOf(j));
    });
    return walks;
}

// Every part but the last ended where the next begins, no read failed and
// no visitor stopped a walk: the parts are one walk, whose end is the last
// part's (walks.back()).
bool partsJoin(const std::vector<std::uint64_t>& cuts, const std::vector<WalkResult>& walks);

// The parts that make one walk of [cuts[0], end), in file order: each
// part's number, where its walk began and where it ended; the walk of the
// whole (last) is walks.back().
struct JoinedParts {
    std::vector<std::size_t> kept;
    std::vector<std::uint64_t> starts;
    std::vector<WalkResult> walks;
    WalkResult last;
};

namespace parts_detail {

// end, or the log's size where that is less.
std::uint64_t cuttable(int fd, std::uint64_t end);

// Where the walk from from, a record's start just before cuts[k] that the
// cut split, meets the records of the parts again: at cuts[meets] (none:
// cuts.size()), and the day headers it meets on the way, where the stretch
// it walks can be cut (cuts[0] is from). By the passages of parts k on,
// those the parts' walks could not tell read now, all at once. None where
// the log no longer holds what the parts' walks read.
struct Reentry {
    std::size_t meets = 0;
    std::vector<std::uint64_t> cuts;
};
std::optional<Reentry> reenter(int fd, std::uint64_t from, const std::vector<std::uint64_t>& cuts,
                               std::size_t k, std::uint64_t end, std::vector<Passages>& passages);

inline bool endsAt(const WalkResult& w, std::uint64_t cut) {
    return w.completeBytes == cut && w.fileBytes == cut;
}

// Joins the walks of parts ids[j] from cuts[j]: where a part's walk did not
// end at the next cut, its visitor walks on, up to the cut after; with
// passages (one for each part), the stretch up to where that walk meets the
// parts' records again is walked in parts instead, cut where it meets day
// headers, and joined so in its turn.
template <class WalkPart, class AddPart>
std::optional<JoinedParts>
join(int fd, const std::vector<std::uint64_t>& cuts, const std::vector<std::size_t>& ids,
     const std::vector<WalkResult>& walks, std::uint64_t end, WalkPart& walkPart, AddPart& addPart,
     std::vector<Passages>* passages) {
    JoinedParts joined;
    joined.kept.push_back(ids[0]);
    joined.starts.push_back(cuts[0]);
    WalkResult at = walks[0];
    for (std::size_t k = 1; k < cuts.size(); ++k) {
        if (at.failed())
            return std::nullopt;
        if (at.stopped)
            break;
        if (endsAt(at, cuts[k])) {
            joined.walks.push_back(at);
            joined.kept.push_back(ids[k]);
            joined.starts.push_back(cuts[k]);
            at = walks[k];
            continue;
        }
        const std::optional<Reentry> re =
            passages ? reenter(fd, at.completeBytes, cuts, k, end, *passages) : std::nullopt;
        if (!re || re->meets <= k) {
            at = walkPart(joined.kept.back(), at.completeBytes,
                          k + 1 < cuts.size() ? cuts[k + 1] : end);
            continue;
        }
        // The stretch in parts: the first goes on with the part at hand.
        const std::uint64_t to = re->meets < cuts.size() ? cuts[re->meets] : end;
        std::vector<std::size_t> again{joined.kept.back()};
        for (std::size_t j = 1; j < re->cuts.size(); ++j)
            again.push_back(addPart(re->cuts[j]));
        std::vector<WalkResult> againWalks(again.size());
        runInParts(again.size(), [&](std::size_t j) {
            againWalks[j] =
                walkPart(again[j], re->cuts[j], j + 1 < again.size() ? re->cuts[j + 1] : to);
        });
        const std::optional<JoinedParts> stretch =
            join(fd, re->cuts, again, againWalks, to, walkPart, addPart, nullptr);
        if (!stretch)
            return std::nullopt;
        for (std::size_t j = 1; j < stretch->kept.size(); ++j) {
            joined.walks.push_back(stretch->walks[j - 1]);
            joined.kept.push_back(stretch->kept[j]);
            joined.starts.push_back(stretch->starts[j]);
        }
        at = stretch->last;
        k = std::max(k, re->meets) - 1; // the part it meets is looked at next
        if (re->meets >= cuts.size())
            break;
    }
    if (at.failed())
        return std::nullopt;
    joined.walks.push_back(at);
    joined.last = at;
    return joined;
}

} // namespace parts_detail

// Walks [cuts[0], end) of the log open on fd in parts, one a cut, and joins
// them into one walk. The caller has made a part for each cut, numbered as
// the cuts; walkPart(j, from, to) walks [from, to) with part j's visitor and
// returns the walk (parts at once, each on a thread of its own); addPart(from)
// makes one more part, for a walk from a day header at from, and returns its
// number (on the calling thread, while no part walks).
//
// Where a stray byte shifted the records, a part's walk ends off the next
// cut. The walks of the parts tell meanwhile how every walk that enters each
// part goes through it (log/passages.h), so the walk from where that part's
// ended is followed without walking it to where it meets the parts' records
// again, and that stretch is walked in parts, cut where it meets day
// headers: a stray byte costs about a part's walk more, however far the
// shifted walk goes. The parts kept, in file order, saw exactly what one walk
// would have shown; none where a read failed. A visitor that stopped its
// walk ends the walk of the whole there (last.stopped): the parts after it
// are not kept.
template <class WalkPart, class AddPart>
std::optional<JoinedParts> walkJoined(int fd, const std::vector<std::uint64_t>& cuts,
                                      std::uint64_t end, WalkPart&& walkPart, AddPart&& addPart) {
    std::vector<WalkResult> walks(cuts.size());
    std::vector<Passages> passages(cuts.size());
    const std::uint64_t last = parts_detail::cuttable(fd, end);
    runInParts(cuts.size(), [&](std::size_t j) {
        const std::uint64_t to = j + 1 < cuts.size() ? cuts[j + 1] : end;
        PassageTracker tracker(cuts[j], j + 1 < cuts.size() ? to : std::max(last, cuts[j]));
        const WatchedWalks watched(&tracker);
        walks[j] = walkPart(j, cuts[j], to);
        passages[j] = tracker.finish();
    });
    std::vector<std::size_t> ids(cuts.size());
    for (std::size_t j = 0; j < ids.size(); ++j)
        ids[j] = j;
    return parts_detail::join(fd, cuts, ids, walks, end, walkPart, addPart, &passages);
}

// The same with visitors, one a part in visitors[j] (made for each cut
// before), and more made by make(from) and pushed on the end: a vector may
// hold them, since none is added while parts walk.
template <class Visitors, class Make>
std::optional<JoinedParts> walkJoinedVisitors(int fd, const std::vector<std::uint64_t>& cuts,
                                              std::uint64_t end, Visitors& visitors, Make&& make) {
    return walkJoined(
        fd, cuts, end,
        [&](std::size_t j, std::uint64_t from, std::uint64_t to) {
            return walkFileRange(fd, from, to, visitors[j]);
        },
        [&](std::uint64_t from) {
            visitors.push_back(make(from));
            return visitors.size() - 1;
        });
}

// Walks [0, end) of the log open on fd as one walk would, in parts where it
// is large, else in one piece: visitors then holds a visitor of its own, made
// afresh, for each part kept (walkJoined), in file order (one alone for a walk
// in one piece). Returns the walk of the whole.
template <class Visitor>
WalkResult walkInParts(int fd, std::uint64_t end, std::vector<Visitor>& visitors) {
    const std::vector<std::uint64_t> cuts = cutLog(fd, end);
    if (cuts.size() > 1) {
        visitors.assign(cuts.size(), Visitor{});
        const std::optional<JoinedParts> joined =
            walkJoinedVisitors(fd, cuts, end, visitors, [](std::uint64_t) { return Visitor{}; });
        if (joined) {
            std::vector<Visitor> kept;
            kept.reserve(joined->kept.size());
            for (const std::size_t j : joined->kept)
                kept.push_back(std::move(visitors[j]));
            visitors = std::move(kept);
            return joined->last;
        }
    }
    visitors.assign(1, Visitor{});
    return walkFileRange(fd, 0, end, visitors[0]);
}

} // namespace light
