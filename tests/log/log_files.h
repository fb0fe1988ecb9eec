// Temporary log files and a visitor that collects a walk, for the log tests.
#pragma once

#include "log/record.h"
#include "log/walker.h"
#include "support/log_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace light {

// Lives in the type's own namespace so that argument-dependent lookup finds it when a failed check
// prints a value. The casts make the byte fields print as numbers, not characters.
inline std::ostream& operator<<(std::ostream& out, const DateStamp& d) {
    return out << int(d.day) << '.' << int(d.month) << '.' << d.year;
}

// Fields are not padded and the channel is the raw one, counted from 0: 9:05 and 3.07 seconds
// prints as "ch0 9:5.3,7".
inline std::ostream& operator<<(std::ostream& out, const Sample& s) {
    return out << "ch" << int(s.channel) << ' ' << int(s.time.hour) << ':' << int(s.time.minute)
               << '.' << int(s.time.second) << ',' << int(s.time.hundredths) << " avg " << s.average
               << " value " << s.value;
}

} // namespace light

namespace logtest {

using Event = std::variant<light::DateStamp, light::Sample>;

// Appends one encoded record, so calls in sequence build a log in that order.
inline void put(Bytes& to, const light::DateStamp& date) {
    const auto b = light::encodeDayHeader(date);
    to.insert(to.end(), b.begin(), b.end());
}

inline void put(Bytes& to, const light::Sample& sample) {
    const auto b = light::encodeSample(sample);
    to.insert(to.end(), b.begin(), b.end());
}

struct Collect {
    std::vector<Event> events;
    void day(const light::DateStamp& d) { events.emplace_back(d); }
    void sample(const light::Sample& s) { events.emplace_back(s); }
};

// complete receives the bytes used by whole records, less than bytes.size() when the last one is
// cut off.
inline std::vector<Event> walkAll(const Bytes& bytes, std::size_t* complete = nullptr) {
    Collect c;
    const std::size_t used = light::walkBytes(bytes.data(), bytes.size(), c);
    if (complete)
        *complete = used;
    return c.events;
}

} // namespace logtest
