// The program's own walks of a log, for bench/run-all to time against cat:
//
//   bench-walk search LOG    the search window's "Etsi" with a date window
//                            after every date, which lists nothing
//   bench-walk startup LOG   the recorder's walk at start-up, which finds and
//                            cuts a torn tail
//   bench-walk whole LOG     one walk of every record in one piece, on one
//                            thread (and its reader's): the reference that the
//                            other figures count in, however the walks above
//                            are cut into parts
//   bench-walk window LOG FROM TO [START END]
//                            "Etsi" for that window (dates D.M.YYYY, times
//                            H:M:S), by the log's index where it has one
//   bench-walk bytes LOG FROM TO [START END]
//                            the bytes of the window, by a walk without the
//                            index: the records of its dates, or with a time
//                            of day the samples inside it
#include "log/recorder.h"
#include "log/search.h"
#include "log/walker.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool parseWindow(int argc, char** argv, light::SearchWindow& w) {
    int d1, m1, y1, d2, m2, y2;
    if (std::sscanf(argv[3], "%d.%d.%d", &d1, &m1, &y1) != 3 ||
        std::sscanf(argv[4], "%d.%d.%d", &d2, &m2, &y2) != 3)
        return false;
    w.fromDay = d1, w.fromMonth = m1, w.fromYear = y1;
    w.toDay = d2, w.toMonth = m2, w.toYear = y2;
    if (argc == 7)
        return std::sscanf(argv[5], "%d:%d:%d", &w.startHour, &w.startMin, &w.startSec) == 3 &&
               std::sscanf(argv[6], "%d:%d:%d", &w.endHour, &w.endMin, &w.endSec) == 3;
    return argc == 5;
}

// The bytes of a window's records.
struct WindowBytes {
    light::WindowFilter filter;
    bool wholeDays;
    bool inside = false;
    std::uint64_t bytes = 0;

    void day(const light::DateStamp& date) {
        inside = filter.dateInside(date);
        if (inside && wholeDays)
            bytes += light::kDayHeaderSize;
    }
    void sample(const light::Sample& s) {
        if (inside && (wholeDays || filter.timeInside(s.time)))
            bytes += light::kSampleSize;
    }
};

} // namespace

int main(int argc, char** argv) {
    const bool windowed =
        argc >= 5 && (std::strcmp(argv[1], "window") == 0 || std::strcmp(argv[1], "bytes") == 0);
    if (windowed) {
        light::SearchWindow w;
        if (!parseWindow(argc, argv, w)) {
            std::fprintf(stderr,
                         "usage: bench-walk window|bytes LOG D.M.YYYY D.M.YYYY [H:M:S H:M:S]\n");
            return 2;
        }
        if (argv[1][0] == 'w') {
            const light::SearchResult result = light::searchLog(argv[2], w);
            std::printf("lines=%llu\n", static_cast<unsigned long long>(result.hits.size()));
            return !result.failed() ? 0 : 1;
        }
        WindowBytes count{light::WindowFilter(w), argc == 5};
        const int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
        const light::WalkResult walk = fd >= 0 ? light::walkFile(fd, count) : light::WalkResult{};
        std::printf("bytes=%llu\n", static_cast<unsigned long long>(count.bytes));
        return fd >= 0 && !walk.failed() ? 0 : 1;
    }
    if (argc != 3 || (std::strcmp(argv[1], "search") != 0 && std::strcmp(argv[1], "startup") != 0 &&
                      std::strcmp(argv[1], "whole") != 0)) {
        std::fprintf(stderr,
                     "usage: bench-walk search|startup|whole LOG\n"
                     "       bench-walk window|bytes LOG D.M.YYYY D.M.YYYY [H:M:S H:M:S]\n");
        return 2;
    }
    if (std::strcmp(argv[1], "whole") == 0) {
        struct Count {
            std::uint64_t records = 0;
            void day(const light::DateStamp&) { ++records; }
            void sample(const light::Sample&) { ++records; }
            void samples(const light::SampleRun& run) { records += run.size(); }
        } count;
        const int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
        const light::WalkResult walk = fd >= 0 ? light::walkFile(fd, count) : light::WalkResult{};
        std::printf("records=%llu\n", static_cast<unsigned long long>(count.records));
        return fd >= 0 && !walk.failed() ? 0 : 1;
    }
    if (std::strcmp(argv[1], "search") == 0) {
        light::SearchWindow window = light::defaultWindow({9999, 31, 12});
        window.fromYear = 9999;
        const light::SearchResult result = light::searchLog(argv[2], window);
        std::printf("hits=%zu\n", result.hits.size());
        return !result.failed() ? 0 : 1;
    }
    // As the recorder opens the log.
    const int fd = ::open(argv[2], O_RDWR | O_APPEND | O_CLOEXEC);
    const light::WalkResult cut = light::cutTornTail(fd);
    const long long length =
        fd >= 0 && !cut.failed() ? static_cast<long long>(cut.completeBytes) : -1;
    if (fd >= 0)
        ::close(fd);
    std::printf("length=%lld\n", length);
    return length >= 0 ? 0 : 1;
}
