// Temporary log files and a visitor that collects a walk, for the log tests.
#pragma once

#include "log/record.h"
#include "log/walker.h"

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

inline std::ostream& operator<<(std::ostream& out, const DateStamp& d) {
    return out << int(d.day) << '.' << int(d.month) << '.' << d.year;
}

inline std::ostream& operator<<(std::ostream& out, const Sample& s) {
    return out << "ch" << int(s.channel) << ' ' << int(s.time.hour) << ':' << int(s.time.minute)
               << '.' << int(s.time.second) << ',' << int(s.time.hundredths) << " avg " << s.average
               << " value " << s.value;
}

} // namespace light

namespace logtest {

using Bytes = std::vector<std::uint8_t>;
using Event = std::variant<light::DateStamp, light::Sample>;

// A directory of its own for each test, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "havakko-log-XXXXXX");
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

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

inline std::vector<Event> walkAll(const Bytes& bytes, std::size_t* complete = nullptr) {
    Collect c;
    const std::size_t used = light::walkBytes(bytes.data(), bytes.size(), c);
    if (complete)
        *complete = used;
    return c.events;
}

} // namespace logtest
