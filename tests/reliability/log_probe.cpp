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
//   reading RAW...       the reading the program makes of each raw axis value
//   model CH=X,X,... ... the samples the recorder writes when channel CH is
//                        fed the raw axis values X, each held until its
//                        average settles, from a fresh start; as "sample CH
//                        AVERAGE VALUE" lines, channel by channel
#include "log/record.h"
#include "log/walker.h"
#include "platform/linux_joystick.h"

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
    const auto header = light::encodeDayHeader({2024, 1, 1});
    out.insert(out.end(), header.begin(), header.end());
    written += header.size();
    while (written + static_cast<long long>(light::kSampleSize) <= bytes) {
        const unsigned channel = tick % 4;
        const std::uint32_t value = (tick * 7919u) % 65536u;
        const unsigned t = tick / 4;
        const light::Sample s{static_cast<std::uint8_t>(channel),
                              {std::uint8_t(t / 6000 % 60), std::uint8_t(t / 360000 % 24),
                               std::uint8_t(t % 100), std::uint8_t(t / 100 % 60)},
                              static_cast<std::uint16_t>(average[channel]),
                              static_cast<std::uint16_t>(value)};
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
        return r.readError ? 1 : 0;
    }
    if (command == "records" && argc == 3) {
        Printer printer;
        return light::walkFile(openOrDie(argv[2]), printer).readError ? 1 : 0;
    }
    if (command == "sane" && argc == 3) {
        SanityCheck check;
        const light::WalkResult r = light::walkFile(openOrDie(argv[2]), check);
        if (r.readError || r.torn() || check.bad != ~std::uint64_t(0)) {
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
    if (command == "reading") {
        for (int i = 2; i < argc; ++i)
            std::printf("%u\n", unsigned(light::axisToReading(std::atoi(argv[i]))));
        return 0;
    }
    if (command == "model")
        return model(argc - 2, argv + 2);
    std::fprintf(stderr, "usage: log_probe complete|records|sane FILE | fill FILE BYTES | "
                         "reading RAW... | model CH=X,... ...\n");
    return 2;
}
