#include "tool/translation.h"

#include "tool/executable_folder.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <sys/stat.h>

namespace light::tool {

namespace {

std::string vmessage(const char* format, std::va_list args) {
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

void startTranslation() {
    // Only the messages and their characters follow the user's locale: the
    // data keeps the C conventions whatever the user's numbers and dates are.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    std::string folder = HAVAKKO_LOCALEDIR;
    if (const std::string here = executableFolder(); !here.empty()) {
        // From the tool's folder or the plotter's, whichever this is; the
        // plotter lies beside the tool in the build.
        for (const char* relative :
             {HAVAKKO_LOCALEDIR_FROM_BINDIR, HAVAKKO_LOCALEDIR_FROM_PROGRAMDIR,
              HAVAKKO_LOCALEDIR_FROM_BUILD}) {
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
    std::va_list args;
    va_start(args, format);
    std::string text = vmessage(format, args);
    va_end(args);
    return text;
}

void complain(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string text = "havakko-log: " + vmessage(format, args) + "\n";
    va_end(args);
    std::fputs(text.c_str(), stderr);
}

} // namespace light::tool
