// Random logs of the shapes an index must survive, for the index's tests and
// its readers': days in time order long enough to get hour marks, restarts
// (a repeated header, averages from 0), dates that fall back, a day logged
// twice, a day out of time order, a stretch with a day header before nearly
// every sample, days the clock changes on in Helsinki, short days, samples before the first header,
// impossible dates and times, other channel bytes, the byte 100 in values, and now and then a torn
// last record.
#pragma once

#include "log/record.h"
#include "support/log_fixture.h"

#include <cstdint>
#include <random>
#include <vector>

namespace logtest {

struct RandomLog {
    Bytes bytes;
    std::vector<light::DateStamp> dates; // every date it holds, in file order
};

class RandomLogWriter {
public:
    explicit RandomLogWriter(std::uint64_t seed) : random_(seed) {}

    // About size bytes; long days have longDay samples each (a day of
    // 250 000 samples, 2.2 MB, gets hour marks).
    RandomLog make(std::size_t size, std::size_t longDay = 250000) {
        log_ = RandomLog{};
        if (chance(0.3))
            for (int i = between(1, 20); i > 0; --i)
                put(sampleAt(between(0, 3), between(0, 86399), between(0, 65535), 300));
        light::DateStamp date = logtest::date(between(1, 28), between(1, 12), between(2020, 2030));
        const light::DateStamp firstDate = date;
        while (log_.bytes.size() < size) {
            const int shape = between(0, 99);
            if (shape < 30) {
                day(date, longDay, true);
            } else if (shape < 55) {
                day(date, static_cast<std::size_t>(between(0, 400)), true);
            } else if (shape < 62) {
                day(date, longDay / 2, false); // out of time order
            } else if (shape < 70) {
                crowded(date);
            } else if (shape < 76) {
                date = back(date); // the clock set back
                continue;
            } else if (shape < 80) {
                day(firstDate, static_cast<std::size_t>(between(0, 2000)), true); // logged twice
            } else if (shape < 81) {
                // A day the clock changes on in Helsinki: in autumn the
                // samples go through 03:00-03:59 twice, as the recorder
                // writes them.
                const bool autumn = chance(0.5);
                const std::size_t count = chance(0.5) ? longDay : 20000;
                header(autumn ? logtest::date(27, 10, 2024) : logtest::date(31, 3, 2024));
                for (std::size_t i = 0; i < count; ++i) {
                    int second = static_cast<int>(i * (autumn ? 90000 : 82800) / (count + 1));
                    if (autumn && second >= 4 * 3600)
                        second -= 3600;
                    else if (!autumn && second >= 3 * 3600)
                        second += 3600;
                    put(sampleAt(channel(), second, between(0, 65535), between(1, 65535)));
                }
            } else if (shape < 83) {
                // A date no calendar has, and times no clock shows.
                light::DateStamp odd = date;
                odd.month = static_cast<std::uint8_t>(between(0, 1) ? 13 : 0);
                oddTimes_ = true;
                day(odd, static_cast<std::size_t>(between(1, 300)), true);
                oddTimes_ = false;
            } else {
                day(date, static_cast<std::size_t>(between(2000, 40000)), true);
            }
            date = next(date);
        }
        if (chance(0.3)) {
            const Bytes torn{0, 10, 10};
            log_.bytes.insert(log_.bytes.end(), torn.begin(), torn.begin() + between(1, 3));
        }
        return log_;
    }

private:
    int between(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random_);
    }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

    void header(const light::DateStamp& date) {
        const auto r = light::encodeDayHeader(date);
        log_.bytes.insert(log_.bytes.end(), r.begin(), r.end());
        log_.dates.push_back(date);
    }
    void put(const light::Sample& s) {
        const auto r = light::encodeSample(s);
        log_.bytes.insert(log_.bytes.end(), r.begin(), r.end());
    }
    light::Sample sampleAt(int channel, int second, int value, int average) {
        light::Sample s;
        s.channel = static_cast<std::uint8_t>(channel);
        s.time = logtest::time(second / 3600, second / 60 % 60, second % 60, between(0, 99));
        if (oddTimes_ && chance(0.3)) {
            s.time.hour = static_cast<std::uint8_t>(between(24, 255));
            s.time.minute = static_cast<std::uint8_t>(between(0, 255));
        }
        s.value = static_cast<std::uint16_t>(value);
        s.average = static_cast<std::uint16_t>(average);
        return s;
    }
    int channel() {
        // Now and then another channel byte (none a day header's).
        return between(0, 99) > 0 ? between(0, 3) : between(0, 1) ? 4 : 255;
    }

    // A day of count samples: in time order, with a restart now and then,
    // or in no order.
    void day(const light::DateStamp& date, std::size_t count, bool inOrder) {
        header(date);
        unsigned fresh = 0xf;
        for (std::size_t i = 0; i < count; ++i) {
            const int second =
                inOrder ? static_cast<int>(i * 86400 / (count + 1)) : between(0, 86399);
            if (inOrder && i > 0 && between(0, 99999) < 3) {
                header(date); // a restart
                fresh = 0xf;
            }
            const int c = channel();
            const bool first = c < 4 && (fresh >> c & 1);
            if (c < 4)
                fresh &= ~(1u << c);
            // Byte 100 in values and averages now and then.
            const int value = between(0, 9) == 0 ? 100 << 8 | between(0, 255) : between(0, 65535);
            put(sampleAt(c, second, value, first && chance(0.7) ? 0 : between(0, 65535)));
        }
    }

    // A day header before nearly every sample, two dates by turns.
    void crowded(const light::DateStamp& date) {
        const light::DateStamp other = next(date);
        for (int i = between(10, 3000); i > 0; --i) {
            header(i % 2 ? date : other);
            if (between(0, 9) > 0)
                put(sampleAt(channel(), between(0, 86399), between(0, 65535), between(0, 1) * 500));
        }
    }

    static light::DateStamp next(light::DateStamp d) {
        if (++d.day > 28) {
            d.day = 1;
            if (++d.month > 12) {
                d.month = 1;
                ++d.year;
            }
        }
        return d;
    }
    light::DateStamp back(light::DateStamp d) {
        d.day = static_cast<std::uint8_t>(between(1, 28));
        if (d.month > 1)
            d.month = static_cast<std::uint8_t>(d.month - 1);
        else
            --d.year;
        return d;
    }

    std::mt19937_64 random_;
    RandomLog log_;
    bool oddTimes_ = false;
};

} // namespace logtest
