/*
 * Loads the index from its file, builds or extends it from the log, and replaces the file. An
 * index is used only after it decodes and madeFrom() matches it with the open log; otherwise
 * building starts from the log's first byte. continueIndex() walks the range in parts where it can
 * be cut and in one go where that does not work out. updateIndex() holds a lock from before it
 * reads the old index until the new one is renamed into place, so two writers do not extend the
 * same index at once.
 */
#include "log/index_file.h"

#include "log/file_io.h"
#include "log/index_builder.h"
#include "log/log_file.h"
#include "log/log_parts.h"
#include "log/walker.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace light {

namespace {

// Far above any index a log can have (a year's is about 100 KiB).
constexpr std::uint64_t kMaxIndexBytes = std::uint64_t(64) << 20;

// The whole of a regular file open on fd, or none.
std::optional<std::vector<std::uint8_t>> readIndexFile(int fd) {
    // Type and size are checked on the open descriptor, before memory of that size is taken.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaxIndexBytes)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    if (!bytes.empty() && !readWholeAt(fd, bytes.data(), bytes.size(), 0))
        return std::nullopt;
    // Grown since: a writer replaces the file, so this is not an index.
    std::uint8_t more;
    const BytesRead after = readAt(fd, &more, 1, static_cast<std::uint64_t>(st.st_size));
    if (after.count != 0 || after.failed())
        return std::nullopt;
    return bytes;
}

// The bytes of the log just before offset, as many as the index keeps.
std::optional<std::vector<std::uint8_t>> bytesBefore(int logFd, std::uint64_t offset) {
    // Near the start there are fewer: at offset 0 the result is empty and nothing is read.
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(offset, kIndexBeforeBytes));
    std::vector<std::uint8_t> bytes(n);
    if (n > 0 && !readWholeAt(logFd, bytes.data(), n, offset - n))
        return std::nullopt;
    return bytes;
}

// Whether index was made from the log open on logFd, as it is now.
bool madeFrom(int logFd, const IndexData& index) {
    // Device and inode tell another file at the log's path, the size a log cut below the
    // checkpoint, and the bytes a log that holds something else just before it.
    struct stat st {};
    if (::fstat(logFd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_dev) != index.device ||
        static_cast<std::uint64_t>(st.st_ino) != index.inode ||
        static_cast<std::uint64_t>(st.st_size) < index.checkpoint)
        return false;
    const auto before = bytesBefore(logFd, index.checkpoint);
    return before && *before == index.before;
}

LogIndex::State readState(int logFd, const std::string& indexPath, std::optional<IndexData>* out) {
    // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO without a writer
    // from blocking the call. Only a missing file counts as none; other failures to open are
    // unusable.
    const LogFile file(::open(indexPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen())
        return errno == ENOENT ? LogIndex::State::none : LogIndex::State::unusable;
    const auto bytes = readIndexFile(file.fd());
    if (!bytes)
        return LogIndex::State::unusable;
    std::optional<IndexData> index = decodeIndex(bytes->data(), bytes->size());
    if (!index)
        return LogIndex::State::unusable;
    if (!madeFrom(logFd, *index))
        return LogIndex::State::other;
    *out = std::move(index);
    return LogIndex::State::valid;
}

} // namespace

std::optional<LogIndex> LogIndex::load(int logFd, const std::string& indexPath, State* state) {
    std::optional<IndexData> index;
    const State found = readState(logFd, indexPath, &index);
    if (state)
        *state = found;
    if (!index)
        return std::nullopt;
    return LogIndex(std::move(*index));
}

// 0 where no index can be used, which is also where a new one would begin.
std::uint64_t verifiedCheckpoint(int logFd, const std::string& indexPath) {
    const std::optional<LogIndex> index = LogIndex::load(logFd, indexPath);
    return index ? index->checkpoint() : 0;
}

// With end at or before the checkpoint nothing is walked, and only the log's identity and the
// bytes before the checkpoint are taken again.
std::optional<IndexData> continueIndex(int logFd, IndexData index, std::uint64_t end, int* error) {
    const std::uint64_t from = index.checkpoint;
    std::optional<IndexData> built;
    const std::vector<std::uint64_t> cuts =
        end > from ? cutLogRange(logFd, from, end) : std::vector<std::uint64_t>{from};
    if (cuts.size() > 1) {
        std::vector<IndexBuilder> parts;
        parts.reserve(cuts.size());
        // Copied, not moved: the single walk below needs the index as it came if the parts cannot
        // be joined.
        parts.emplace_back(index);
        for (std::size_t j = 1; j < cuts.size(); ++j)
            parts.push_back(IndexBuilder::part(cuts[j]));
        const std::optional<JoinedParts> joined = walkJoinedVisitors(
            logFd, cuts, end, parts, [](std::uint64_t at) { return IndexBuilder::part(at); });
        if (joined) {
            // In file order, since append() takes in the part that begins where parts[0] ends by
            // then.
            for (std::size_t j = 1; j < joined->kept.size(); ++j)
                parts[0].append(std::move(parts[joined->kept[j]]));
            if (parts[0].valid())
                built = parts[0].finish();
        }
    }
    // Reached with a single cut, and also when joining the parts failed or left parts[0] invalid.
    if (!built) {
        IndexBuilder one(std::move(index));
        const WalkResult walk = end > from ? walkFileRange(logFd, from, end, one) : WalkResult{};
        if (walk.failed()) {
            if (error)
                *error = walk.error;
            return std::nullopt;
        }
        built = one.finish();
    }
    // Taken at the checkpoint the walk reached, which may lie before end. madeFrom() compares
    // these same fields when the index is next read.
    struct stat st {};
    const auto before = bytesBefore(logFd, built->checkpoint);
    if (::fstat(logFd, &st) != 0 || !before) {
        if (error)
            *error = errno != 0 ? errno : EIO;
        return std::nullopt;
    }
    built->device = static_cast<std::uint64_t>(st.st_dev);
    built->inode = static_cast<std::uint64_t>(st.st_ino);
    built->before = *before;
    return built;
}

