// Start-up, offscreen: the four windows created and the main window shown,
// with a large log (whose tail the recorder checks by walking it all) and
// with an empty one, beside the walk of the large log alone. Prints
// key=value lines for bench/run-all.
//
//   bench-startup LOG [ROUNDS]
//
// Each start appends a day header to LOG, as the program does.
#include "bench_forms.h"

#include "forms/Joys.h"
#include "log/walker.h"

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

struct CountingVisitor {
    std::uint64_t days = 0, sampleCount = 0;
    void day(const light::DateStamp&) { ++days; }
    void sample(const light::Sample&) { ++sampleCount; }
    void samples(const light::SampleRun& run) { sampleCount += run.size(); }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Seconds from the creation of the first window until the main window has
// been shown and painted.
double startOnce(const QString& logPath) {
    support::FakeClock clock{bench::kToday};
    bench::SweepingJoysticks joysticks;
    const double start = bench::now();
    bench::Windows windows(&joysticks, &clock, logPath, bench::pictureDir());
    windows.form1->Timer1->stop();
    QApplication::processEvents();
    const double seconds = bench::now() - start;
    return windows.form1->logfile() >= 0 ? seconds : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-startup LOG [ROUNDS]\n");
        return 2;
    }
    const QString bigLog = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;

    // The first windows of a process load fonts and styles; leave that out.
    startOnce(dir.filePath(QStringLiteral("warm-up.dat")));

    std::vector<double> big, empty, walks;
    for (int i = 0; i < rounds; ++i) {
        const QString emptyLog = dir.filePath(QStringLiteral("empty-%1.dat").arg(i));
        empty.push_back(startOnce(emptyLog));
        big.push_back(startOnce(bigLog));
        const int fd = ::open(argv[1], O_RDONLY);
        CountingVisitor visitor;
        const double start = bench::now();
        light::walkFile(fd, visitor);
        walks.push_back(bench::now() - start);
        ::close(fd);
        if (big.back() < 0 || empty.back() < 0) {
            std::fprintf(stderr, "bench-startup: the log could not be opened\n");
            return 1;
        }
    }
    std::printf("startup_big_ms=%.1f\n", median(big) * 1e3);
    std::printf("startup_empty_ms=%.1f\n", median(empty) * 1e3);
    std::printf("walk_ms=%.1f\n", median(walks) * 1e3);
    return 0;
}
