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
// next cut where a record of that one walk starts (joinParts), and the parts
// from there on are kept.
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

// The parts of a walk in parts that make one walk of [cuts[0], end): where
// a part's walk (or the walk on of the part before) did not end at the next
// cut, the walk goes on over the next part's bytes with walkOn(j, from, to),
// a walk of [from, to) by the visitor of the part j it goes on from, until it
// ends at a cut; the part from that cut on is kept. The kept parts in file
// order and the walk of the whole; none where a read failed or a visitor
// stopped a walk.
struct JoinedParts {
    std::vector<std::size_t> kept;
    WalkResult last;
};
template <class WalkOn>
std::optional<JoinedParts> joinParts(const std::vector<std::uint64_t>& cuts,
                                     const std::vector<WalkResult>& walks, std::uint64_t end,
                                     WalkOn&& walkOn) {
    const auto failed = [](const WalkResult& w) { return w.failed() || w.stopped; };
    JoinedParts joined;
    joined.kept.push_back(0);
    WalkResult at = walks[0];
    for (std::size_t k = 1; k < cuts.size(); ++k) {
        if (failed(at))
            return std::nullopt;
        if (at.completeBytes == cuts[k] && at.fileBytes == cuts[k]) {
            joined.kept.push_back(k);
            at = walks[k];
            continue;
        }
        const WalkResult on =
            walkOn(joined.kept.back(), at.completeBytes, k + 1 < cuts.size() ? cuts[k + 1] : end);
        at.completeBytes = on.completeBytes;
        at.fileBytes = on.fileBytes;
        at.error = on.error;
        at.stopped = on.stopped;
    }
    if (failed(at))
        return std::nullopt;
    joined.last = at;
    return joined;
}

// Walks [0, end) of the log open on fd as one walk would, in parts where it
// is large, else in one piece: visitors then holds a visitor of its own, made
// afresh, for each part kept (joinParts), in file order (one alone for a walk
// in one piece). Returns the walk of the whole.
template <class Visitor>
WalkResult walkInParts(int fd, std::uint64_t end, std::vector<Visitor>& visitors) {
    const std::vector<std::uint64_t> cuts = cutLog(fd, end);
    if (cuts.size() > 1) {
        visitors.assign(cuts.size(), Visitor{});
        const std::vector<WalkResult> walks =
            walkParts(fd, cuts, end, [&](std::size_t j) -> Visitor& { return visitors[j]; });
        const std::optional<JoinedParts> joined =
            joinParts(cuts, walks, end, [&](std::size_t j, std::uint64_t from, std::uint64_t to) {
                return walkFileRange(fd, from, to, visitors[j]);
            });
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
