// A file written under a temporary name in its own directory and renamed to
// its name only when whole: a reader never sees it half written, and a write
// that fails, or a run stopped by SIGINT, SIGTERM or SIGHUP, leaves nothing
// behind and the old file, if any, as it was. plot --output and metrics
// --output write through it.
#pragma once

#include <string>
#include <sys/types.h>

namespace light::tool {

class ReplacingFile {
public:
    // The mode a new file gets from the umask, as a picture does.
    static constexpr int kUsualMode = -1;

    // Creates the temporary file with mode (or the usual one); error()
    // tells when that failed. One at a time in a process.
    explicit ReplacingFile(std::string path, int mode = kUsualMode);
    ~ReplacingFile(); // removes the temporary file unless committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    int fd() const { return fd_; }
    int error() const { return error_; } // errno of the failed creation, or 0

    // Flushes the file to the disk and gives it its name. Returns 0, or the
    // errno of what failed. Call it once, when error() is 0.
    int commit();

private:
    void forget(); // the temporary file is gone or has its name

    std::string path_, temporary_;
    int fd_ = -1;
    int error_ = 0;
};

} // namespace light::tool
