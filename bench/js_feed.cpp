// js-feed [--jumps|--steady] RATE FILE...: stands in for joysticks. Writes
// js_event records for axes 0 and 1 to each FILE (a FIFO at /dev/input/jsN) at
// RATE events a second per file, with slowly wandering values, until it is
// killed. With --jumps each event is anywhere in the axis' range, so that
// every tick reads a change past the dead band on every channel; with
// --steady every event holds the same value, so that nothing changes.
//
// Each FIFO is opened for reading and writing, which never waits for the
// program and keeps a writer on it, so the program never sees an unplug;
// events the program does not take while its pipe is full are dropped.
#include <linux/joystick.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <time.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    const bool jumps = argc > 1 && std::string_view(argv[1]) == "--jumps";
    const bool steady = argc > 1 && std::string_view(argv[1]) == "--steady";
    if (jumps || steady) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: js-feed [--jumps|--steady] RATE FILE...\n");
        return 2;
    }
    const double rate = std::atof(argv[1]);
    if (rate <= 0) {
        std::fprintf(stderr, "js-feed: bad rate: %s\n", argv[1]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<int> fds;
    for (int i = 2; i < argc; ++i) {
        const int fd = ::open(argv[i], O_RDWR | O_NONBLOCK);
        if (fd < 0) {
            std::perror(argv[i]);
            return 1;
        }
        fds.push_back(fd);
    }
    std::mt19937 jump(12345);
    const long periodNs = static_cast<long>(1e9 / rate);
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    for (unsigned long n = 0;; ++n) {
        for (std::size_t j = 0; j < fds.size(); ++j) {
            js_event event{};
            event.time = static_cast<__u32>(n * 1000 / static_cast<unsigned long>(rate));
            event.type = JS_EVENT_AXIS;
            event.number = static_cast<__u8>(n % 2);
            // Each axis wanders over its whole range, a little apart from the others.
            const double phase = 0.01 * static_cast<double>(n) + 0.7 * static_cast<double>(j) +
                                 1.3 * static_cast<double>(event.number);
            event.value = static_cast<__s16>(32767.0 * std::sin(phase));
            if (steady)
                event.value = 12000;
            if (jumps)
                event.value = static_cast<__s16>(static_cast<int>(jump() % 65535) - 32767);
            // A pipe takes writes of this size whole or not at all.
            if (::write(fds[j], &event, sizeof event) < 0 && errno != EAGAIN) {
                std::perror("js-feed: write");
                return 1;
            }
        }
        next.tv_nsec += periodNs;
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}
