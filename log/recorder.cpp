#include "log/recorder.h"

#include "log/index_file.h"
#include "log/log_lock.h"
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

// Walks [from, end) as one walk would, in parts where it is large.
WalkResult walkRange(int fd, std::uint64_t from, std::uint64_t end) {
    if (from == 0) {
        std::vector<IgnoreRecords> parts;
        return walkInParts(fd, end, parts);
    }
    const std::vector<std::uint64_t> cuts = cutLogRange(fd, from, end);
    if (cuts.size() > 1) {
        std::vector<IgnoreRecords> parts(cuts.size());
        if (const std::optional<JoinedParts> joined = walkJoinedVisitors(
                fd, cuts, end, parts, [](std::uint64_t) { return IgnoreRecords{}; }))
            return joined->last;
    }
    IgnoreRecords ignore;
    return walkFileRange(fd, from, end, ignore);
}

} // namespace

WalkResult cutTornTail(int fd) {
    return cutTornTail(fd, 0);
}

WalkResult cutTornTail(int fd, std::uint64_t from) {
    // A failure before any walk, with the errno it left (the lock's may be none).
    const auto failure = [] {
        WalkResult failed;
        failed.error = errno != 0 ? errno : EIO;
        return failed;
    };
    // Below a size seen under the lock, everything up to the last complete
    // record is settled: writers only append, an undo cuts back only the
    // writer's own record, and a mend cuts only a torn tail.
    std::uint64_t settled = 0;
    errno = 0;
    {
        const LogLock lock(fd, LogLock::kForMend);
        if (!lock.exclusive() || !sizeOf(fd, settled))
            return failure();
    }
    // Shorter than where a record was known to start: cut from outside.
    if (settled < from)
        from = 0;
    // The long walk runs unlocked, so other copies keep writing meanwhile.
    const WalkResult head = walkRange(fd, from, settled);
    if (head.failed())
        return head;

    // Now walk what was appended meanwhile, complete since no one is writing.
    errno = 0;
    const LogLock lock(fd, LogLock::kForMend);
    std::uint64_t size = 0;
    if (!lock.exclusive() || !sizeOf(fd, size))
        return failure();
    // Shorter than what was walked: cut by someone outside the program, so
    // nothing walked can be trusted any longer.
    const std::uint64_t walked = size >= head.completeBytes ? head.completeBytes : 0;
    IgnoreRecords ignore;
    const WalkResult tail = walkFileRange(fd, walked, UINT64_MAX, ignore);
    if (tail.failed())
        return tail;
    if (tail.torn()) {
        if (!cutTo(fd, tail.completeBytes))
            return failure();
        // Synced at once, so that a power cut before the next sync cannot
        // bring the torn bytes back; a failure shows at the writer's syncs.
        ::fdatasync(fd);
    }
    return tail;
}

Recorder::~Recorder() {
    close();
}

void Recorder::close() {
    if (writer_) {
        writer_->close();
        writer_.reset();
    }
}

void Recorder::waitWritten() const {
    if (writer_)
        writer_->waitWritten();
}

void Recorder::openLog(const DateStamp& today, const std::string& path) {
    close();
    average_.fill(0);
    lastdate_ = today;
    const int fd = openForAppend(path);
    if (fd < 0)
        return;
    // A torn record left at the end would swallow the start of the header.
    // Up to the index's checkpoint the log was synced and walked whole.
    const std::string indexPath = indexPathOf(path);
    const std::uint64_t checkpoint = verifiedCheckpoint(fd, indexPath);
    cutTornTail(fd, checkpoint);
    writer_ =
        std::make_unique<LogWriter>(fd, checkpoint, [indexPath](int log, std::uint64_t synced) {
            return refreshIndex(log, indexPath, synced);
        });
    const DayHeaderBytes header = encodeDayHeader(lastdate_);
    writer_->resumeWith(header.data(), header.size());
    append(header.data(), header.size());
}

void Recorder::checkDay(const DateStamp& today) {
    if (today == lastdate_)
        return;
    lastdate_ = today;
    const DayHeaderBytes header = encodeDayHeader(lastdate_);
    if (!writer_)
        return;
    writer_->resumeWith(header.data(), header.size());
    append(header.data(), header.size(), true);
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

void Recorder::append(const std::uint8_t* bytes, std::size_t size, bool syncNow) {
    if (writer_)
        writer_->hand(bytes, size, syncNow);
}

} // namespace light
