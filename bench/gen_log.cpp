// gen-log: writes a realistic light log of a given size, fast.
//
//   gen-log [--size N[K|M|G]] [--samples N] [--from D.M.YYYY] [--seed N] [--shuffle] FILE
//
// N may have a fraction with a unit (4.5G). --size stops at the last whole record within N bytes;
// --samples stops after exactly N sample records, which makes a log whose search with every edit
// empty lists N lines. The dates start at --from (default 1.1.2015) and stay
// in the past for any size a benchmark needs. --shuffle puts each day's samples in random order.
#include "log_generator.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: gen-log [--size N[K|M|G]] [--samples N] [--from D.M.YYYY] "
                         "[--seed N] [--shuffle] FILE\n");
    std::exit(2);
}

// A count such as 1000, 64M or 4.5G (a fraction only with a unit).
std::uint64_t parseCount(std::string_view text) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc())
        usage();
    double fraction = 0;
    if (end != text.data() + text.size() && *end == '.') {
        double scale = 0.1;
        for (++end; end != text.data() + text.size() && *end >= '0' && *end <= '9'; ++end) {
            fraction += scale * (*end - '0');
            scale /= 10;
        }
    }
    const std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
    unsigned shift = 0;
    if (unit == "K" || unit == "k")
        shift = 10;
    else if (unit == "M")
        shift = 20;
    else if (unit == "G")
        shift = 30;
    else if (!unit.empty() || fraction != 0)
        usage();
    return (n << shift) + static_cast<std::uint64_t>(fraction * double(std::uint64_t(1) << shift));
}

void writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) {
            std::perror("gen-log: write");
            std::exit(1);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace

int main(int argc, char** argv) {
    bench::GeneratorOptions options;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--size" && hasValue)
            options.maxBytes = parseCount(argv[++i]);
        else if (arg == "--samples" && hasValue)
            options.maxSamples = parseCount(argv[++i]);
        else if (arg == "--shuffle")
            options.shuffleDays = true;
        else if (arg == "--seed" && hasValue)
            options.seed = parseCount(argv[++i]);
        else if (arg == "--from" && hasValue) {
            int d = 0, m = 0, y = 0;
            if (std::sscanf(argv[++i], "%d.%d.%d", &d, &m, &y) != 3 || d < 1 || d > 28 || m < 1 ||
                m > 12)
                usage();
            options.from = {y, static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(m)};
        } else if (!arg.starts_with("-") && !path)
            path = argv[i];
        else
            usage();
    }
    if (!path || (options.maxBytes == 0 && options.maxSamples == 0))
        usage();

    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        std::perror(path);
        return 1;
    }
    const bench::GeneratorStats stats = bench::generateLog(
        options, [fd](const std::uint8_t* data, std::size_t size) { writeAll(fd, data, size); });
    if (::close(fd) != 0) {
        std::perror(path);
        return 1;
    }
    std::fprintf(stderr,
                 "gen-log: %s: %llu bytes, %llu samples, %llu day headers, %llu bytes of 100 in "
                 "values, up to %d.%d.%d\n",
                 path, static_cast<unsigned long long>(stats.bytes),
                 static_cast<unsigned long long>(stats.samples),
                 static_cast<unsigned long long>(stats.dayHeaders),
                 static_cast<unsigned long long>(stats.bytesOf100), int(stats.lastDate.day),
                 int(stats.lastDate.month), int(stats.lastDate.year));
    return 0;
}
