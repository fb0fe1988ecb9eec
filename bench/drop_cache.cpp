// drop-cache FILE...: drops the page cache of the given files, so that the
// next read comes from the disk. Dirty pages are written back first, since
// the kernel keeps those in the cache.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: drop-cache FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const int fd = ::open(argv[i], O_RDONLY);
        if (fd < 0 || ::fdatasync(fd) != 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
            std::perror(argv[i]);
            status = 1;
        }
        if (fd >= 0)
            ::close(fd);
    }
    return status;
}
