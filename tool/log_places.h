// Where the log lies, so that no output of the tool ever lands on it.
//
// An output written to the log replaces or damages it, and a monitor that
// records into it then appends to a file nobody sees: metrics --output
// light.dat, a symlink or a hard link to it, or "csv >> light.dat". The
// index beside it is the log's too.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace light::tool {

class LogPlaces {
public:
    // The log open on logFd and its index's path (which need not exist).
    LogPlaces(int logFd, const std::string& indexPath);

    // Whether path is the log or its index: the same file as named or as its
    // links resolve, or the index's name in the index's folder.
    bool holds(const std::string& path) const;
    // Whether the file open on fd is the log or its index.
    bool holdsOpen(int fd) const;

private:
    struct Place {
        bool known = false;
        dev_t device = 0;
        ino_t inode = 0;
    };
    static Place placeOf(const struct stat& st);
    bool isOne(const Place& place) const;

    Place log_, index_, indexFolder_;
    std::string indexName_;
};

} // namespace light::tool
