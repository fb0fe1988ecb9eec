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
#include "log/recorder.h"
#include "log/search.h"
#include "log/walker.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "search") != 0 && std::strcmp(argv[1], "startup") != 0 &&
                      std::strcmp(argv[1], "whole") != 0)) {
        std::fprintf(stderr, "usage: bench-walk search|startup|whole LOG\n");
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
        return fd >= 0 && !walk.readError ? 0 : 1;
    }
    if (std::strcmp(argv[1], "search") == 0) {
        light::SearchWindow window = light::defaultWindow({9999, 31, 12});
        window.fromYear = 9999;
        const light::SearchResult result = light::searchLog(argv[2], window);
        std::printf("hits=%zu\n", result.hits.size());
        return result.opened && !result.readError ? 0 : 1;
    }
    // As the recorder opens the log.
    const int fd = ::open(argv[2], O_RDWR | O_APPEND | O_CLOEXEC);
    const long long length = fd >= 0 ? light::cutTornTail(fd) : -1;
    if (fd >= 0)
        ::close(fd);
    std::printf("length=%lld\n", length);
    return length >= 0 ? 0 : 1;
}
