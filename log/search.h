// Searching the light log by a date window and a time-of-day window.
//
// A sample is listed when it stands after a day header, the date of the
// nearest header before it lies in [from, to] (whole dates), and its time of
// day lies in [start, end] to the second (whole times, both ends included).
// When start is after end the time window wraps past midnight.
#pragma once

#include "record.h"
#include "stamps.h"

#include <cstdint>
#include <string>
#include <vector>

namespace light {

// The window as typed: each field is whatever number the edit held, so it
// may lie outside the range of a real date or time.
struct SearchWindow {
    std::int32_t fromYear = 0, fromMonth = 1, fromDay = 1;
    std::int32_t toYear = 0, toMonth = 0, toDay = 0;
    std::int32_t startHour = 0, startMin = 0, startSec = 0;
    std::int32_t endHour = 23, endMin = 59, endSec = 59;

    bool dateInside(const DateStamp& date) const;
    bool timeInside(const TimeStamp& time) const;
};

// The window of all edits empty: every dated sample up to today.
SearchWindow defaultWindow(const DateStamp& today);

// One listed sample: 16 bytes, all a result line is made of.
struct Hit {
    std::int32_t year;
    std::uint8_t day, month;
    std::uint8_t channel;
    std::uint8_t minute, hour, hundredths, second;
    std::uint8_t unused;
    std::uint16_t average, value;

    DateStamp date() const { return {year, day, month}; }
    TimeStamp time() const { return {minute, hour, hundredths, second}; }
};
static_assert(sizeof(Hit) == 16);

Hit makeHit(const DateStamp& date, const Sample& sample);

struct SearchResult {
    std::vector<Hit> hits;
    bool opened = false; // the log could be opened
};

// Opens the log at path for reading (creating it empty, mode 0600, when it is
// missing), lists the samples inside the window, and closes it.
SearchResult searchLog(const std::string& path, const SearchWindow& window);

// Lists the samples inside the window from the log open on fd.
std::vector<Hit> searchFile(int fd, const SearchWindow& window);

// The heading of the result list and one result line, as the list shows them.
inline constexpr const char* kResultHeading =
    "ANTURI |  P\xc3\x84IV\xc3\x84YS   |    KELLO    | ARVO  | KESKIARVO";
// Writes the line into out (at least kMaxLineLength + 1 bytes) and returns its length.
inline constexpr std::size_t kMaxLineLength = 96;
std::size_t formatLine(const Hit& hit, char* out);
std::string formatLine(const Hit& hit);

// Sorts hits into the order of their lines' texts compared ignoring case.
void sortByLineText(std::vector<Hit>& hits);

} // namespace light
