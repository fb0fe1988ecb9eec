// Buffered standard output for millions of lines.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace light::tool {

// Thrown when the reader of the output has gone (a closed pipe, as with
// "| head"): the tool stops quietly.
struct OutputClosed {};
// Thrown when the output cannot be written; holds errno.
struct OutputFailed {
    int error;
};

// Collects text in a large buffer and writes it in big blocks to fd.
class Output {
public:
    explicit Output(int fd);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Room for at least n more bytes; commit what was written there.
    char* reserve(std::size_t n) {
        if (kSize - used_ < n)
            flush();
        return buffer_.get() + used_;
    }
    void commit(std::size_t n) { used_ += n; }
    // Text of half the buffer or more goes out at once, without a copy.
    void put(std::string_view text);
    void flush();

private:
    void writeAll(const char* p, std::size_t n);

    static constexpr std::size_t kSize = std::size_t(1) << 20;
    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

} // namespace light::tool
