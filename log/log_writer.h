// The log's writer: appends the records the recorder hands over, syncs them
// and checkpoints the index, each on a thread of its own, so that the tick
// never waits for the disk.
//
// Why threads: on FUSE, write() waits for the whole of a concurrent fsync of
// its file (the kernel holds the inode lock across it; a 2 s fsync held a
// write for 1.9 s), and any disk may take seconds to sync.
//
// Contract:
// - hand() never waits for the disk: it queues the record and returns. The
//   queue holds up to Options::queueRecords; a record handed over while it is
//   full is refused (hand() returns false) and lost, as on a full disk. The
//   first record accepted after a loss is preceded by the resume record
//   (resumeWith(): the day header of the date in force), so that no sample
//   after the loss takes the date of the day before.
// - Records reach the file in the order handed over, each in one write() on
//   the O_APPEND descriptor under the log's lock (LogLock, bounded wait). A
//   short write is cut back to where the record began; nothing is retried in
//   pieces (two copies writing one log rely on whole records).
// - Sync: once something was written, fdatasync at most once a second (from
//   the start of one sync to the start of the next), at once after a record
//   handed over with syncNow (a change of day), and at close; never when
//   nothing was written. A sync starts only once what was handed over before
//   it fell due is written, so that it never holds back a write that was
//   ready before it.
// - Checkpoint: after a sync returned, checkpoint(fd, size) runs with the size
//   the file had before that sync, when Options::checkpointBytes or more were
//   synced since the last checkpoint, after a syncNow sync, and at close. It
//   runs on a thread of its own: a long one (the first full walk of a large
//   log) holds back neither the writes nor the syncs; targets that pile up
//   meanwhile are taken as the latest one.
// - close() (and the destructor) writes everything handed over, syncs, runs
//   the last checkpoint and closes the descriptor. Where the writes and the
//   sync have not ended after Options::quitWait (a disk that hangs), or a
//   checkpoint still runs after Options::closeWait, close() returns without
//   waiting for them: they end on their own threads, the last of which then
//   closes the descriptor.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace light {

class LogWriter {
public:
    // Brings the index up to the first synced bytes of the log open on fd;
    // false where it could not.
    using Checkpoint = std::function<bool(int fd, std::uint64_t synced)>;

    struct Options {
        // One sync a second bounds both the loss at a power cut and the wear:
        // appending at the full rate with an fdatasync each second wrote
        // 4.4 KiB/s to an ext4 device here, without syncing 0.6 KiB/s.
        std::chrono::milliseconds syncInterval{1000};
        // About two hours at the full rate: the start-up walks at most this
        // much past the checkpoint (26 ms at 40 MB/s), and the index is
        // rewritten a dozen times a day.
        std::uint64_t checkpointBytes = std::uint64_t(1) << 20;
        // An hour at the full rate of 16 records a second, in 640 KiB at most.
        std::size_t queueRecords = 65536;
        // How long close() waits for the last writes and the sync: a quit
        // must end even where the disk hangs.
        std::chrono::milliseconds quitWait{10000};
        // How long close() then waits for a checkpoint under way.
        std::chrono::milliseconds closeWait{2000};
        // The sync itself; tests put a slow or a hanging one in.
        std::function<int(int fd)> sync;
    };

    // Takes over fd, the log open for appending; checkpointed is where the
    // log's last valid checkpoint stands (0 for none). An empty checkpoint
    // does nothing.
    LogWriter(int fd, std::uint64_t checkpointed, Checkpoint checkpoint, Options options);
    LogWriter(int fd, std::uint64_t checkpointed, Checkpoint checkpoint);
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Queues one record (size at most 9 bytes); false when the queue was full.
    bool hand(const std::uint8_t* bytes, std::size_t size, bool syncNow = false);
    // The record written first after records were refused.
    void resumeWith(const std::uint8_t* bytes, std::size_t size);
    // Returns once everything handed over so far is written (or refused).
    void waitWritten();
    // See the contract; further calls do nothing.
    void close();

    // The descriptor while the writer is open, else -1.
    int fd() const;

    struct Counts {
        std::uint64_t syncs = 0;
        std::uint64_t checkpoints = 0;
        std::uint64_t refused = 0;
    };
    Counts counts() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread writer_, syncer_, checkpointer_;
    bool closed_ = false;
};

} // namespace light
