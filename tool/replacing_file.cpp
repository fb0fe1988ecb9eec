/*
 * Creates a hidden temporary file beside the target and, on commit, syncs, closes and renames it
 * over the target. The constructor, commit() and the destructor share file-wide state with a
 * signal handler: the temporary's name, a flag that it exists and the signals' former actions.
 * That state has room for one file at a time.
 */
#include "tool/replacing_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace light::tool {

namespace {

// The temporary file's name for the signal handlers, which may only unlink it.
char gTemporary[4096];
volatile std::sig_atomic_t gHaveTemporary = 0;
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gBefore[std::size(kCleanedSignals)];

void removeAndDie(int signal) {
    if (gHaveTemporary)
        ::unlink(gTemporary);
    // The signal is blocked while its handler runs, so the raised one arrives on return and ends
    // the process with the default action.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// While on, those signals remove the temporary file first; off gives them
// back what they did before.
void watchSignals(bool on) {
    for (std::size_t i = 0; i < std::size(kCleanedSignals); ++i) {
        if (on) {
            struct sigaction action {};
            action.sa_handler = removeAndDie;
            sigemptyset(&action.sa_mask);
            ::sigaction(kCleanedSignals[i], &action, &gBefore[i]);
        } else {
            ::sigaction(kCleanedSignals[i], &gBefore[i], nullptr);
        }
    }
}

} // namespace

ReplacingFile::ReplacingFile(std::string path, int mode) : path_(std::move(path)) {
    const std::size_t slash = path_.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    // Same directory, so the rename stays within one file system: out/a.png gives
    // out/.a.png.XXXXXX.
    temporary_ = directory + "." + name + ".XXXXXX";
    if (temporary_.size() >= sizeof gTemporary) {
        error_ = ENAMETOOLONG;
        return;
    }
    std::memcpy(gTemporary, temporary_.c_str(), temporary_.size() + 1);
    fd_ = ::mkostemp(gTemporary, O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    // mkostemp replaced the X's in place; commit() and the destructor need the real name.
    temporary_ = gTemporary;
    gHaveTemporary = 1;
    watchSignals(true);
    // mkostemp makes the file private.
    if (mode == kUsualMode) {
        // umask can only be read by setting it, so it is put back at once; a mask of 022 gives
        // 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = static_cast<int>(0666 & ~mask);
    }
    ::fchmod(fd_, static_cast<mode_t>(mode));
}

ReplacingFile::~ReplacingFile() {
    if (fd_ < 0)
        return;
    ::close(fd_);
    ::unlink(temporary_.c_str());
    forget();
}

int ReplacingFile::commit() {
    int error = 0;
    // Synced before the rename, so the final name never stands for data not yet on disk; the first
    // error is the one returned.
    if (::fsync(fd_) != 0)
        error = errno;
    if (::close(fd_) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary_.c_str(), path_.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporary_.c_str());
    forget();
    return error;
}

void ReplacingFile::forget() {
    fd_ = -1;
    gHaveTemporary = 0;
    watchSignals(false);
}

} // namespace light::tool
