#include "log_generator.h"

#include "log/record.h"
#include "log/recorder.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace bench {
namespace {

// A xorshift generator: cheap enough for a hundred million readings a second.
class Random {
public:
    // The + 1 turns seed 0 into state 1; xorshift could never leave a state of 0.
    explicit Random(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return s_;
    }
    // Uniform in [0, n).
    std::uint32_t below(std::uint32_t n) {
        // Scales the upper 32 bits by n instead of dividing: with n = 10, an upper half of
        // 0x80000000 gives 5. The result stays below n, except that n = 0 gives 0.
        return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
    }
    // Roughly normal noise of standard deviation spread: four uniforms summed.
    std::int32_t noise(std::int32_t spread) {
        // One draw is cut into four 16-bit uniforms. Subtracting 2 * 65535 centres their sum on 0,
        // and 37837 is the standard deviation of that sum. The noise is bounded: a spread of 60
        // gives at most 207 either way.
        const std::uint64_t r = next();
        const std::int64_t sum = std::int64_t(r & 0xFFFF) + std::int64_t(r >> 16 & 0xFFFF) +
                                 std::int64_t(r >> 32 & 0xFFFF) + std::int64_t(r >> 48) - 2 * 65535;
        return static_cast<std::int32_t>(sum * spread / 37837);
    }

private:
    std::uint64_t s_;
};

constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool leap(std::int32_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Months count from 1, hence the - 1 in the table index. 31.12.2015 becomes 1.1.2016.
void nextDay(light::DateStamp& d) {
    const int days = kDaysInMonth[d.month - 1] + (d.month == 2 && leap(d.year) ? 1 : 0);
    if (++d.day > days) {
        d.day = 1;
        if (++d.month > 12) {
            d.month = 1;
            ++d.year;
        }
    }
}

// The simulated clock, in hundredths of a second since midnight of date.
struct SimClock {
    light::DateStamp date;
    // Below kDay again after every advance, which time() and daylight() rely on.
    std::uint32_t hundredths = 0;

    static constexpr std::uint32_t kDay = 24u * 3600u * 100u;

    // Returns true when midnight was passed.
    bool advance(std::uint32_t by) {
        hundredths += by;
        bool passed = false;
        // A loop, because a pause of up to two days can pass two midnights. The caller still hears
        // of it once and writes one header, for the date reached.
        while (hundredths >= kDay) {
            hundredths -= kDay;
            nextDay(date);
            passed = true;
        }
        return passed;
    }
    light::TimeStamp time() const {
        const std::uint32_t s = hundredths / 100;
        // The fields go in as minute, hour, hundredth, second: 2880025 hundredths is 8:00:00.25
        // and gives {0, 8, 25, 0}.
        return light::TimeStamp{
            static_cast<std::uint8_t>(s / 60 % 60), static_cast<std::uint8_t>(s / 3600),
            static_cast<std::uint8_t>(hundredths % 100), static_cast<std::uint8_t>(s % 60)};
    }
    // Full daylight 1000, night 0: dark until 6, dawn until 8, day until 18,
    // dusk until 20.
    std::int32_t daylight() const {
        // 6000 hundredths make a minute. At 7:00, minute 420, the dawn formula gives 500, and at
        // 19:00 the dusk formula gives 500 too.
        const std::int32_t minute = std::int32_t(hundredths / 6000);
        if (minute < 360 || minute >= 1200)
            return 0;
        if (minute < 480)
            return (minute - 360) * 1000 / 120;
        if (minute < 1080)
            return 1000;
        return (1200 - minute) * 1000 / 120;
    }
};

class Output {
public:
    explicit Output(const LogSink& sink) : sink_(sink) { buffer_.reserve(kBuffer); }

    void put(const std::uint8_t* bytes, std::size_t n) {
        // Flushing before the buffer would overflow keeps it within its reserved memory and never
        // splits one put between two sink calls.
        if (buffer_.size() + n > kBuffer)
            flush();
        buffer_.insert(buffer_.end(), bytes, bytes + n);
        written_ += n;
    }
    void flush() {
        if (!buffer_.empty())
            sink_(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    // Counts the bytes still in the buffer too, so the size limit can be checked without a flush.
    std::uint64_t written() const { return written_; }

private:
    static constexpr std::size_t kBuffer = std::size_t(8) << 20;
    // Only a reference, so the sink must outlive this object.
    const LogSink& sink_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t written_ = 0;
};

struct Sensor {
    std::int32_t dayLevel = 12000, nightLevel = 52000;
    std::int32_t spread = 100;
    // Starting at 0 makes the first reading draw a strength and a duration.
    std::uint32_t ticksLeft = 0; // until the noise changes its strength
};

} // namespace

GeneratorStats generateLog(const GeneratorOptions& options, const LogSink& sink) {
    Random random(options.seed);
    Output out(sink);
    SimClock clock{options.from, 8u * 3600u * 100u};
    Sensor sensors[4];
    for (Sensor& s : sensors) {
        s.dayLevel = 6000 + std::int32_t(random.below(12000));
        s.nightLevel = 46000 + std::int32_t(random.below(16000));
    }
    std::uint32_t average[4] = {};
    GeneratorStats stats;
    // With shuffleDays, the samples since the last day header.
    // Shuffled with a generator of its own: the log holds the same samples either way.
    std::vector<light::SampleBytes> day;
    Random shuffler(options.seed + 1);
    const auto endDay = [&] {
        for (std::size_t i = day.size(); i > 1; --i)
            std::swap(day[i - 1], day[shuffler.below(static_cast<std::uint32_t>(i))]);
        for (const auto& bytes : day)
            out.put(bytes.data(), bytes.size());
        day.clear();
    };

    const auto full = [&](std::size_t next) {
        const std::uint64_t written = out.written() + day.size() * light::kSampleSize;
        return (options.maxBytes && written + next > options.maxBytes) ||
               (options.maxSamples && stats.samples >= options.maxSamples);
    };
    const auto dayHeader = [&] {
        endDay();
        const auto bytes = light::encodeDayHeader(clock.date);
        out.put(bytes.data(), bytes.size());
        ++stats.dayHeaders;
    };

    while (!full(light::kDayHeaderSize)) {
        // One run of the program: a day header and fresh averages at its start.
        dayHeader();
        std::fill(std::begin(average), std::end(average), 0u);
        // Runs last from a few minutes to a couple of weeks.
        for (std::uint64_t ticks = 4ull * 60 * (5 + random.below(20000)); ticks > 0; --ticks) {
            // The timer fires every 250 ms, a little late now and then.
            if (clock.advance(25 + (random.below(16) == 0 ? random.below(4) : 0))) {
                if (full(light::kDayHeaderSize))
                    goto done;
                dayHeader();
            }
            const light::TimeStamp time = clock.time();
            const std::int32_t daylight = clock.daylight();
            for (unsigned c = 0; c < 4; ++c) {
                Sensor& s = sensors[c];
                if (s.ticksLeft == 0) {
                    // A calm spell, a restless one or a flickering lamp nearby.
                    const std::uint32_t kind = random.below(10);
                    s.spread = kind < 4 ? 60 : kind < 7 ? 400 : 4000;
                    s.ticksLeft = 4 * (30 + random.below(3600));
                }
                --s.ticksLeft;
                const std::int32_t base =
                    s.nightLevel + (s.dayLevel - s.nightLevel) * daylight / 1000;
                const std::uint32_t value =
                    static_cast<std::uint32_t>(std::clamp(base + random.noise(s.spread), 0, 65535));
                // The recorder's rule: more than the dead band away from the average.
                const std::int32_t diff = static_cast<std::int32_t>(average[c] - value);
                if (static_cast<std::uint32_t>(std::abs(diff)) > light::kDeadBand) {
                    if (full(light::kSampleSize))
                        goto done;
                    const auto bytes = light::encodeSample(light::Sample{
                        static_cast<std::uint8_t>(c), time, static_cast<std::uint16_t>(average[c]),
                        static_cast<std::uint16_t>(value)});
                    if (options.shuffleDays)
                        day.push_back(bytes);
                    else
                        out.put(bytes.data(), bytes.size());
                    ++stats.samples;
                    stats.bytesOf100 += (bytes[5] == 100) + (bytes[6] == 100) + (bytes[7] == 100) +
                                        (bytes[8] == 100);
                }
                average[c] = (value + average[c]) >> 1;
            }
        }
        // The machine stays off from a minute to two days.
        if (clock.advance(6000u * (1 + random.below(2880))) && full(light::kDayHeaderSize))
            break;
    }
done:
    endDay();
    out.flush();
    stats.bytes = out.written();
    stats.lastDate = clock.date;
    return stats;
}

// Gathers the pieces in one vector. Memory is reserved only when a byte limit is given; with a
// sample limit alone the vector grows as it fills. stats may be null.
std::vector<std::uint8_t> generateLogBytes(const GeneratorOptions& options, GeneratorStats* stats) {
    std::vector<std::uint8_t> bytes;
    if (options.maxBytes)
        bytes.reserve(options.maxBytes);
    const GeneratorStats s = generateLog(options, [&](const std::uint8_t* data, std::size_t n) {
        bytes.insert(bytes.end(), data, data + n);
    });
    if (stats)
        *stats = s;
    return bytes;
}

} // namespace bench
