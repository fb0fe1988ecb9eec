// log_probe COMMAND ...: looks into a light log for the reliability tests.
//
//   complete FILE        prints "COMPLETE SIZE": the length of the complete
//                        records and of the file
//   records FILE         one line per record: "day YEAR MONTH DAY" or
//                        "sample CHANNEL AVERAGE VALUE HH:MM:SS.hh"
//   sane FILE            exits 0 when the file is whole and every record is one
//                        the program can have written (channel 0..3, a real
//                        time, a real date); else names the first bad offset
//   fill FILE BYTES      writes a plausible log of at most BYTES bytes (whole
//                        records) to FILE, for a test to start from
//   alternate FILE BYTES the same, whose samples alternate between hour 1
//                        (channels 0 and 2) and hour 2 (channels 1 and 3), each
//                        channel in time order, a day of 1.44 million samples
//                        a header: 1:00:00-1:59:59 lists every other sample
//   gaps FILE FROM       the ticks of the samples from offset FROM on (a
//                        record's start) and the largest time between two
//                        ticks in ms, as "TICKS LARGEST_GAP_MS"
//   reading RAW...       the reading the program makes of each raw axis value
//   model CH=X,X,... ... the samples the recorder writes when channel CH is
//                        fed the raw axis values X, each held until its
//                        average settles, from a fresh start; as "sample CH
//                        AVERAGE VALUE" lines, channel by channel
#include "log/record.h"
#include "log/walker.h"
#include "platform/linux_joystick.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

// Opens the log under a shared lock: the recorder holds an exclusive one
// while it appends and undoes a short write, so a look never lands between.
int openOrDie(const char* path) {
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) {
        std::perror(path);
        std::exit(2);
    }
    ::flock(fd, LOCK_SH);
    return fd;
}

struct Printer {
    void day(const light::DateStamp& d) { std::printf("day %d %u %u\n", d.year, d.month, d.day); }
    void sample(const light::Sample& s) {
        std::printf("sample %u %u %u %02u:%02u:%02u.%02u\n", s.channel, s.average, s.value,
                    s.time.hour, s.time.minute, s.time.second, s.time.hundredths);
    }
};

struct SanityCheck {
    std::uint64_t offset = 0, bad = ~std::uint64_t(0);
    std::uint64_t days = 0, samples = 0;
    void note(bool ok, std::size_t size) {
        if (!ok && bad == ~std::uint64_t(0))
            bad = offset;
        offset += size;
    }
    void day(const light::DateStamp& d) {
        ++days;
        note(d.year >= 1970 && d.year <= 2200 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
                 d.day <= 31,
             light::kDayHeaderSize);
    }
    void sample(const light::Sample& s) {
        ++samples;
        note(s.channel <= 3 && s.time.hour < 24 && s.time.minute < 60 && s.time.second < 60 &&
                 s.time.hundredths < 100,
             light::kSampleSize);
    }
};

int fill(const char* path, long long bytes) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        std::perror(path);
        return 2;
    }
    std::vector<std::uint8_t> out;
    unsigned tick = 0;
    std::uint32_t average[4] = {};
    auto flush = [&] {
        if (!out.empty() && ::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size()))
            std::exit(1);
        out.clear();
    };
    long long written = 0;
    const auto header = light::encodeDayHeader({.year = 2024, .day = 1, .month = 1});
    out.insert(out.end(), header.begin(), header.end());
    written += header.size();
    while (written + static_cast<long long>(light::kSampleSize) <= bytes) {
        const unsigned channel = tick % 4;
        const std::uint32_t value = (tick * 7919u) % 65536u;
        const unsigned t = tick / 4;
        const light::Sample s{.channel = static_cast<std::uint8_t>(channel),
                              .time = {.minute = std::uint8_t(t / 6000 % 60),
                                       .hour = std::uint8_t(t / 360000 % 24),
                                       .hundredths = std::uint8_t(t % 100),
                                       .second = std::uint8_t(t / 100 % 60)},
                              .average = static_cast<std::uint16_t>(average[channel]),
                              .value = static_cast<std::uint16_t>(value)};
        average[channel] = (average[channel] + value) >> 1;
        const auto bytesOf = light::encodeSample(s);
        out.insert(out.end(), bytesOf.begin(), bytesOf.end());
        written += bytesOf.size();
        ++tick;
        if (out.size() > (1u << 20))
            flush();
    }
    flush();
    ::close(fd);
    return 0;
}

int alternate(const char* path, long long bytes) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        std::perror(path);
        return 2;
    }
    std::vector<std::uint8_t> out;
    const auto put = [&out](const auto& record) {
        out.insert(out.end(), record.begin(), record.end());
    };
    constexpr unsigned kPerDay = 4 * 360000; // a channel's every hundredth of an hour
    long long written = 0;
    light::DateStamp date{.year = 2024, .day = 1, .month = 1};
    for (unsigned i = 0;; ++i) {
        const unsigned j = i % kPerDay;
        if (j == 0) {
            if (written + static_cast<long long>(light::kDayHeaderSize) > bytes)
                break;
            put(light::encodeDayHeader(date));
            written += light::kDayHeaderSize;
            date.day = static_cast<std::uint8_t>(date.day % 28 + 1);
            date.month =
                static_cast<std::uint8_t>(date.day == 1 ? date.month % 12 + 1 : date.month);
        }
        if (written + static_cast<long long>(light::kSampleSize) > bytes)
            break;
        const unsigned t = j / 4;
        put(light::encodeSample({static_cast<std::uint8_t>(j % 4),
                                 {std::uint8_t(t / 6000), std::uint8_t(1 + j % 2),
                                  std::uint8_t(t % 100), std::uint8_t(t / 100 % 60)},
                                 static_cast<std::uint16_t>(i * 31u),
                                 static_cast<std::uint16_t>(i * 7919u)}));
        written += light::kSampleSize;
        if (out.size() > (1u << 20)) {
            if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size()))
                std::exit(1);
            out.clear();
        }
    }
    if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size()))
        std::exit(1);
    ::close(fd);
    return 0;
}

