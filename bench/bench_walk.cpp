// The program's own walks of a log, for bench/run-all to time against cat:
//
//   bench-walk search LOG    the search window's "Etsi" with a date window
//                            after every date, which lists nothing
//   bench-walk startup LOG   the recorder's walk at start-up, which finds and
//                            cuts a torn tail
#include "log/recorder.h"
#include "log/search.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3 ||
        (std::strcmp(argv[1], "search") != 0 && std::strcmp(argv[1], "startup") != 0)) {
        std::fprintf(stderr, "usage: bench-walk search|startup LOG\n");
        return 2;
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
