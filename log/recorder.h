// The recorder: decides which readings go into the light log and hands them to
// the log's writer (log_writer.h), which appends them on a thread of its own.
//
// Contract:
// - The decisions (the dead band, the averages, the change of day) are made on
//   the caller's thread, at once; the records go out in that order, on the
//   writer's thread, so that no call waits for the disk. waitWritten() returns
//   once everything handed over is in the file.
// - Every record reaches the file in one write() on an O_APPEND descriptor, so
//   a crash or a second copy of the program never splits or interleaves one.
// - Each append holds an exclusive flock() on the log from before the write
//   until after a possible undo, so several copies may write one log at once.
//   It waits for the lock at most 20 ms; a lock held longer by someone else
//   never stops the recording (the record then goes out unlocked).
// - A short write (a full disk) is undone: the file is cut back to where that
//   record began. Nothing is retried and nothing is reported.
// - The log is synced at most once a second while records are written, at a
//   change of day and at close; then the index is brought up to the synced
//   bytes now and then (see LogWriter). close() and the destructor write
//   everything, sync and bring the index up to date: a quit.
// - openLog() first cuts a torn last record (left by a crash or a full disk)
//   back to the last complete record, then appends today's day header. A
//   record another copy is writing at that moment is never cut. It walks the
//   log from the checkpoint of a valid index (log/index_file.h) only, so a
//   start does not grow with the log; without one it walks the whole log,
//   and the index is made after the first sync.
// - When the log cannot be opened, every call still works: nothing is written
//   and the averages are kept. Only a regular file is taken as the log.
#pragma once

#include "log_writer.h"
#include "record.h"
#include "stamps.h"
#include "walker.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace light {

inline constexpr std::uint32_t kDeadBand = 400;

class Recorder {
public:
    Recorder() = default;
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Opens (creating with mode 0600) the log at path for appending, mends a
    // torn tail, zeroes the averages and writes a day header for today. The
    // descriptor stays open until close() or the recorder is destroyed.
    void openLog(const DateStamp& today, const std::string& path = kLogFileName);

    // Returns once every record decided so far is written.
    void waitWritten() const;

    // Writes everything, syncs, brings the index up to date and closes the
    // log; the averages stay. Later records are decided but not written.
    void close();

    // Writes a day header when today is another date than the last one
    // written (the whole date is compared, not only the day of the month).
    void checkDay(const DateStamp& today);

    // Appends a sample when the reading lies more than the dead band away from
    // the channel's average, then folds the reading into the average.
    void recordSample(unsigned channel, const TimeStamp& time, std::uint32_t value);

    int logfile() const { return writer_ ? writer_->fd() : -1; }
    std::uint32_t average(unsigned channel) const { return average_[channel]; }
    const DateStamp& lastdate() const { return lastdate_; }

private:
    void append(const std::uint8_t* bytes, std::size_t size, bool syncNow = false);

    std::unique_ptr<LogWriter> writer_;
    std::array<std::uint32_t, 4> average_{};
    DateStamp lastdate_;
};

// Cuts an incomplete last record off the log open on fd (which must allow
// reading and writing). Walks from from, where a record is known to start
// (the index's checkpoint; 0 walks the whole log), to the end, at the speed of
// reading it, mostly without holding the lock, so copies writing meanwhile
// are hardly delayed. Returns the walk of the whole, whose completeBytes is
// now the log's length; one that failed (the file could not be locked, read
// or cut, errno in error) cut nothing of it.
WalkResult cutTornTail(int fd, std::uint64_t from);
WalkResult cutTornTail(int fd);

} // namespace light
