// powercut_fs BACKING MOUNTPOINT [--slow-fsync MS] [--journal FILE] [--keep DIR]
//            [--seed N] [FUSE OPTIONS...]
//
// A FUSE file system that passes every file through to the directory BACKING
// but behaves like a disk that loses power: per file, it holds what was written
// since that file's last fsync or fdatasync (by any descriptor), and on
// command drops it, each file on its own, keeping a random prefix of it cut at
// a page boundary (a torn write). Runs in the foreground; fusermount3 -u ends it.
// Every read and write reaches it (no page cache, no cached attributes), so
// that what a program sees after a cut is what is left, and what it read is
// counted exactly.
//
// The model of a cut:
// - Data. Every page (4096 bytes, or as "page" says) a write or a truncate touched since the
//   file's last sync is unsynced. At a cut each file draws a page boundary c
//   between its first unsynced page and its end: the pages before c keep
//   what was written, the pages from c on are what they were at the last sync,
//   and the file is as long as it was written where c lies past that end,
//   else as long as c or as it was at the last sync, whichever is longer. So an
//   append loses a random tail, and a truncate since the sync may be lost too.
// - Names. A create, a rename, an unlink, a mkdir and a link last at once, as
//   on a file system that journals its metadata in order with the data it
//   names: a file renamed before its data were synced keeps its new name and
//   loses its data as above. (This layer does not model a lost rename; the
//   index is written by temporary file, fsync and rename, which this model
//   keeps whole.)
// - After a cut every operation but the control file's fails with EIO, like a
//   disk without power, until the power comes back ("on"). The file system
//   stays mounted meanwhile, so that it keeps its device number, as a disk
//   does across a power cut: a new mount would get another one.
//
// The control file MOUNTPOINT/.powercut, written a command at a time:
//   cut        cuts now (see above); returns when done
//   on         the power is back: operations work again
//   slow MS    every fsync and fdatasync from now on takes MS milliseconds
//   page N     torn writes are cut at multiples of N bytes (4096 unless
//              told; only while nothing is held, as after "on")
//   mark TEXT  journals "M TEXT" and starts the counts of bytes read afresh
// and read: "syncing N" (syncs under way), "syncs N", "cut 0|1", and
// "read PATH BYTES" for each file read since the last mark.
// --slow-fsync MS: as "slow MS" from the start.
// --journal FILE appends a line per event, times in microseconds of
//   CLOCK_MONOTONIC: "W TIME PATH OFFSET SIZE" for a write, "S START END PATH"
//   for a sync that lasted, "C TIME" for a cut, and the marks.
// --keep DIR: at a cut, each file with unsynced data is first copied, as it
//   was written, to DIR/PATH (slashes as '%').
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kControl = "/.powercut";

struct Held {
    std::string path;                      // the name it was last seen under
    off_t durableSize = 0;                 // its size at the last sync
    std::map<off_t, std::string> oldPages; // page -> its bytes at the last sync
};

struct Layer {
    int backing = -1;
    std::atomic<long> slowMs = 0;
    FILE* journal = nullptr;
    std::string keepDir;
    std::mt19937_64 rng{1};
    off_t page = 4096; // the grain of a torn write

    std::mutex m;
    bool dead = false;
    std::map<ino_t, Held> held;
    std::map<std::string, unsigned long long> readBytes;
    unsigned long syncing = 0, syncs = 0;
};

Layer layer;

long long nowUs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

// The path below the backing directory.
std::string rel(const char* path) {
    while (*path == '/')
        ++path;
    return *path ? path : ".";
}

int fail() {
    return -errno;
}

off_t sizeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : 0;
}

