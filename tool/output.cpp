#include "tool/output.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace light::tool {

Output::Output(int fd) : fd_(fd), buffer_(new char[kSize]) {}

// Whatever is left is written by the last explicit flush; a destructor that
// runs while an error unwinds must not throw again.
Output::~Output() = default;

void Output::put(std::string_view text) {
    if (text.size() >= kSize / 2) {
        // Large enough to go out as it is, without a copy.
        flush();
        writeAll(text.data(), text.size());
        return;
    }
    while (!text.empty()) {
        char* p = reserve(1);
        const std::size_t n = std::min(text.size(), kSize - used_);
        std::memcpy(p, text.data(), n);
        commit(n);
        text.remove_prefix(n);
    }
}

void Output::flush() {
    const std::size_t used = used_;
    used_ = 0;
    writeAll(buffer_.get(), used);
}

void Output::writeAll(const char* p, std::size_t left) {
    while (left > 0) {
        const ssize_t wrote = ::write(fd_, p, left);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EPIPE)
                throw OutputClosed{};
            throw OutputFailed{errno};
        }
        p += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
}

} // namespace light::tool
