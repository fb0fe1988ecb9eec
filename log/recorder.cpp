#include "log/recorder.h"

#include "log/log_parts.h"
#include "log/walker.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace light {

namespace {

// Holds an exclusive flock() on the log for one append or one mend. Every
// copy of the program takes it before it writes or cuts, so no copy cuts a
// record another is writing; an append holds it for microseconds. The wait
// is bounded: a lock held for longer (another program, a copy stopped in the
// middle) must not stop the sampling, so an append then goes out unlocked,
// as on a file system without locks, still in one write(). A torn tail is
// only ever cut under the lock (or where there are no locks).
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

struct IgnoreRecords {
    void day(const DateStamp&) {}
    void sample(const Sample&) {}
    void samples(const SampleRun&) {}
};

bool cutTo(int fd, std::uint64_t length) {
    int rc;
    do {
        rc = ::ftruncate(fd, static_cast<off_t>(length));
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

bool sizeOf(int fd, std::uint64_t& size) {
    struct stat st;
    if (::fstat(fd, &st) < 0)
        return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

// Opens the log for appending; anything but a regular file (a directory, a
// FIFO, a device) is no log, since writes to it could block or vanish.
int openForAppend(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

long long cutTornTail(int fd) {
    // Below a size seen under the lock, everything up to the last complete
    // record is settled: writers only append, an undo cuts back only the
    // writer's own record, and a mend cuts only a torn tail.
    std::uint64_t settled = 0;
    {
        const LogLock lock(fd, LogLock::kForMend);
        if (!lock.exclusive() || !sizeOf(fd, settled))
            return -1;
    }
    // The long walk runs unlocked, so other copies keep writing meanwhile.
    std::vector<IgnoreRecords> parts;
    const WalkResult head = walkInParts(fd, settled, parts);
    if (head.readError)
        return -1;

    // Now walk what was appended meanwhile, complete since no one is writing.
    const LogLock lock(fd, LogLock::kForMend);
    std::uint64_t size = 0;
    if (!lock.exclusive() || !sizeOf(fd, size))
        return -1;
    // Shorter than what was walked: cut by someone outside the program, so
    // nothing walked can be trusted any longer.
    const std::uint64_t from = size >= head.completeBytes ? head.completeBytes : 0;
    IgnoreRecords ignore;
    const WalkResult tail = walkFileRange(fd, from, UINT64_MAX, ignore);
    if (tail.readError)
        return -1;
    if (tail.torn() && !cutTo(fd, tail.completeBytes))
        return -1;
    return static_cast<long long>(tail.completeBytes);
}

Recorder::~Recorder() {
    if (logfile_ >= 0)
        ::close(logfile_);
}

void Recorder::openLog(const DateStamp& today, const std::string& path) {
    if (logfile_ >= 0) {
        ::close(logfile_);
        logfile_ = -1;
    }
    average_.fill(0);
    lastdate_ = today;
    logfile_ = openForAppend(path);
    if (logfile_ < 0)
        return;
    // A torn record left at the end would swallow the start of the header.
    cutTornTail(logfile_);
    const DayHeaderBytes header = encodeDayHeader(lastdate_);
    append(header.data(), header.size());
}

void Recorder::checkDay(const DateStamp& today) {
    if (today == lastdate_)
        return;
    lastdate_ = today;
    const DayHeaderBytes header = encodeDayHeader(lastdate_);
    append(header.data(), header.size());
}

void Recorder::recordSample(unsigned channel, const TimeStamp& time, std::uint32_t value) {
    if (channel >= average_.size())
        return;
    std::uint32_t& average = average_[channel];
    const auto difference = static_cast<std::int32_t>(average - value);
    const std::int64_t distance = difference < 0 ? -std::int64_t(difference) : difference;
    if (distance > kDeadBand) {
        const SampleBytes record = encodeSample(Sample{static_cast<std::uint8_t>(channel), time,
                                                       static_cast<std::uint16_t>(average),
                                                       static_cast<std::uint16_t>(value)});
        append(record.data(), record.size());
    }
    average = (value + average) >> 1;
}

void Recorder::append(const std::uint8_t* bytes, std::size_t size) {
    if (logfile_ < 0)
        return;
    const LogLock lock(logfile_, LogLock::kForAppend);
    ssize_t written;
    // Interrupted before a byte went out, the record is simply handed over again.
    do {
        written = ::write(logfile_, bytes, size);
    } while (written < 0 && errno == EINTR);
    if (written <= 0 || static_cast<std::size_t>(written) == size)
        return;
    // A short write: cut back to where this record began, so that the records
    // after it stay aligned. The append left the position at the record's end.
    const off_t end = ::lseek(logfile_, 0, SEEK_CUR);
    if (end >= written)
        cutTo(logfile_, static_cast<std::uint64_t>(end - written));
}

} // namespace light