// Under the lock: the pages [from, to) of the file open on fd are about to
// change; remember what they held at the last sync.
void holdPages(int fd, const char* path, off_t from, off_t to) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return;
    auto [it, fresh] = layer.held.try_emplace(st.st_ino);
    Held& h = it->second;
    if (fresh)
        h.durableSize = st.st_size;
    h.path = path;
    for (off_t page = from / layer.page; page * layer.page < std::max(to, from + 1); ++page) {
        if (h.oldPages.count(page))
            continue;
        const off_t start = page * layer.page;
        const off_t length = std::clamp<off_t>(h.durableSize - start, 0, layer.page);
        std::string bytes(static_cast<std::size_t>(length), '\0');
        if (length > 0 && ::pread(fd, bytes.data(), bytes.size(), start) != length)
            bytes.clear();
        h.oldPages.emplace(page, std::move(bytes));
    }
}

void journal(const char* format, ...) __attribute__((format(printf, 1, 2)));
void journal(const char* format, ...) {
    if (!layer.journal)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(layer.journal, format, args);
    va_end(args);
    std::fflush(layer.journal);
}

void keepCopy(int fd, const std::string& path) {
    std::string name = path;
    std::replace(name.begin(), name.end(), '/', '%');
    const int out =
        ::open((layer.keepDir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0)
        return;
    char buffer[65536];
    off_t at = 0;
    for (ssize_t got; (got = ::pread(fd, buffer, sizeof buffer, at)) > 0; at += got)
        if (::write(out, buffer, static_cast<std::size_t>(got)) != got)
            break;
    ::close(out);
}

// Under the lock: the power goes.
void cut() {
    journal("C %lld\n", nowUs());
    for (auto& [inode, h] : layer.held) {
        const int fd = ::openat(layer.backing, rel(h.path.c_str()).c_str(), O_RDWR | O_NOFOLLOW);
        if (fd < 0)
            continue; // gone, or renamed over: its data went with its name
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_ino != inode) {
            ::close(fd);
            continue;
        }
        if (!layer.keepDir.empty())
            keepCopy(fd, h.path);
        const off_t written = st.st_size;
        const off_t first = h.oldPages.empty() ? written / layer.page : h.oldPages.begin()->first;
        const off_t last = (std::max(written, h.durableSize) + layer.page - 1) / layer.page;
        const off_t keep =
            std::uniform_int_distribution<off_t>(first, last)(layer.rng) * layer.page;
        if (keep < written) {
            for (auto page = h.oldPages.lower_bound(keep / layer.page); page != h.oldPages.end();
                 ++page)
                if (!page->second.empty() && ::pwrite(fd, page->second.data(), page->second.size(),
                                                      page->first * layer.page) < 0)
                    std::perror("powercut_fs: restore");
            if (::ftruncate(fd, std::max(keep, h.durableSize)) != 0)
                std::perror("powercut_fs: truncate");
        }
        ::close(fd);
    }
    layer.held.clear();
    layer.dead = true;
}

#define ALIVE_OR_EIO                                                                               \
    do {                                                                                           \
        const std::lock_guard lock(layer.m);                                                       \
        if (layer.dead)                                                                            \
            return -EIO;                                                                           \
    } while (0)

std::string controlText() {
    const std::lock_guard lock(layer.m);
    std::string text = "syncing " + std::to_string(layer.syncing) + "\nsyncs " +
                       std::to_string(layer.syncs) + "\ncut " + (layer.dead ? "1" : "0") + "\n";
    for (const auto& [path, bytes] : layer.readBytes)
        text += "read " + path + " " + std::to_string(bytes) + "\n";
    return text;
}

int opGetattr(const char* path, struct stat* st, fuse_file_info* fi) {
    if (std::strcmp(path, kControl) == 0) {
        *st = {};
        st->st_mode = S_IFREG | 0600;
        st->st_nlink = 1;
        return 0;
    }
    ALIVE_OR_EIO;
    const int rc = fi ? ::fstat(static_cast<int>(fi->fh), st)
                      : ::fstatat(layer.backing, rel(path).c_str(), st, AT_SYMLINK_NOFOLLOW);
    return rc == 0 ? 0 : fail();
}

