/*
 * Resolves the /proc/self/exe link and keeps the path through its last slash.
 */
#include "tool/executable_folder.h"

#include <unistd.h>

namespace light::tool {

std::string executableFolder() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    // readlink truncates silently, so a full buffer counts as failure.
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof path)
        return {};
    const std::string exe(path, static_cast<std::size_t>(length));
    return exe.substr(0, exe.rfind('/') + 1);
}

} // namespace light::tool