// The ticks the samples were written at: a tick's samples share its time.
struct Ticks {
    std::int64_t last = -1, largest = 0; // ms since 1970

    std::uint64_t ticks = 0;
    void day(const light::DateStamp& d) {
        // Days from the civil date (Howard Hinnant's algorithm).
        const std::int64_t y = d.year - (d.month <= 2);
        const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
        const std::int64_t yoe = y - era * 400;
        const std::int64_t doy = (153 * (d.month + (d.month > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
        day_ = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    }
    void sample(const light::Sample& s) {
        const std::int64_t ms = day_ * 86400000 + s.time.hour * 3600000 + s.time.minute * 60000 +
                                s.time.second * 1000 + s.time.hundredths * 10;
        if (ms == last)
            return;
        if (last >= 0)
            largest = std::max(largest, ms - last);
        last = ms;
        ++ticks;
    }
    std::int64_t day_ = 0; // days since 1970 of the latest header
};

// Feeds each raw value for 64 ticks: far more than any step needs to settle.
int model(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        const unsigned channel = static_cast<unsigned>(std::atoi(argv[i]));
        const char* list = std::strchr(argv[i], '=');
        if (list == nullptr || channel > 3) {
            std::fprintf(stderr, "log_probe model: bad channel list %s\n", argv[i]);
            return 2;
        }
        std::uint32_t average = 0;
        for (const char* p = list + 1; *p != '\0';) {
            char* end = nullptr;
            const long raw = std::strtol(p, &end, 10);
            const std::uint32_t value = light::axisToReading(static_cast<std::int32_t>(raw));
            for (int tick = 0; tick < 64; ++tick) {
                const std::int32_t difference = static_cast<std::int32_t>(average - value);
                if (difference > 400 || difference < -400)
                    std::printf("sample %u %u %u\n", channel, average & 0xffff, value);
                average = (value + average) >> 1;
            }
            p = *end == ',' ? end + 1 : end;
            if (end == p && *p != '\0')
                return 2;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "complete" && argc == 3) {
        struct Nothing {
            void day(const light::DateStamp&) {}
            void sample(const light::Sample&) {}
        } nothing;
        const light::WalkResult r = light::walkFile(openOrDie(argv[2]), nothing);
        std::printf("%llu %llu\n", static_cast<unsigned long long>(r.completeBytes),
                    static_cast<unsigned long long>(r.fileBytes));
        return r.failed() ? 1 : 0;
    }
    if (command == "records" && argc == 3) {
        Printer printer;
        return light::walkFile(openOrDie(argv[2]), printer).failed() ? 1 : 0;
    }
    if (command == "sane" && argc == 3) {
        SanityCheck check;
        const light::WalkResult r = light::walkFile(openOrDie(argv[2]), check);
        if (r.failed() || r.torn() || check.bad != ~std::uint64_t(0)) {
            std::printf("%s: %s at offset %llu (%llu bytes, %llu whole)\n", argv[2],
                        r.torn() ? "torn record" : "impossible record",
                        static_cast<unsigned long long>(r.torn() ? r.completeBytes : check.bad),
                        static_cast<unsigned long long>(r.fileBytes),
                        static_cast<unsigned long long>(r.completeBytes));
            return 1;
        }
        std::printf("%llu day headers, %llu samples, all whole\n",
                    static_cast<unsigned long long>(check.days),
                    static_cast<unsigned long long>(check.samples));
        return 0;
    }
    if (command == "fill" && argc == 4)
        return fill(argv[2], std::atoll(argv[3]));
    if (command == "alternate" && argc == 4)
        return alternate(argv[2], std::atoll(argv[3]));
    if (command == "gaps" && argc == 4) {
        Ticks ticks;
        const int fd = openOrDie(argv[2]);
        const light::WalkResult r =
            light::walkFileRange(fd, std::strtoull(argv[3], nullptr, 10), UINT64_MAX, ticks);
        std::printf("%llu %lld\n", static_cast<unsigned long long>(ticks.ticks),
                    static_cast<long long>(ticks.largest));
        return r.failed() ? 1 : 0;
    }
    if (command == "reading") {
        for (int i = 2; i < argc; ++i)
            std::printf("%u\n", unsigned(light::axisToReading(std::atoi(argv[i]))));
        return 0;
    }
    if (command == "model")
        return model(argc - 2, argv + 2);
    std::fprintf(stderr,
                 "usage: log_probe complete|records|sane FILE | fill|alternate FILE BYTES | "
                 "gaps FILE FROM | reading RAW... | model CH=X,... ...\n");
    return 2;
}
