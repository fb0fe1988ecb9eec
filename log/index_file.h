// The index file beside the log (log/log_index.h): read and checked against
// the log, and brought up to date.
//
// Contract:
// - An index is used only when it is a regular file (opened with O_NOFOLLOW,
//   never through a link; a directory, a FIFO or a link in its place is left
//   alone and there is no index), decodes whole with its checksum, was made
//   from this very file (device and inode), the log is not shorter than its
//   checkpoint, and the log's bytes just before the checkpoint are the ones
//   it copied. Anything else is no index: readers walk the log as before.
//   What a reader takes from it beyond that is checked where it is used
//   (log/index_plan.h).
// - refreshIndex() holds a lock of its own on the index file (flock, never
//   the log's lock) while it reads the index, walks what was appended since
//   its checkpoint and replaces it: a temporary file in the same directory,
//   written, fsync'ed and renamed over the index. A copy that finds the lock
//   held skips. It never syncs the log: its caller has synced the bytes it
//   names. Nothing is written when nothing was appended.
// - The index file takes the log's permission bits: it tells what the log does.
#pragma once

#include "log/log_index.h"

#include <cstdint>
#include <optional>
#include <string>

namespace light {

// An index checked against the log open on a descriptor, as above.
class LogIndex {
public:
    enum class State {
        none,     // no file there
        unusable, // not a regular file, unreadable, or not an index
        other,    // an index, but of another file or of other bytes (stale)
        valid,
    };

    // Reads the index at indexPath and checks it against the log open on
    // logFd. None unless the state is valid; state, when given, says why.
    static std::optional<LogIndex> load(int logFd, const std::string& indexPath,
                                        State* state = nullptr);

    const IndexData& data() const { return data_; }
    std::uint64_t checkpoint() const { return data_.checkpoint; }

private:
    explicit LogIndex(IndexData data) : data_(std::move(data)) {}
    IndexData data_;
};

// The checkpoint of a valid index of the log open on logFd (which is known
// to hold whole records up to it), or 0. Reads the index and a few bytes of
// the log before the checkpoint, nothing more.
std::uint64_t verifiedCheckpoint(int logFd, const std::string& indexPath);

// Brings the index up to the first synced bytes of the log open on logFd,
// which the caller has just synced: walks from a valid index's checkpoint (or
// from the first byte) up to the last whole record within synced, and
// replaces the index. False, and nothing written, where another copy holds
// the lock, the place is no regular file, or a read or a write fails.
bool refreshIndex(int logFd, const std::string& indexPath, std::uint64_t synced);

struct IndexUpdate {
    enum class Result {
        written,    // brought up to date
        current,    // nothing appended since its checkpoint
        busy,       // another copy holds the lock (or replaced the index meanwhile)
        notRegular, // a directory, a link, a FIFO... in its place: left alone
        failed,     // a read or a write failed: error says why
    };
    Result result = Result::failed;
    int error = 0; // errno, where it failed
};

// refreshIndex(), saying what happened; for havakko-log index, waitForLock
// waits for another copy's lock instead of skipping, and afresh builds the
// index from the log's first byte whatever index there is.
IndexUpdate updateIndex(int logFd, const std::string& indexPath, std::uint64_t synced,
                        bool waitForLock = false, bool afresh = false);

// The index continued from index (nothing: from the log's first byte) up to
// the last whole record within the first end bytes of the log open on logFd,
// walked in parts where they are many, with its identity and the bytes before
// its checkpoint filled in; none, with the errno in error, where a read failed.
std::optional<IndexData> continueIndex(int logFd, IndexData index, std::uint64_t end,
                                       int* error = nullptr);
std::optional<IndexData> buildIndex(int logFd, std::uint64_t end, int* error = nullptr);

} // namespace light
