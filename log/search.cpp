#include "log/search.h"

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace light {

bool SearchWindow::dateInside(const DateStamp& date) const {
    const auto d = std::tuple(date.year, std::int32_t(date.month), std::int32_t(date.day));
    return std::tuple(fromYear, fromMonth, fromDay) <= d && d <= std::tuple(toYear, toMonth, toDay);
}

bool SearchWindow::timeInside(const TimeStamp& time) const {
    const auto t =
        std::tuple(std::int32_t(time.hour), std::int32_t(time.minute), std::int32_t(time.second));
    const auto start = std::tuple(startHour, startMin, startSec);
    const auto end = std::tuple(endHour, endMin, endSec);
    if (start <= end)
        return start <= t && t <= end;
    return start <= t || t <= end; // past midnight
}

SearchWindow defaultWindow(const DateStamp& today) {
    SearchWindow window;
    window.toYear = today.year;
    window.toMonth = today.month;
    window.toDay = today.day;
    return window;
}

namespace {

// A time packs as hour << 16 | minute << 8 | second, each a byte, so packed
// order is whole-time order. The bounds below turn a typed time, whose fields
// may lie anywhere in 32 bits, into the nearest packed time inside the bound.
constexpr std::int32_t pack(std::int32_t h, std::int32_t m, std::int32_t s) {
    return h << 16 | m << 8 | s;
}
constexpr std::int32_t kNoTimeAfter = 1 << 24; // above every packed time

// The first packed time at or after (h, m, s).
std::int32_t firstAtOrAfter(std::int32_t h, std::int32_t m, std::int32_t s) {
    if (h < 0)
        return 0;
    if (h > 255)
        return kNoTimeAfter;
    if (m < 0)
        return pack(h, 0, 0);
    if (m > 255)
        return pack(h, 255, 255) + 1;
    if (s < 0)
        return pack(h, m, 0);
    if (s > 255)
        return pack(h, m, 255) + 1;
    return pack(h, m, s);
}

// The last packed time at or before (h, m, s).
std::int32_t lastAtOrBefore(std::int32_t h, std::int32_t m, std::int32_t s) {
    if (h < 0)
        return -1;
    if (h > 255)
        return pack(255, 255, 255);
    if (m < 0)
        return pack(h, 0, 0) - 1;
    if (m > 255)
        return pack(h, 255, 255);
    if (s < 0)
        return pack(h, m, 0) - 1;
    if (s > 255)
        return pack(h, m, 255);
    return pack(h, m, s);
}

} // namespace

TimeRange::TimeRange(const SearchWindow& w)
    : low_(firstAtOrAfter(w.startHour, w.startMin, w.startSec)),
      high_(lastAtOrBefore(w.endHour, w.endMin, w.endSec)),
      wraps_(std::tuple(w.startHour, w.startMin, w.startSec) >
             std::tuple(w.endHour, w.endMin, w.endSec)) {}

SearchResult searchFile(int fd, const SearchWindow& window) {
    SearchResult result;
    result.opened = true;
    HitBuffer& hits = result.hits;
    // Room for every sample the file holds now, as address space: the hits
    // never move while the walk lists them. A file that grows meanwhile only
    // makes the room grow.
    struct stat status;
    if (::fstat(fd, &status) == 0 && status.st_size > 0)
        hits.reserve(
            static_cast<std::size_t>(static_cast<std::uint64_t>(status.st_size) / kSampleSize));
    const WalkResult walk =
        walkWindow(fd, window, [&hits](const Hit& hit) { hits.push_back(hit); });
    hits.shrink_to_fit();
    result.readError = walk.readError;
    result.error = walk.error;
    return result;
}

SearchResult searchLog(const std::string& path, const SearchWindow& window) {
    // A missing log is created empty, as the recorder would have made it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    SearchResult result = searchFile(fd, window);
    ::close(fd);
    return result;
}

} // namespace light
