#include "log/log_writer.h"

#include "log/log_lock.h"
#include "log/record.h"
#include "log/threads.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace light {

namespace {

using Clock = std::chrono::steady_clock;

struct Record {
    std::array<std::uint8_t, kSampleSize> bytes{};
    std::uint8_t size = 0;
    bool syncNow = false;
};

bool cutBack(int fd, std::uint64_t length) {
    int rc;
    do {
        rc = ::ftruncate(fd, static_cast<off_t>(length));
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

// One record in one write(); true when something reached the file.
bool appendRecord(int fd, const Record& record) {
    const LogLock lock(fd, LogLock::kForAppend);
    ssize_t written;
    // Interrupted before a byte went out, the record is simply handed over again.
    do {
        written = ::write(fd, record.bytes.data(), record.size);
    } while (written < 0 && errno == EINTR);
    if (written <= 0)
        return false;
    if (static_cast<std::size_t>(written) == record.size)
        return true;
    // A short write: cut back to where this record began, so that the records
    // after it stay aligned. The append left the position at the record's end.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end >= written)
        cutBack(fd, static_cast<std::uint64_t>(end - written));
    return true;
}

std::uint64_t sizeOf(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

} // namespace

struct LogWriter::State {
    State(int fd, std::uint64_t checkpointed, Checkpoint checkpoint, Options options)
        : fd(fd), checkpoint(std::move(checkpoint)), options(std::move(options)),
          lastCheckpoint(checkpointed) {
        if (!this->options.sync)
            this->options.sync = [](int f) { return ::fdatasync(f); };
    }
    ~State() {
        if (fd >= 0)
            ::close(fd);
    }

    int fd;
    const Checkpoint checkpoint;
    Options options;

    mutable std::mutex m;
    std::condition_variable toWriter, toSyncer, toCheckpointer, done;

    // The queue and the writer.
    std::deque<Record> queue;
    std::optional<Record> resume;
    bool lost = false;         // records were refused since the last accepted one
    std::uint64_t handed = 0;  // records accepted
    std::uint64_t written = 0; // of them, written (or failed)
    bool dirty = false;        // something was written since the last sync began
    bool syncNow = false;      // a syncNow record was written
    bool closing = false;      // close() was called
    bool writerDone = false;   // the writer ended after the last record
    bool inlineWrites = false; // no threads: hand() writes itself

    // The syncer.
    std::optional<Clock::time_point> lastSync;
    std::uint64_t lastCheckpoint;
    bool syncerDone = false;

    // The checkpointer.
    std::optional<std::uint64_t> target;
    bool checkpointing = false;

    Counts counts;

    void write(const Record& record);
    void runWriter();
    void runSyncer();
    void runCheckpointer();
    void requestCheckpoint(std::uint64_t synced);
};

void LogWriter::State::write(const Record& record) {
    const bool wrote = appendRecord(fd, record);
    const std::lock_guard lock(m);
    ++written;
    if (wrote) {
        dirty = true;
        syncNow = syncNow || record.syncNow;
    }
    toSyncer.notify_one();
    done.notify_all();
}

void LogWriter::State::runWriter() {
    std::unique_lock lock(m);
    for (;;) {
        toWriter.wait(lock, [&] { return closing || !queue.empty(); });
        if (queue.empty())
            break;
        const Record record = queue.front();
        queue.pop_front();
        lock.unlock();
        write(record);
        lock.lock();
    }
    writerDone = true;
    toSyncer.notify_one();
    done.notify_all();
}

void LogWriter::State::requestCheckpoint(std::uint64_t synced) {
    // A failed checkpoint (its lock held by another copy, a bad place for the
    // index, a full disk) is not tried again before the next one falls due,
    // so that it costs no more wear than one that worked.
    lastCheckpoint = synced;
    if (!checkpoint)
        return;
    target = synced;
    toCheckpointer.notify_one();
}

void LogWriter::State::runSyncer() {
    std::unique_lock lock(m);
    std::uint64_t syncedSize = lastCheckpoint;
    for (;;) {
        // Due: something was written and a second has passed since the last
        // sync began, or a change of day, or the last records at close.
        for (;;) {
            if (syncNow || writerDone)
                break;
            if (!dirty) {
                toSyncer.wait(lock);
                continue;
            }
            if (!lastSync || Clock::now() >= *lastSync + options.syncInterval)
                break;
            toSyncer.wait_until(lock, *lastSync + options.syncInterval);
        }
        if (!dirty)
            break; // the writer ended with nothing left to sync
        // What was handed over before the sync fell due goes out first.
        const std::uint64_t before = handed;
        toSyncer.wait(lock, [&] { return written >= before || writerDone; });
        const bool urgent = syncNow;
        dirty = syncNow = false;
        lock.unlock();

        const std::uint64_t size = sizeOf(fd);
        const Clock::time_point start = Clock::now();
        options.sync(fd);

        lock.lock();
        lastSync = start;
        ++counts.syncs;
        syncedSize = size;
        if (urgent || size >= lastCheckpoint + options.checkpointBytes)
            requestCheckpoint(size);
        done.notify_all();
    }
    if (syncedSize != lastCheckpoint)
        requestCheckpoint(syncedSize);
    syncerDone = true;
    toCheckpointer.notify_one();
    done.notify_all();
}

void LogWriter::State::runCheckpointer() {
    std::unique_lock lock(m);
    for (;;) {
        toCheckpointer.wait(lock, [&] { return target || syncerDone; });
        if (!target)
            break;
        const std::uint64_t synced = *target;
        target.reset();
        checkpointing = true;
        lock.unlock();
        try {
            checkpoint(fd, synced);
        } catch (...) {
            // Out of memory or threads: the index stays as it was, only a
            // cache; the log is untouched.
        }
        lock.lock();
        checkpointing = false;
        ++counts.checkpoints;
        done.notify_all();
    }
}

LogWriter::LogWriter(int fd, std::uint64_t checkpointed, Checkpoint checkpoint)
    : LogWriter(fd, checkpointed, std::move(checkpoint), Options{}) {}

LogWriter::LogWriter(int fd, std::uint64_t checkpointed, Checkpoint checkpoint, Options options)
    : state_(std::make_shared<State>(fd, checkpointed, std::move(checkpoint), std::move(options))) {
    // The threads take no signals: they stay with the program's own.
    const SignalsBlocked blocked;
    try {
        const std::shared_ptr<State> s = state_;
        writer_ = std::thread([s] { s->runWriter(); });
        syncer_ = std::thread([s] { s->runSyncer(); });
        checkpointer_ = std::thread([s] { s->runCheckpointer(); });
    } catch (const std::system_error&) {
        // No threads to be had: the records go out on the caller's thread,
        // as they did before the writer had threads, and are synced at close.
        {
            const std::lock_guard lock(state_->m);
            state_->closing = true;
        }
        state_->toWriter.notify_one();
        if (writer_.joinable())
            writer_.join();
        if (syncer_.joinable())
            syncer_.join();
        if (checkpointer_.joinable())
            checkpointer_.join();
        const std::lock_guard lock(state_->m);
        state_->inlineWrites = true;
        state_->closing = false;
        state_->writerDone = state_->syncerDone = false;
        state_->target.reset();
    }
}

LogWriter::~LogWriter() {
    close();
}

bool LogWriter::hand(const std::uint8_t* bytes, std::size_t size, bool syncNow) {
    if (closed_)
        return false;
    State& s = *state_;
    Record record;
    record.size = static_cast<std::uint8_t>(std::min(size, record.bytes.size()));
    std::copy(bytes, bytes + record.size, record.bytes.begin());
    record.syncNow = syncNow;
    std::unique_lock lock(s.m);
    if (s.inlineWrites) {
        lock.unlock();
        s.write(record);
        return true;
    }
    const std::size_t needed = s.lost && s.resume ? 2 : 1;
    if (s.queue.size() + needed > s.options.queueRecords) {
        s.lost = true;
        ++s.counts.refused;
        return false;
    }
    if (s.lost && s.resume) {
        s.queue.push_back(*s.resume);
        ++s.handed;
    }
    s.lost = false;
    s.queue.push_back(record);
    ++s.handed;
    s.toWriter.notify_one();
    return true;
}

void LogWriter::resumeWith(const std::uint8_t* bytes, std::size_t size) {
    Record record;
    record.size = static_cast<std::uint8_t>(std::min(size, record.bytes.size()));
    std::copy(bytes, bytes + record.size, record.bytes.begin());
    const std::lock_guard lock(state_->m);
    state_->resume = record;
}

void LogWriter::waitWritten() {
    if (closed_)
        return;
    State& s = *state_;
    std::unique_lock lock(s.m);
    const std::uint64_t until = s.handed;
    s.done.wait(lock, [&] { return s.written >= until || s.writerDone; });
}

void LogWriter::close() {
    if (closed_)
        return;
    State& s = *state_;
    {
        const std::lock_guard lock(s.m);
        closed_ = true;
        s.closing = true;
    }
    if (s.inlineWrites) {
        const std::uint64_t size = sizeOf(s.fd);
        s.options.sync(s.fd);
        if (s.checkpoint) {
            try {
                s.checkpoint(s.fd, size);
            } catch (...) {
            }
        }
        ::close(s.fd);
        s.fd = -1;
        return;
    }
    s.toWriter.notify_one();
    bool synced, idle = false;
    {
        std::unique_lock lock(s.m);
        synced =
            s.done.wait_for(lock, s.options.quitWait, [&] { return s.writerDone && s.syncerDone; });
        if (synced)
            idle = s.done.wait_for(lock, s.options.closeWait,
                                   [&] { return !s.checkpointing && !s.target; });
    }
    if (!synced) {
        // They hold the state, and so the descriptor, until they end.
        writer_.detach();
        syncer_.detach();
        checkpointer_.detach();
        return;
    }
    writer_.join();
    syncer_.join();
    if (!idle) {
        // It holds the state, and so the descriptor, until it ends.
        checkpointer_.detach();
        return;
    }
    checkpointer_.join();
    ::close(s.fd);
    s.fd = -1;
}

int LogWriter::fd() const {
    return closed_ ? -1 : state_->fd;
}

LogWriter::Counts LogWriter::counts() const {
    const std::lock_guard lock(state_->m);
    return state_->counts;
}

} // namespace light
