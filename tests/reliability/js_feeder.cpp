// js_feeder FIFO COMMAND...: stands in for a joystick by writing js_event
// records to a FIFO that the program reads as /dev/input/jsN.
//
// Commands, run in order:
//   open              open the FIFO for reading and writing: never waits for the
//                     program, and keeps the pipe alive across its restarts
//   close             close it: the program reads the end of the device
//   init X Y          axis 0 = X and axis 1 = Y, flagged as the state at open
//   axes X Y          axis 0 = X and axis 1 = Y (raw values, -32767..32767)
//   half X            the first 5 bytes of an axis-0 event of X
//   rest              the other 3 bytes of it
//   flood N           N events of random values on axes 0 and 1, as fast as
//                     the pipe takes them
//   random MS LO HI   forever: both axes a random value in LO..HI every MS ms
//   wait MS           sleep
//   await FILE        wait until FILE exists (the test says when to go on)
//   mark FILE         create FILE (tells the test how far the feeder got)
//   hold              sleep until killed
// Writes block while the pipe is full. Exits 2 on a bad command, 1 when the
// FIFO cannot be opened or written.
#include <linux/joystick.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

const char* fifoPath = nullptr;
int fd = -1;
std::mt19937 rng(12345);
js_event pending{};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "js_feeder %s: %s: %s\n", fifoPath, what, std::strerror(errno));
    std::exit(1);
}

[[noreturn]] void usage(const std::string& word) {
    std::fprintf(stderr, "js_feeder: bad command near '%s'\n", word.c_str());
    std::exit(2);
}

void sleepMs(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

std::uint32_t nowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

void writeBytes(const void* bytes, std::size_t size) {
    if (fd < 0) {
        errno = EBADF;
        fail("write while closed");
    }
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("write");
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

js_event axisEvent(int axis, int value, bool init = false) {
    js_event e{};
    e.time = nowMs();
    e.value = static_cast<__s16>(value);
    e.type = JS_EVENT_AXIS | (init ? JS_EVENT_INIT : 0);
    e.number = static_cast<__u8>(axis);
    return e;
}

void writeAxes(int x, int y, bool init) {
    // One write: the program sees both axes change in the same tick.
    const js_event events[2] = {axisEvent(0, x, init), axisEvent(1, y, init)};
    writeBytes(events, sizeof events);
}

int number(const std::vector<std::string>& words, std::size_t& i) {
    if (i + 1 >= words.size())
        usage(words[i]);
    char* end = nullptr;
    const long value = std::strtol(words[++i].c_str(), &end, 10);
    if (*end != '\0')
        usage(words[i]);
    return static_cast<int>(value);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: js_feeder FIFO COMMAND...\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    fifoPath = argv[1];
    rng.seed(static_cast<unsigned>(::getpid()));
    const std::vector<std::string> words(argv + 2, argv + argc);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "open") {
            fd = ::open(fifoPath, O_RDWR | O_CLOEXEC);
            if (fd < 0)
                fail("open");
        } else if (w == "close") {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        } else if (w == "init" || w == "axes") {
            const int x = number(words, i);
            const int y = number(words, i);
            writeAxes(x, y, w == "init");
        } else if (w == "half") {
            pending = axisEvent(0, number(words, i));
            writeBytes(&pending, 5);
        } else if (w == "rest") {
            writeBytes(reinterpret_cast<const char*>(&pending) + 5, sizeof pending - 5);
        } else if (w == "flood") {
            const int n = number(words, i);
            std::uniform_int_distribution<int> value(-32767, 32767);
            std::vector<js_event> events;
            for (int k = 0; k < n; ++k)
                events.push_back(axisEvent(k % 2, value(rng)));
            writeBytes(events.data(), events.size() * sizeof(js_event));
        } else if (w == "random") {
            const int ms = number(words, i);
            const int lo = number(words, i);
            const int hi = number(words, i);
            std::uniform_int_distribution<int> value(lo, hi);
            for (;;) {
                writeAxes(value(rng), value(rng), false);
                sleepMs(ms);
            }
        } else if (w == "wait") {
            sleepMs(number(words, i));
        } else if (w == "await") {
            if (i + 1 >= words.size())
                usage(w);
            const std::string file = words[++i];
            struct stat st;
            while (::stat(file.c_str(), &st) != 0)
                sleepMs(20);
        } else if (w == "mark") {
            if (i + 1 >= words.size())
                usage(w);
            const int m = ::open(words[++i].c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (m < 0)
                fail("mark");
            ::close(m);
        } else if (w == "hold") {
            for (;;)
                ::pause();
        } else {
            usage(w);
        }
    }
    return 0;
}
