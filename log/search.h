// Searching the light log by a date window and a time-of-day window.
//
// A sample is listed when it stands after a day header, the date of the
// nearest header before it lies in [from, to] (whole dates), and its time of
// day lies in [start, end] to the second (whole times, both ends included).
// When start is after end the time window wraps past midnight. Each sample is
// tested on its own; nothing carries over from one sample to the next.
#pragma once

#include "record.h"
#include "stamps.h"
#include "walker.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

namespace light {

// The window as typed: each field is whatever number the edit held, so it
// may lie outside the range of a real date or time. Fields compare as plain
// integers: a month 13 is after every real month, a negative day before all.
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
    std::uint8_t unused; // always 0
    std::uint16_t average, value;

    DateStamp date() const { return {year, day, month}; }
    TimeStamp time() const { return {minute, hour, hundredths, second}; }
};
static_assert(sizeof(Hit) == 16);

inline Hit makeHit(const DateStamp& date, const Sample& sample) {
    return Hit{date.year,
               date.day,
               date.month,
               sample.channel,
               sample.time.minute,
               sample.time.hour,
               sample.time.hundredths,
               sample.time.second,
               0,
               sample.average,
               sample.value};
}

// The time test of a window, reduced to one range check on the packed time
// hour << 16 | minute << 8 | second. Agrees with SearchWindow::timeInside for
// every window and every time.
class TimeRange {
public:
    explicit TimeRange(const SearchWindow& window);

    bool inside(const TimeStamp& t) const {
        const std::int32_t key = t.hour << 16 | t.minute << 8 | t.second;
        return wraps_ ? (key >= low_ || key <= high_) : (key >= low_ && key <= high_);
    }

private:
    std::int32_t low_;  // the first packed time at or after the start; 1 << 24 for none
    std::int32_t high_; // the last packed time at or before the end; -1 for none
    bool wraps_;        // start after end: the window runs past midnight
};

// A walker visitor that hands every sample inside the window to onHit(const Hit&).
// The date test runs once per day header; a sample costs one flag test when
// its day lies outside the window.
template <class OnHit> class SearchVisitor {
public:
    SearchVisitor(const SearchWindow& window, OnHit& onHit)
        : window_(window), times_(window), onHit_(onHit) {}

    void day(const DateStamp& date) {
        date_ = date;
        dayInside_ = window_.dateInside(date);
    }
    void sample(const Sample& sample) {
        if (dayInside_ && times_.inside(sample.time))
            onHit_(makeHit(date_, sample));
    }

private:
    SearchWindow window_;
    TimeRange times_;
    OnHit& onHit_;
    DateStamp date_;
    bool dayInside_ = false; // no header yet: undated samples are never listed
};

// Walks the log open on fd and calls onHit(const Hit&) for each listed
// sample, in file order.
template <class OnHit> WalkResult walkWindow(int fd, const SearchWindow& window, OnHit&& onHit) {
    SearchVisitor<std::remove_reference_t<OnHit>> visitor(window, onHit);
    return walkFile(fd, visitor);
}

// A growing array of hits, in memory mapped for it alone. Room is address
// space until a hit is written into it, so a search can reserve room for every
// sample the log could hold and still take memory only for the hits it lists;
// growing past the room remaps the pages and never copies them. Moves, but is
// never copied by accident: a result can hold millions of hits.
class HitBuffer {
public:
    HitBuffer() = default;
    HitBuffer(std::initializer_list<Hit> hits) : HitBuffer(std::span(hits.begin(), hits.size())) {}
    explicit HitBuffer(std::span<const Hit> hits);
    HitBuffer(HitBuffer&& other) noexcept { swap(other); }
    HitBuffer& operator=(HitBuffer&& other) noexcept {
        HitBuffer(std::move(other)).swap(*this);
        return *this;
    }
    HitBuffer(const HitBuffer&) = delete;
    HitBuffer& operator=(const HitBuffer&) = delete;
    ~HitBuffer() { clear(); }

    void swap(HitBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    // Asks for room for count hits in all. Room the kernel refuses is not an
    // error: push_back then grows the room as it needs.
    void reserve(std::size_t count);
    // Throws std::bad_alloc when there is no memory left to grow into.
    void push_back(const Hit& hit) {
        if (size_ == capacity_)
            grow();
        data_[size_++] = hit;
    }
    // Gives back the room past the last hit.
    void shrink_to_fit();
    // Removes every hit and gives back all the memory.
    void clear();

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    Hit* data() { return data_; }
    const Hit* data() const { return data_; }
    Hit* begin() { return data_; }
    Hit* end() { return data_ + size_; }
    const Hit* begin() const { return data_; }
    const Hit* end() const { return data_ + size_; }
    Hit& operator[](std::size_t i) { return data_[i]; }
    const Hit& operator[](std::size_t i) const { return data_[i]; }

private:
    void grow();
    bool resizeRoom(std::size_t count);

    Hit* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

struct SearchResult {
    HitBuffer hits;
    bool opened = false;    // the log could be opened
    bool readError = false; // a read failed: hits holds what came before it
};

// Opens the log at path for reading (creating it empty, mode 0600, when it is
// missing), lists the samples inside the window, and closes it.
SearchResult searchLog(const std::string& path, const SearchWindow& window);

// Lists the samples inside the window from the log open on fd. The
// descriptor's position is not used or moved.
SearchResult searchFile(int fd, const SearchWindow& window);

// The heading of the result list and one result line, as the list shows them.
inline constexpr const char* kResultHeading =
    "ANTURI |  P\xc3\x84IV\xc3\x84YS   |    KELLO    | ARVO  | KESKIARVO";

// A line is
//   "%3u    |  %2u.%2u.%4u   |   %02u:%02u.%02u,%02u   |   %5u    |    %u"
// of channel, day, month, year (as unsigned: a negative year prints as its
// 32-bit pattern), hour, minute, second, hundredths, value and average.
// formatLine writes it and a terminating NUL into out (at least
// kMaxLineLength + 1 bytes) and returns its length.
inline constexpr std::size_t kMaxLineLength = 96;
std::size_t formatLine(const Hit& hit, char* out);
std::string formatLine(const Hit& hit);

// Sorts hits into the order of their lines' texts compared byte by byte,
// ignoring case (a line holds no letters, so case never matters). Hits with
// equal lines are equal. Needs about 16 bytes a hit of scratch memory while it
// runs. Hits listed from a log, which come in time order within each day, sort
// in a few passes over them.
void sortByLineText(std::span<Hit> hits);

} // namespace light
