#include "log/recording_lock.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace light {

namespace {

// Far past any real log (a log never reaches 4 EiB), so no reader of the
// log's records ever meets it.
constexpr off_t kMarkByte = off_t{1} << 62;

struct flock markRange(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = kMarkByte;
    range.l_len = 1;
    return range;
}

// Whether a lock of another open file description than fd's covers the mark.
bool markedElsewhere(int fd) {
    struct flock probe = markRange(F_WRLCK);
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

} // namespace

RecordingLock::~RecordingLock() {
    release();
}

bool RecordingLock::hold(int logFd) {
    release();
    if (logFd < 0)
        return false;
    // A description of our own on the very file the recorder writes (not on
    // its path, which may meanwhile name another file), readable whatever
    // mode the recorder's descriptor has.
    const std::string self = "/proc/self/fd/" + std::to_string(logFd);
    const int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct flock mark = markRange(F_RDLCK);
    if (::fcntl(fd, F_OFD_SETLK, &mark) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void RecordingLock::release() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool RecordingLock::recordedByAnother() const {
    // Our own lock never conflicts with a probe on its own description.
    return fd_ >= 0 && markedElsewhere(fd_);
}

bool isRecorded(int fd) {
    return fd >= 0 && markedElsewhere(fd);
}

} // namespace light