int opReadlink(const char* path, char* buffer, size_t size) {
    ALIVE_OR_EIO;
    const ssize_t n = ::readlinkat(layer.backing, rel(path).c_str(), buffer, size - 1);
    if (n < 0)
        return fail();
    buffer[n] = '\0';
    return 0;
}

int opMknod(const char* path, mode_t mode, dev_t dev) {
    ALIVE_OR_EIO;
    return ::mknodat(layer.backing, rel(path).c_str(), mode, dev) == 0 ? 0 : fail();
}

int opMkdir(const char* path, mode_t mode) {
    ALIVE_OR_EIO;
    return ::mkdirat(layer.backing, rel(path).c_str(), mode) == 0 ? 0 : fail();
}

int opUnlink(const char* path) {
    const std::lock_guard lock(layer.m);
    if (layer.dead)
        return -EIO;
    struct stat st {};
    const bool known = ::fstatat(layer.backing, rel(path).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (::unlinkat(layer.backing, rel(path).c_str(), 0) != 0)
        return fail();
    if (known && st.st_nlink <= 1)
        layer.held.erase(st.st_ino);
    return 0;
}

int opRmdir(const char* path) {
    ALIVE_OR_EIO;
    return ::unlinkat(layer.backing, rel(path).c_str(), AT_REMOVEDIR) == 0 ? 0 : fail();
}

int opSymlink(const char* target, const char* path) {
    ALIVE_OR_EIO;
    return ::symlinkat(target, layer.backing, rel(path).c_str()) == 0 ? 0 : fail();
}

int opRename(const char* from, const char* to, unsigned int flags) {
    const std::lock_guard lock(layer.m);
    if (layer.dead)
        return -EIO;
    struct stat replaced {
    }, moved{};
    const bool replacing =
        ::fstatat(layer.backing, rel(to).c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0;
    const bool known =
        ::fstatat(layer.backing, rel(from).c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0;
    if (::renameat2(layer.backing, rel(from).c_str(), layer.backing, rel(to).c_str(), flags) != 0)
        return fail();
    if (replacing && !(flags & RENAME_EXCHANGE) && replaced.st_nlink <= 1 &&
        (!known || replaced.st_ino != moved.st_ino))
        layer.held.erase(replaced.st_ino);
    if (known) {
        if (auto it = layer.held.find(moved.st_ino); it != layer.held.end())
            it->second.path = to;
    }
    return 0;
}

int opChmod(const char* path, mode_t mode, fuse_file_info*) {
    ALIVE_OR_EIO;
    return ::fchmodat(layer.backing, rel(path).c_str(), mode, 0) == 0 ? 0 : fail();
}

int opChown(const char* path, uid_t uid, gid_t gid, fuse_file_info*) {
    ALIVE_OR_EIO;
    return ::fchownat(layer.backing, rel(path).c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) == 0
               ? 0
               : fail();
}

int truncateOpen(int fd, const char* path, off_t size) {
    const std::lock_guard lock(layer.m);
    if (layer.dead)
        return -EIO;
    const off_t now = sizeOf(fd);
    if (size != now)
        holdPages(fd, path, std::min(size, now), std::max(size, now));
    return ::ftruncate(fd, size) == 0 ? 0 : fail();
}

int opTruncate(const char* path, off_t size, fuse_file_info* fi) {
    if (std::strcmp(path, kControl) == 0)
        return 0;
    if (fi)
        return truncateOpen(static_cast<int>(fi->fh), path, size);
    const int fd = ::openat(layer.backing, rel(path).c_str(), O_RDWR | O_NOFOLLOW);
    if (fd < 0)
        return fail();
    const int rc = truncateOpen(fd, path, size);
    ::close(fd);
    return rc;
}

int openBacking(const char* path, int flags, mode_t mode, fuse_file_info* fi) {
    ALIVE_OR_EIO;
    // Appends arrive with the offset of the end; O_TRUNC goes through truncate.
    const int fd = ::openat(layer.backing, rel(path).c_str(), flags & ~(O_APPEND | O_TRUNC), mode);
    if (fd < 0)
        return fail();
    if (flags & O_TRUNC) {
        const int rc = truncateOpen(fd, path, 0);
        if (rc != 0) {
            ::close(fd);
            return rc;
        }
    }
    fi->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int opOpen(const char* path, fuse_file_info* fi) {
    if (std::strcmp(path, kControl) == 0) {
        fi->direct_io = 1;
        fi->fh = ~std::uint64_t(0);
        return 0;
    }
    return openBacking(path, fi->flags, 0, fi);
}

int opCreate(const char* path, mode_t mode, fuse_file_info* fi) {
    return openBacking(path, fi->flags | O_CREAT, mode, fi);
}

int opRead(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    if (fi->fh == ~std::uint64_t(0)) {
        const std::string text = controlText();
        if (offset >= static_cast<off_t>(text.size()))
            return 0;
        const size_t n = std::min(size, text.size() - static_cast<size_t>(offset));
        std::memcpy(buffer, text.data() + offset, n);
        return static_cast<int>(n);
    }
    ALIVE_OR_EIO;
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
    if (n < 0)
        return fail();
    const std::lock_guard lock(layer.m);
    layer.readBytes[path] += static_cast<unsigned long long>(n);
    return static_cast<int>(n);
}

int control(std::string command) {
    while (!command.empty() && (command.back() == '\n' || command.back() == ' '))
        command.pop_back();
    const std::lock_guard lock(layer.m);
    if (command == "cut") {
        if (!layer.dead)
            cut();
    } else if (command == "on") {
        layer.dead = false;
    } else if (command.rfind("slow ", 0) == 0) {
        layer.slowMs = std::atol(command.c_str() + 5);
    } else if (command.rfind("page ", 0) == 0) {
        const long page = std::atol(command.c_str() + 5);
        if (page < 1 || !layer.held.empty())
            return -EINVAL;
        layer.page = page;
    } else if (command.rfind("mark ", 0) == 0) {
        journal("M %s\n", command.c_str() + 5);
        layer.readBytes.clear();
    } else {
        return -EINVAL;
    }
    return 0;
}

int opWrite(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    if (fi->fh == ~std::uint64_t(0)) {
        const int rc = control(std::string(buffer, size));
        return rc != 0 ? rc : static_cast<int>(size);
    }
    const std::lock_guard lock(layer.m);
    if (layer.dead)
        return -EIO;
    const int fd = static_cast<int>(fi->fh);
    holdPages(fd, path, offset, offset + static_cast<off_t>(size));
    const ssize_t n = ::pwrite(fd, buffer, size, offset);
    if (n < 0)
        return fail();
    journal("W %lld %s %lld %zd\n", nowUs(), path, static_cast<long long>(offset), n);
    return static_cast<int>(n);
}

int opStatfs(const char*, struct statvfs* st) {
    ALIVE_OR_EIO;
    return ::fstatvfs(layer.backing, st) == 0 ? 0 : fail();
}

int opRelease(const char*, fuse_file_info* fi) {
    if (fi->fh != ~std::uint64_t(0))
        ::close(static_cast<int>(fi->fh));
    return 0;
}

int opFsync(const char* path, int, fuse_file_info* fi) {
    if (fi->fh == ~std::uint64_t(0))
        return 0;
    const long long start = nowUs();
    {
        const std::lock_guard lock(layer.m);
        if (layer.dead)
            return -EIO;
        ++layer.syncing;
    }
    if (const long slow = layer.slowMs; slow > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(slow));
    const std::lock_guard lock(layer.m);
    --layer.syncing;
    if (layer.dead)
        return -EIO; // the power went during the sync: nothing of it lasts
    struct stat st {};
    if (::fstat(static_cast<int>(fi->fh), &st) == 0)
        layer.held.erase(st.st_ino);
    ++layer.syncs;
    journal("S %lld %lld %s\n", start, nowUs(), path);
    return 0;
}

int opReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
              fuse_readdir_flags) {
    ALIVE_OR_EIO;
    const int fd = ::openat(layer.backing, rel(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return fail();
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return fail();
    }
    while (dirent* e = ::readdir(dir))
        fill(buffer, e->d_name, nullptr, 0, fuse_fill_dir_flags{});
    ::closedir(dir);
    return 0;
}

int opAccess(const char* path, int mode) {
    if (std::strcmp(path, kControl) == 0)
        return 0;
    ALIVE_OR_EIO;
    return ::faccessat(layer.backing, rel(path).c_str(), mode, 0) == 0 ? 0 : fail();
}

int opUtimens(const char* path, const timespec tv[2], fuse_file_info*) {
    ALIVE_OR_EIO;
    return ::utimensat(layer.backing, rel(path).c_str(), tv, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : fail();
}

int opLink(const char* from, const char* to) {
    ALIVE_OR_EIO;
    return ::linkat(layer.backing, rel(from).c_str(), layer.backing, rel(to).c_str(), 0) == 0
               ? 0
               : fail();
}

void* opInit(fuse_conn_info* conn, fuse_config* config) {
    // Every write reaches this layer at once, in the order the program made
    // it; every read and every look at a file's size asks this layer.
    conn->want &= ~FUSE_CAP_WRITEBACK_CACHE;
    config->use_ino = 1;
    config->direct_io = 1;
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

} // namespace

int main(int argc, char* argv[]) {
    std::vector<char*> fuseArgs{argv[0]};
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--slow-fsync" && i + 1 < argc) {
            layer.slowMs = std::atol(argv[++i]);
        } else if (a == "--journal" && i + 1 < argc) {
            layer.journal = std::fopen(argv[++i], "a");
            if (!layer.journal) {
                std::perror(argv[i]);
                return 1;
            }
        } else if (a == "--keep" && i + 1 < argc) {
            layer.keepDir = argv[++i];
        } else if (a == "--seed" && i + 1 < argc) {
            layer.rng.seed(std::strtoull(argv[++i], nullptr, 10));
        } else if (a[0] != '-' && positional.size() < 2) {
            positional.push_back(a);
            if (positional.size() == 2)
                fuseArgs.push_back(argv[i]);
        } else {
            fuseArgs.push_back(argv[i]);
        }
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: powercut_fs BACKING MOUNTPOINT [--slow-fsync MS] "
                             "[--journal FILE] [--keep DIR] [--seed N] [FUSE OPTIONS]\n");
        return 2;
    }
    layer.backing = ::open(positional[0].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (layer.backing < 0) {
        std::perror(positional[0].c_str());
        return 1;
    }
    static char foreground[] = "-f";
    fuseArgs.push_back(foreground);
    fuse_operations ops{};
    ops.getattr = opGetattr;
    ops.readlink = opReadlink;
    ops.mknod = opMknod;
    ops.mkdir = opMkdir;
    ops.unlink = opUnlink;
    ops.rmdir = opRmdir;
    ops.symlink = opSymlink;
    ops.rename = opRename;
    ops.link = opLink;
    ops.chmod = opChmod;
    ops.chown = opChown;
    ops.truncate = opTruncate;
    ops.open = opOpen;
    ops.read = opRead;
    ops.write = opWrite;
    ops.statfs = opStatfs;
    ops.release = opRelease;
    ops.fsync = opFsync;
    ops.readdir = opReaddir;
    ops.init = opInit;
    ops.create = opCreate;
    ops.access = opAccess;
    ops.utimens = opUtimens;
    return fuse_main(static_cast<int>(fuseArgs.size()), fuseArgs.data(), &ops, nullptr);
}
