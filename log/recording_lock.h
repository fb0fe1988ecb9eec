// The mark of a log being recorded: a lock that a reader can test without
// writing anything, which ends with the program that holds it.
//
// Contract:
// - A program that records into a log holds a shared lock on one byte far past
//   the end of any log (an open-file-description lock, F_OFD_SETLK), through a
//   read-only descriptor of its own on the log's file. The kernel drops it when
//   that descriptor closes, also when the program is killed.
// - The recorder's own flock() on appends is no such mark: it is held only for
//   one write at a time, and two copies of the program share one log.
// - isRecorded() tells, from any descriptor of the log (read-only is enough),
//   whether some program holds the mark; recordedByAnother() tells the holder
//   whether another program records the same log as well.
// - Nothing here changes the log's bytes, its size or its times.
#pragma once

namespace light {

class RecordingLock {
public:
    RecordingLock() = default;
    ~RecordingLock();
    RecordingLock(const RecordingLock&) = delete;
    RecordingLock& operator=(const RecordingLock&) = delete;

    // Marks the log open on logFd (the recorder's descriptor) as recorded, for
    // as long as this lock lives. Returns false, holding nothing, when the
    // file cannot be opened again or locked.
    bool hold(int logFd);
    bool held() const { return fd_ >= 0; }
    void release();

    // Whether a program other than this holder marks the same file. False
    // while nothing is held.
    bool recordedByAnother() const;

private:
    int fd_ = -1;
};

// Whether a program marks the log open on fd as recorded. False also when the
// lock cannot be tested (a file system without such locks).
bool isRecorded(int fd);

} // namespace light
