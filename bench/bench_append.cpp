// bench-append FILE SECONDS sync|nosync: the bare append the recorder's wear is
// measured against. For SECONDS, appends the program's full rate to FILE (four
// 9-byte samples every 250 ms, one write() each, as both joysticks changing
// on every tick make the recorder write) and, with sync, an fdatasync once a
// second.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[3], "sync") != 0 && std::strcmp(argv[3], "nosync") != 0)) {
        std::fprintf(stderr, "usage: bench-append FILE SECONDS sync|nosync\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    const long ticks = std::atol(argv[2]) * 4;
    const bool sync = std::strcmp(argv[3], "sync") == 0;
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    for (long tick = 0; tick < ticks; ++tick) {
        for (unsigned char channel = 0; channel < 4; ++channel) {
            const unsigned char record[9] = {channel, 0, 12, 0, 0, 0, 0, 0x10, 0x20};
            if (::write(fd, record, sizeof record) != sizeof record) {
                std::perror("bench-append: write");
                return 1;
            }
        }
        if (sync && tick % 4 == 3)
            ::fdatasync(fd);
        next.tv_nsec += 250000000L;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    ::close(fd);
    return 0;
}
