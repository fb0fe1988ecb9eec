// The CSV rows of havakko-log csv: date,time,sensor,value,average,percent.
#pragma once

#include "log/decimal_digits.h"
#include "log/hit.h"
#include "log/reading.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace light::tool {

inline constexpr const char* kCsvHeader = "date,time,sensor,value,average,percent\n";

// Writes one row per hit: the date as YYYY-MM-DD, the time as HH:MM:SS.hh, the
// sensor as the channel plus one, then value, average and the percentage. A
// channel byte past the four sensors' is written as an empty sensor field
// (NULL) and counted. A
// date that is no real date of the years 1 to 9999, or a time that is no real
// time of day, is written as an empty field (NULL to a database) and counted;
// the numbers are written as they are. Like light::ResultLines it keeps the
// text of the current date, hour and minute, which most rows share.
class CsvRows {
public:
    // Room for a row at p: 43 bytes at most, and a number's store runs 8
    // bytes from its start.
    static constexpr std::size_t kRoom = 64;

    // Writes the hit's row at p; returns its end.
    char* put(char* const start, const light::Hit& hit) {
        using namespace light::digits;
        // Read before the first store through char*, which could change any object.
        const unsigned channel = hit.channel, second = hit.second, hundredths = hit.hundredths;
        const std::uint32_t value = hit.value, average = hit.average;
        const std::uint64_t key = std::uint64_t(static_cast<std::uint32_t>(hit.year)) << 32 |
                                  std::uint32_t(hit.month) << 24 | std::uint32_t(hit.day) << 16 |
                                  std::uint32_t(hit.hour) << 8 | hit.minute;
        if (key != key_)
            newMinute(hit, key);
        char* p;
        if (usual_ && second < 60 && hundredths < 100) {
            // "YYYY-MM-DD,HH:MM:" then "SS.hh,"
            std::memcpy(start, minute_, 24);
            storeWord(start + 17, pairWord(second) | std::uint64_t('.') << 16 |
                                      pairWord(hundredths) << 24 | std::uint64_t(',') << 40);
            p = start + 23;
        } else {
            p = putUnusualDateTime(start, hit);
        }
        if (channel < kSensorCount) [[likely]] {
            p = kSensors.put(p, channel);
        } else {
            *p++ = ',';
            ++otherChannels_;
        }
        p = putShort(p, value);
        *p++ = ',';
        p = putShort(p, average);
        *p++ = ',';
        return kPercents.put(p, light::percentOf(value));
    }

    // Dates and times written as empty fields so far.
    std::uint64_t emptyFields() const { return emptyFields_; }
    // Rows of a channel byte that is no sensor's, with an empty sensor field.
    std::uint64_t otherChannels() const { return otherChannels_; }
    // Adds the count of rows made elsewhere.
    void merge(const CsvRows& other) {
        emptyFields_ += other.emptyFields_;
        otherChannels_ += other.otherChannels_;
    }

private:
    static constexpr unsigned kSensorCount = 4;
    static constexpr light::digits::SmallNumbers<kSensorCount> kSensors{1, ','}; // channel + 1
    static constexpr light::digits::SmallNumbers<101> kPercents{0, '\n'};

    void newMinute(const light::Hit& hit, std::uint64_t key);
    char* putUnusualDateTime(char* p, const light::Hit& hit);

    std::uint64_t key_ = ~std::uint64_t(0); // year, month, day, hour, minute of minute_; none yet
    bool usual_ = false;                    // a real date, hour and minute
    char minute_[24] = {};                  // "YYYY-MM-DD,HH:MM:"
    std::uint64_t emptyFields_ = 0;
    std::uint64_t otherChannels_ = 0;
};

} // namespace light::tool
