/*
 * Points gettext at a catalogue folder chosen at run time and builds the lines the program prints
 * on standard error. startMessages() has to come before the first translated text, since a lookup
 * made earlier finds neither locale nor text domain set. message() and complain() keep no state.
 */
#include "platform/messages.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace light {

namespace {

// The folder of the running executable, with its final slash; empty when
// unknown.
std::string executableFolder() {
    char path[4096];
    // readlink() adds no terminating null, and a result that fills the buffer may have been cut
    // short, so that counts as unknown too.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof path)
        return {};
    const std::string exe(path, static_cast<std::size_t>(length));
    // Without a slash rfind() gives npos, and npos + 1 wraps to 0, which leaves an empty folder.
    return exe.substr(0, exe.rfind('/') + 1);
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

void startMessages() {
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    std::string folder = HAVAKKO_LOCALEDIR;
    if (const std::string here = executableFolder(); !here.empty()) {
        for (const char* relative :
             {HAVAKKO_LOCALEDIR_FROM_PROGRAMDIR, HAVAKKO_LOCALEDIR_FROM_BUILD}) {
            if (isFolder(here + relative)) {
                folder = here + relative;
                break;
            }
        }
    }
    ::bindtextdomain(HAVAKKO_TEXT_DOMAIN, folder.c_str());
    ::textdomain(HAVAKKO_TEXT_DOMAIN);
}

std::string message(const char* format, ...) {
    std::va_list args, again;
    va_start(args, format);
    // The first vsnprintf() uses args up, so the second needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    // A format error gives a negative length and so an empty text; the size + 1 below covers the
    // terminator the string already has room for.
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    va_end(args);
    return text;
}

void complain(const std::string& text) {
    const std::string line = "havakko: " + text + "\n";
    std::fputs(line.c_str(), stderr);
}

} // namespace light
