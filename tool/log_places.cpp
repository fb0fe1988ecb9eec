/*
 * Recognizes the log and its index by device and inode, so a link or another spelling of the path
 * does not hide them. The constructor takes these identities down once, and the queries compare a
 * path or an open descriptor with them. An index not yet made is told by its name and its folder's
 * identity.
 */
#include "tool/log_places.h"

#include <sys/stat.h>

namespace light::tool {

namespace {

// The folder part of a path, "." for a bare name.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "light.dat" gives ".", "/light.dat" gives "/" and "/var/light.dat" gives "/var"; without the
    // middle case the root would come out as an empty path.
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

LogPlaces::Place LogPlaces::placeOf(const struct stat& st) {
    return Place{true, st.st_dev, st.st_ino};
}

LogPlaces::LogPlaces(int logFd, const std::string& indexPath) : indexName_(nameOf(indexPath)) {
    struct stat st {};
    if (::fstat(logFd, &st) == 0)
        log_ = placeOf(st);
    if (::stat(indexPath.c_str(), &st) == 0)
        index_ = placeOf(st);
    if (::stat(folderOf(indexPath).c_str(), &st) == 0)
        indexFolder_ = placeOf(st);
}

// Inode numbers repeat across file systems, so the device must agree too. A place that could not
// be read matches nothing.
bool LogPlaces::isOne(const Place& place) const {
    const auto same = [&place](const Place& other) {
        return other.known && place.device == other.device && place.inode == other.inode;
    };
    return place.known && (same(log_) || same(index_));
}

bool LogPlaces::holds(const std::string& path) const {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && isOne(placeOf(st)))
        return true;
    if (::stat(path.c_str(), &st) == 0 && isOne(placeOf(st)))
        return true;
    // An index not yet made: its name in its folder.
    return indexFolder_.known && nameOf(path) == indexName_ &&
           ::stat(folderOf(path).c_str(), &st) == 0 && st.st_dev == indexFolder_.device &&
           st.st_ino == indexFolder_.inode;
}

bool LogPlaces::holdsOpen(int fd) const {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && isOne(placeOf(st));
}

} // namespace light::tool
