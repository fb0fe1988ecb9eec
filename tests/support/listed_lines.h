// Search results read back as the window shows them, and logs made of hits.
#pragma once

#include "log/line_reader.h"
#include "log/line_sort.h"
#include "log/result_line.h"
#include "log/search.h"
#include "support/log_fixture.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace logtest {

// Each line of hits, in the order given (file order without one); none
// where the record no longer reads as a sample.
inline std::vector<std::optional<light::Hit>> listedHits(int fd, const light::HitList& hits,
                                                         const light::LineOrder& order = {}) {
    light::LineReader reader(fd, hits);
    std::vector<std::optional<light::Hit>> lines;
    for (std::uint64_t row = 0; row < hits.size(); ++row)
        lines.push_back(reader.hit(order.empty() ? row : order[row]));
    return lines;
}

// The texts of those lines; an unreadable line is empty, as the window shows it.
inline std::vector<std::string> listedTexts(int fd, const light::HitList& hits,
                                            const light::LineOrder& order = {}) {
    std::vector<std::string> texts;
    for (const auto& hit : listedHits(fd, hits, order))
        texts.push_back(hit ? light::formatLine(*hit) : std::string());
    return texts;
}

inline std::vector<std::uint16_t> listedValues(const light::SearchResult& result) {
    std::vector<std::uint16_t> values;
    for (const auto& hit : listedHits(result.log.fd(), result.hits))
        values.push_back(hit ? hit->value : 0);
    return values;
}

// A log of the hits in their order: a day header wherever the date changes.
inline LogBytes logOf(const std::vector<light::Hit>& hits) {
    LogBytes log;
    bool first = true;
    light::DateStamp date;
    for (const light::Hit& h : hits) {
        if (first || !(h.date() == date)) {
            log.day(h.day, h.month, h.year);
            date = h.date();
            first = false;
        }
        log.sample(h.channel, h.hour, h.minute, h.second, h.hundredths, h.value, h.average);
    }
    return log;
}

// The window that lists every dated sample, whatever its fields hold.
inline light::SearchWindow everything() {
    light::SearchWindow w;
    w.fromYear = w.fromMonth = w.fromDay = INT32_MIN;
    w.toYear = w.toMonth = w.toDay = INT32_MAX;
    w.startHour = w.startMin = w.startSec = INT32_MIN;
    w.endHour = w.endMin = w.endSec = INT32_MAX;
    return w;
}

// A search's result that lists exactly hits, in their order: a log of them
// written to path, searched with the window of everything.
inline std::shared_ptr<const light::SearchResult> listed(const std::string& path,
                                                         const std::vector<light::Hit>& hits) {
    logOf(hits).writeTo(path);
    return std::make_shared<const light::SearchResult>(light::searchLog(path, everything()));
}

} // namespace logtest
