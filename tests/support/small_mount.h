// Runs a check in a child process of its own, in a mount namespace of its
// own, with a small tmpfs mounted on a temporary directory: a full disk or a
// read-only directory without touching the machine's. Needs root; the caller
// skips with a message where it cannot be had.
#pragma once

#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace support {

// Why a small mount cannot be had here, or empty.
inline std::string smallMountMissing() {
    if (::geteuid() != 0)
        return "needs root for a mount namespace";
    return {};
}

// Runs check(dir) in a child with a tmpfs of kib KiB on dir (read-only after
// prepare(dir) when readOnly); returns the child's exit status, or -1 when
// the namespace or the mount failed (the child exits 125 then).
inline int inSmallMount(const std::string& dir, int kib, bool readOnly,
                        const std::function<void(const std::string&)>& prepare,
                        const std::function<int(const std::string&)>& check) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(125);
        const std::string options = "size=" + std::to_string(kib) + "k";
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
            ::_exit(125);
        prepare(dir);
        if (readOnly &&
            ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            ::_exit(125);
        ::_exit(check(dir));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) == 125)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace support
