// The log's lock: an exclusive flock() held for one append or one mend.
//
// Contract:
// - Every copy of the program takes it before it writes or cuts the log, so
//   no copy cuts a record another is writing; an append holds it for
//   microseconds.
// - The wait is bounded: a lock held for longer (another program, a copy
//   stopped in the middle) must not stop the recording, so an append then goes
//   out unlocked, as on a file system without locks, still in one write().
// - A torn tail is only ever cut under the lock (or where there are no locks):
//   exclusive() says so.
#pragma once

#include <cerrno>
#include <sys/file.h>
#include <unistd.h>

namespace light {

class LogLock {
public:
    // How long to wait, in milliseconds.
    static constexpr int kForAppend = 20;
    static constexpr int kForMend = 2000;

    LogLock(int fd, int waitMillis) : fd_(fd) {
        for (int waited = 0;; ++waited) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                locked_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                lockless_ = true; // no locks on this file system
                return;
            }
            if (waited == waitMillis)
                return;
            ::usleep(1000);
        }
    }
    ~LogLock() {
        if (locked_)
            ::flock(fd_, LOCK_UN);
    }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

    // No other copy can be writing: the lock is held, or there are no locks.
    bool exclusive() const { return locked_ || lockless_; }

private:
    int fd_;
    bool locked_ = false;
    bool lockless_ = false;
};

} // namespace light
