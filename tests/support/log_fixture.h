// Temporary directories, hand-made logs and a visitor that collects a walk,
// for the tests of the log, the search, the plot and havakko-log.
#pragma once

#include "log/record.h"
#include "log/walker.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace light {

// This has to be in light, the namespace of DateStamp, for argument-dependent lookup to find it
// from a test framework's templates.
inline std::ostream& operator<<(std::ostream& out, const DateStamp& d) {
    // Without int() the one-byte day and month would print as characters: 3 June 2024 comes out as
    // 3.6.2024, not with two control characters.
    return out << int(d.day) << '.' << int(d.month) << '.' << d.year;
}

inline std::ostream& operator<<(std::ostream& out, const Sample& s) {
    // Fields are not padded with zeros: channel 1 at 2:05:07 and 9 hundredths begins "ch1
    // 2:5.7,9".
    return out << "ch" << int(s.channel) << ' ' << int(s.time.hour) << ':' << int(s.time.minute)
               << '.' << int(s.time.second) << ',' << int(s.time.hundredths) << " avg " << s.average
               << " value " << s.value;
}

} // namespace light

namespace logtest {

using Bytes = std::vector<std::uint8_t>;

// A directory of its own for each test, removed with everything in it.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X's in place, so it needs a writable string of our own, which
        // then holds the real name.
        std::string pattern = (std::filesystem::temp_directory_path() / "havakko-test-XXXXXX");
        // A throw here leaves the object unconstructed, so the destructor does not run and
        // remove_all never sees an empty path_.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        // The overload with an error code reports a failed removal there instead of throwing,
        // which in a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // With a copy, two destructors would remove one directory, the first while the other object
    // still used it. This also rules out moves.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A file that cannot be opened gives empty Bytes, the same as an empty file.
inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    // The stream closes when the function returns, so a reader started afterwards does not meet
    // bytes still held in its buffer.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Dates, times and samples as people write them: day, month, year; hour,
// minute, second, hundredths; and a sample's channel, time, reading and the
// running average before it, in that order everywhere.
constexpr light::DateStamp date(int d, int m, std::int32_t y) {
    // Nothing is checked, so a test can build 31.2.2024; the casts keep the low eight bits, making
    // 256 a 0. Designators must follow the order of the struct's fields, hence the year first.
    return {.year = y, .day = static_cast<std::uint8_t>(d), .month = static_cast<std::uint8_t>(m)};
}
constexpr light::TimeStamp time(int h, int m, int s, int hs = 0) {
    return {.minute = static_cast<std::uint8_t>(m),
            .hour = static_cast<std::uint8_t>(h),
            .hundredths = static_cast<std::uint8_t>(hs),
            .second = static_cast<std::uint8_t>(s)};
}
constexpr light::Sample sample(int channel, int h, int m, int s, int hs, std::uint16_t value,
                               std::uint16_t average = 300) {
    return {.channel = static_cast<std::uint8_t>(channel),
            .time = time(h, m, s, hs),
            .average = average,
            .value = value};
}

// A log written record by record.
struct LogBytes {
    // Open to the tests, which can append raw bytes, such as a torn record, after whole ones.
    Bytes bytes;

    void day(const light::DateStamp& date) {
        const auto r = light::encodeDayHeader(date);
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    void day(int d, int m, std::int32_t y) { day(logtest::date(d, m, y)); }
    void sample(const light::Sample& s) {
        const auto r = light::encodeSample(s);
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    void sample(int channel, int h, int m, int s, int hs, std::uint16_t value,
                std::uint16_t average = 300) {
        // The qualifier is needed: inside the struct, plain sample names the member functions,
        // which return nothing, and hides the free one.
        sample(logtest::sample(channel, h, m, s, hs, value, average));
    }
    void writeTo(const std::string& path) const { writeFile(path, bytes); }
};

using Event = std::variant<light::DateStamp, light::Sample>;

// Together with the overload for samples this covers both alternatives of Event, so a list of
// events can be turned back into bytes.
inline void put(Bytes& to, const light::DateStamp& date) {
    const auto b = light::encodeDayHeader(date);
    to.insert(to.end(), b.begin(), b.end());
}

inline void put(Bytes& to, const light::Sample& sample) {
    const auto b = light::encodeSample(sample);
    to.insert(to.end(), b.begin(), b.end());
}

// Both callbacks append to one vector, so days and samples stay interleaved in the order the walk
// reports them.
struct Collect {
    std::vector<Event> events;
    void day(const light::DateStamp& d) { events.emplace_back(d); }
    void sample(const light::Sample& s) { events.emplace_back(s); }
};

// The events are copies and stay valid after bytes is gone. Pass complete to also get walkBytes's
// return value.
inline std::vector<Event> walkAll(const Bytes& bytes, std::size_t* complete = nullptr) {
    Collect c;
    const std::size_t used = light::walkBytes(bytes.data(), bytes.size(), c);
    if (complete)
        *complete = used;
    return c.events;
}

} // namespace logtest
