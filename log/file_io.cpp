#include "log/file_io.h"

#include <cerrno>
#include <unistd.h>

namespace light {

namespace {

// The one loop of the reads: call(to, size, done) reads into to, done bytes
// into the buffer, as read and pread return.
template <class Call> BytesRead readAll(void* into, std::size_t size, Call call) {
    BytesRead read;
    auto* const bytes = static_cast<std::uint8_t*>(into);
    while (read.count < size) {
        const ssize_t got = call(bytes + read.count, size - read.count, read.count);
        if (got > 0) {
            read.count += static_cast<std::size_t>(got);
        } else if (got == 0) {
            break; // the end of the file
        } else if (errno != EINTR) {
            read.error = errno;
            break;
        }
    }
    return read;
}

} // namespace

BytesRead readAt(int fd, void* into, std::size_t size, std::uint64_t offset) {
    return readAll(into, size, [&](std::uint8_t* to, std::size_t left, std::size_t done) {
        return ::pread(fd, to, left, static_cast<off_t>(offset + done));
    });
}

BytesRead readOn(int fd, void* into, std::size_t size) {
    return readAll(into, size, [&](std::uint8_t* to, std::size_t left, std::size_t) {
        return ::read(fd, to, left);
    });
}

int writeAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd, p, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        if (put == 0)
            return ENOSPC;
        p += put;
        size -= static_cast<std::size_t>(put);
    }
    return 0;
}

} // namespace light
