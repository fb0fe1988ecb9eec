#include "tool/output.h"

#include "log/file_io.h"

#include <cerrno>
#include <cstring>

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
    if (const int error = light::writeAll(fd_, p, left); error == EPIPE)
        throw OutputClosed{};
    else if (error != 0)
        throw OutputFailed{error};
}

} // namespace light::tool
