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
// on are kept; where that walk meets none of the next part's records, the
// rest is cut again where that walk meets day headers and walked in parts
// again (walkJoined), so a stray byte costs about one part's walk more.
//
// The walk of a log in the page cache is bound by one processor's copy out
// of the cache; parts copy on several at once (README, benchmarks 1 and 2).
#pragma once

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
// on a thread of its own that takes no signals, or on the calling thread
// when that thread cannot be started. Returns when every task has ended; an
// exception a task threw is then thrown again (the first part's first).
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

// Cuts for a walk of [from, to) in parts that join by their making: from,
// a record's start, then the first day header the walk from there meets
// after each of up to maxParts - 1 places spread over the range (parts of at
// least minPart bytes). Found by the bytes equal to the day tag alone, on
// every way a walk can enter each stretch, the stretches at once: where a
// stray byte keeps a walk off the records the cutting by guess finds, the
// walk's own headers are still found without walking it in one piece.
std::vector<std::uint64_t> cutOneWalk(int fd, std::uint64_t from, std::uint64_t to,
                                      unsigned maxParts = kMaxLogParts,
                                      std::uint64_t minPart = kMinLogPart);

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

// end, or the log's size where that is less: how far cutting reaches.
std::uint64_t cuttable(int fd, std::uint64_t end);

inline bool failedWalk(const WalkResult& w) {
    return w.failed() || w.stopped;
}

// Joins the walks of parts ids[j] from cuts[j]; where a part's walk did not
// end at the next cut, its visitor walks on over the next part's bytes, and
// where it still meets no cut after that (recut), the rest is cut again
// where that walk has its headers (cutOneWalk) and walked in parts again.
template <class WalkPart, class AddPart>
std::optional<JoinedParts> join(int fd, const std::vector<std::uint64_t>& cuts,
                                const std::vector<std::size_t>& ids,
                                const std::vector<WalkResult>& walks, std::uint64_t end,
                                WalkPart& walkPart, AddPart& addPart, bool recut) {
    JoinedParts joined;
    joined.kept.push_back(ids[0]);
    joined.starts.push_back(cuts[0]);
    WalkResult at = walks[0];
    const auto endsAt = [](const WalkResult& w, std::uint64_t cut) {
        return w.completeBytes == cut && w.fileBytes == cut;
    };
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
        const std::uint64_t to = k + 1 < cuts.size() ? cuts[k + 1] : end;
        at = walkPart(joined.kept.back(), at.completeBytes, to);
        if (!recut || k + 2 >= cuts.size() || failedWalk(at) || endsAt(at, to))
            continue;
        // A whole part walked on without meeting the records of the guessed
        // cuts: the rest, cut where this walk meets headers, in parts again.
        // As many parts as were left, of about the size of those cut before.
        const std::uint64_t from = at.completeBytes;
        const std::uint64_t partSize = (cuts.back() - cuts.front()) / (cuts.size() - 1);
        const std::vector<std::uint64_t> again = cutOneWalk(
            fd, from, cuttable(fd, end), static_cast<unsigned>(cuts.size() - k - 1), partSize / 2);
        if (again.size() < 2)
            continue;
        std::vector<std::size_t> againIds{joined.kept.back()};
        for (std::size_t j = 1; j < again.size(); ++j)
            againIds.push_back(addPart(again[j]));
        std::vector<WalkResult> againWalks(again.size());
        runInParts(again.size(), [&](std::size_t j) {
            againWalks[j] =
                walkPart(againIds[j], again[j], j + 1 < again.size() ? again[j + 1] : end);
        });
        const std::optional<JoinedParts> rest =
            join(fd, again, againIds, againWalks, end, walkPart, addPart, false);
        if (!rest)
            return std::nullopt;
        for (std::size_t j = 0; j < rest->kept.size(); ++j) {
            if (j > 0) {
                joined.kept.push_back(rest->kept[j]);
                joined.starts.push_back(rest->starts[j]);
            }
            joined.walks.push_back(rest->walks[j]);
        }
        joined.last = rest->last;
        return joined;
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
// number (on the calling thread, while no part walks). Where a stray byte
// shifted the records, the part before walks on from where its walk ended up
// to the next cut it meets, and where that is further than the next part,
// the rest is cut again where that walk meets headers and walked in parts.
// The parts kept, in file order, saw exactly what one walk would have shown;
// none where a read failed. A visitor that stopped its walk ends the walk of
// the whole there (last.stopped): the parts after it are not kept.
template <class WalkPart, class AddPart>
std::optional<JoinedParts> walkJoined(int fd, const std::vector<std::uint64_t>& cuts,
                                      std::uint64_t end, WalkPart&& walkPart, AddPart&& addPart) {
    std::vector<WalkResult> walks(cuts.size());
    runInParts(cuts.size(), [&](std::size_t j) {
        walks[j] = walkPart(j, cuts[j], j + 1 < cuts.size() ? cuts[j + 1] : end);
    });
    std::vector<std::size_t> ids(cuts.size());
    for (std::size_t j = 0; j < ids.size(); ++j)
        ids[j] = j;
    return parts_detail::join(fd, cuts, ids, walks, end, walkPart, addPart, true);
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
