// A descriptor of the log opened for reading, closed when it goes.
#pragma once

#include <unistd.h>
#include <utility>

namespace light {

class LogFile {
public:
    LogFile() = default;
    explicit LogFile(int fd) : fd_(fd) {}
    LogFile(LogFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    LogFile& operator=(LogFile&& other) noexcept {
        LogFile(std::move(other)).swap(*this);
        return *this;
    }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }

    void swap(LogFile& other) noexcept { std::swap(fd_, other.fd_); }
    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace light
