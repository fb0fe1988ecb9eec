// The recorder on a real file: a log that may end inside a record, then any
// run of day checks and readings. The file must hold exactly the complete
// records of the old log, today's header, and the records the dead band
// asks for, byte for byte; the averages must follow the readings.
//
// Input: one byte giving the length of the old log, its bytes, today's
// date (6 bytes), then operations of 7 bytes each: kind, then either a date
// (kind 0 mod 8: a day check) or channel, time (4 bytes) and a 16-bit reading.
#include "fuzz_count.h"
#include "log/log_index.h"
#include "log/recorder.h"
#include "walk_trace.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Aborts in any build, unlike assert, which NDEBUG removes; the fuzzer takes the abort as a
// finding.
void require(bool condition) {
    if (!condition)
        std::abort();
}

// The directory is made on the first call and kept for the whole process, so inputs share one path
// and each must remove the file itself.
const std::string& scratchPath() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp writes the final name over the X's, so it needs the string's own buffer, and the
        // pattern holds the real directory afterwards.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_recorder.XXXXXX";
        require(::mkdtemp(pattern.data()) != nullptr);
        // The exit handler captures nothing and so can only reach a static. It is registered after
        // the string is built, hence runs before the string is destroyed. rmdir removes only an
        // empty directory, which is why each input ends by unlinking the log.
        static std::string dir = pattern;
        std::atexit([] { ::rmdir(dir.c_str()); });
        return pattern + "/light.dat";
    }();
    return path;
}

// Uses five of the bytes given. Years are 2000 to 2003, so that equal dates recur, unless the top
// bit of the second byte adds the third times 256: with 255 there, up to 67283. Day and month are
// chosen independently, so 31 February occurs too.
light::DateStamp dateAt(const std::uint8_t* p) {
    return {static_cast<std::int32_t>(2000 + p[0] % 4 + (p[1] & 0x80 ? p[2] << 8 : 0)),
            static_cast<std::uint8_t>(1 + p[3] % 31), static_cast<std::uint8_t>(1 + p[4] % 12)};
}

void put(std::vector<std::uint8_t>& out, const std::uint8_t* bytes, std::size_t size) {
    out.insert(out.end(), bytes, bytes + size);
}

// Builds the seven bytes of a day record: the mark 100, the year low byte first, day, month. The
// year 2001 becomes 209, 7, 0, 0.
void putDay(std::vector<std::uint8_t>& out, const light::DateStamp& d) {
    const std::uint32_t y = static_cast<std::uint32_t>(d.year);
    const std::uint8_t bytes[7] = {
        100,   std::uint8_t(y), std::uint8_t(y >> 8), std::uint8_t(y >> 16), std::uint8_t(y >> 24),
        d.day, d.month};
    put(out, bytes, sizeof bytes);
}

std::vector<std::uint8_t> readAll(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    const int fd = ::open(path.c_str(), O_RDONLY);
    require(fd >= 0);
    std::uint8_t buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    ::close(fd);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::countInput(size);
    if (size < 1)
        return 0;
    const std::size_t oldSize = std::min<std::size_t>(data[0] % 64, size - 1);
    const std::uint8_t* old = data + 1;
    std::size_t pos = 1 + oldSize;
    if (size - pos < 6)
        return 0;
    const light::DateStamp today = dateAt(data + pos);
    pos += 6;

    const std::string& path = scratchPath();
    // Each input starts from its own log alone: no index of an earlier one.
    const std::string index = light::indexPathOf(path);
    ::unlink(path.c_str());
    ::unlink(index.c_str());
    if (oldSize > 0) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        require(fd >= 0);
        require(::write(fd, old, oldSize) == static_cast<ssize_t>(oldSize));
        ::close(fd);
    }

    std::vector<std::uint8_t> expected;
    std::size_t complete = 0;
    fuzz::referenceWalk(old, oldSize, &complete);
    put(expected, old, complete);
    putDay(expected, today);
    std::array<std::uint32_t, 4> average{};
    light::DateStamp last = today;

    {
        light::Recorder recorder;
        recorder.openLog(today, path);
        require(recorder.logfile() >= 0);
        for (; size - pos >= 7; pos += 7) {
            const std::uint8_t* op = data + pos;
            if (op[0] % 8 == 0) {
                const light::DateStamp d = dateAt(op + 1);
                recorder.checkDay(d);
                if (!(d == last)) {
                    last = d;
                    putDay(expected, d);
                }
                continue;
            }
            const unsigned channel = op[0] & 3;
            const light::TimeStamp time{.minute = std::uint8_t(op[1] % 60),
                                        .hour = std::uint8_t(op[2] % 24),
                                        .hundredths = std::uint8_t(op[3] % 100),
                                        .second = std::uint8_t(op[4] % 60)};
            const std::uint32_t value = std::uint32_t(op[5]) | std::uint32_t(op[6]) << 8;
            recorder.recordSample(channel, time, value);
            const std::int32_t difference = static_cast<std::int32_t>(average[channel] - value);
            if (difference > 400 || difference < -400) {
                const std::uint8_t bytes[9] = {std::uint8_t(channel),
                                               time.minute,
                                               time.hour,
                                               time.hundredths,
                                               time.second,
                                               std::uint8_t(average[channel]),
                                               std::uint8_t(average[channel] >> 8),
                                               std::uint8_t(value),
                                               std::uint8_t(value >> 8)};
                put(expected, bytes, sizeof bytes);
            }
            average[channel] = (value + average[channel]) >> 1;
            require(recorder.average(channel) == average[channel]);
        }
        require(recorder.lastdate() == last);
    }
    require(readAll(path) == expected);
    ::unlink(path.c_str());
    ::unlink(index.c_str());
    return 0;
}
