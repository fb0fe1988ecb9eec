// first-record LOG -- COMMAND [ARG...]: how long a start takes until its
// first record reaches the log. Runs COMMAND (the program) in LOG's folder and
// prints "first_record_ms=N", the time from just before the start until LOG
// first grew, then ends the program (SIGTERM, then SIGKILL) and exits 0; 1
// when the log did not grow within 600 s or the command could not start.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

long long sizeOf(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: first-record LOG -- COMMAND [ARG...]\n");
        return 2;
    }
    const char* log = argv[1];
    std::string folder = log;
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : folder.substr(0, slash + 1);
    const long long before = sizeOf(log);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("first-record: fork");
        return 1;
    }
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0)
            _exit(127);
        ::execvp(argv[3], argv + 3);
        _exit(127);
    }
    bool grew = false;
    int status = 0;
    while (Clock::now() - start < std::chrono::seconds(600)) {
        if (sizeOf(log) > before) {
            grew = true;
            break;
        }
        if (::waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "first-record: the program ended before it wrote\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ::kill(child, SIGTERM);
    for (int i = 0; i < 100 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    if (!grew) {
        std::fprintf(stderr, "first-record: the log did not grow within 600 s\n");
        return 1;
    }
    std::printf("first_record_ms=%.1f\n", ms);
    return 0;
}