std::optional<IndexData> buildIndex(int logFd, std::uint64_t end, int* error) {
    return continueIndex(logFd, IndexData{}, end, error);
}

IndexUpdate updateIndex(int logFd, const std::string& indexPath, std::uint64_t synced,
                        bool waitForLock, bool afresh) {
    const auto failed = [](int error) {
        return IndexUpdate{IndexUpdate::Result::failed, error != 0 ? error : EIO};
    };
    for (int attempt = 0;; ++attempt) {
        // The index itself is the lock: created empty where there is none yet,
        // which no reader takes for an index.
        const LogFile lock(::open(indexPath.c_str(),
                                  O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
        // ELOOP is a symbolic link refused by O_NOFOLLOW, EISDIR a directory, ENXIO for example a
        // socket. A FIFO or device that does open is caught by the S_ISREG test below.
        if (!lock.isOpen())
            return errno == ELOOP || errno == EISDIR || errno == ENXIO
                       ? IndexUpdate{IndexUpdate::Result::notRegular, errno}
                       : failed(errno);
        struct stat held {};
        if (::fstat(lock.fd(), &held) != 0)
            return failed(errno);
        if (!S_ISREG(held.st_mode))
            return IndexUpdate{IndexUpdate::Result::notRegular, 0};
        int locked;
        // A signal can interrupt the wait, which is then taken up again. Without waitForLock a
        // lock held elsewhere gives EWOULDBLOCK at once.
        do
            locked = ::flock(lock.fd(), LOCK_EX | (waitForLock ? 0 : LOCK_NB));
        while (locked != 0 && errno == EINTR);
        if (locked != 0)
            return errno == EWOULDBLOCK ? IndexUpdate{IndexUpdate::Result::busy, 0} : failed(errno);
        // Replaced while this waited: the lock is on a file no longer there.
        struct stat now {};
        if (::lstat(indexPath.c_str(), &now) != 0 || now.st_dev != held.st_dev ||
            now.st_ino != held.st_ino) {
            // The next attempt opens the file now at the path. After 100 such retries, or at once
            // without waitForLock, the answer is busy.
            if (waitForLock && attempt < 100)
                continue;
            return IndexUpdate{IndexUpdate::Result::busy, 0};
        }

        // Stays empty when afresh is set or the old index fails a check, and the walk then covers
        // the log from its first byte.
        IndexData base;
        bool current = false;
        if (const auto bytes = afresh ? std::nullopt : readIndexFile(lock.fd()))
            if (auto index = decodeIndex(bytes->data(), bytes->size()))
                if (madeFrom(logFd, *index)) {
                    base = std::move(*index);
                    current = true;
                }
        if (current && base.checkpoint >= synced)
            return IndexUpdate{IndexUpdate::Result::current, 0};
        const std::uint64_t before = current ? base.checkpoint : 0;
        int error = 0;
        const std::optional<IndexData> next = continueIndex(logFd, std::move(base), synced, &error);
        if (!next)
            return failed(error);
        // Nothing complete was added, for example when just 5 bytes of a 9-byte sample lie past
        // the checkpoint, so the stored index still holds.
        if (current && next->checkpoint == before)
            return IndexUpdate{IndexUpdate::Result::current, 0};

        struct stat log {};
        if (::fstat(logFd, &log) != 0)
            return failed(errno);
        const std::vector<std::uint8_t> bytes = encodeIndex(*next);
        const std::string temporary = indexPath + ".tmp";
        // Under the lock no other copy writes it: one left by a crash goes.
        ::unlink(temporary.c_str());
        const int out =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0)
            return failed(errno);
        // The index gets the log's read and write bits: 0640 stays 0640 and 0755 becomes 0644.
        // Unlike the mode given to open(), fchmod() is not narrowed by the umask.
        int writeError = ::fchmod(out, log.st_mode & 0666) != 0
                             ? errno
                             : writeAll(out, bytes.data(), bytes.size());
        // Synced before the rename: otherwise a crash could leave the index's name on a file whose
        // bytes had not reached the disk.
        if (writeError == 0 && ::fsync(out) != 0)
            writeError = errno;
        bool ok = writeError == 0;
        // Closed after a failed write too, but the first error is the one reported.
        if (::close(out) != 0 && ok) {
            ok = false;
            writeError = errno;
        }
        // rename() replaces the path in one step, so a reader opens either the old file or the
        // whole new one. It also takes the locked file off the path, which is why a waiting writer
        // compares inodes above.
        if (ok && ::rename(temporary.c_str(), indexPath.c_str()) != 0) {
            ok = false;
            writeError = errno;
        }
        if (!ok) {
            ::unlink(temporary.c_str());
            return failed(writeError);
        }
        return IndexUpdate{IndexUpdate::Result::written, 0};
    }
}

// Does not wait: while another writer holds the lock this returns false and leaves the index to
// it.
bool refreshIndex(int logFd, const std::string& indexPath, std::uint64_t synced) {
    const IndexUpdate update = updateIndex(logFd, indexPath, synced, false);
    return update.result == IndexUpdate::Result::written ||
           update.result == IndexUpdate::Result::current;
}

} // namespace light
