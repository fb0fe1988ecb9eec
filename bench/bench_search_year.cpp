// The search window over a year of the log, offscreen: "Etsi" with every
// edit empty and with a time-of-day window, until the lines show, against
// the walk of the same file; the anonymous memory the list takes a line;
// turning sorting on over the whole list, its time and its memory a line
// (the most it held while it ran, and what stays). Prints key=value lines
// for bench/run-all.
//
//   bench-search-year LOG [ROUNDS]
#include "bench_forms.h"

#include "forms/Joys3.h"
#include "forms/result_list_model.h"
#include "log/walker.h"

#include <QApplication>
#include <QLineEdit>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Nothing {
    std::uint64_t samples = 0;
    void day(const light::DateStamp&) {}
    void sample(const light::Sample&) { ++samples; }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// RssAnon of this process: the memory no file stands behind.
std::uint64_t anonymousBytes() {
    unsigned long kib = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "RssAnon: %lu kB", &kib) == 1)
                break;
        std::fclose(f);
    }
    return std::uint64_t(kib) * 1024;
}

// The most anonymous memory seen while it lives, looked at every millisecond.
class PeakWatch {
public:
    PeakWatch()
        : thread_([this] {
              while (!done_) {
                  peak_ = std::max<std::uint64_t>(peak_, anonymousBytes());
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    std::uint64_t stop() {
        done_ = true;
        thread_.join();
        return std::max<std::uint64_t>(peak_, anonymousBytes());
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<std::uint64_t> peak_{0};
    std::thread thread_;
};

void waitReady(const TForm3& form) {
    while (form.busy())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

void setEdit(QWidget& form, const char* name, const QString& text) {
    if (auto* edit = form.findChild<QLineEdit*>(QString::fromLatin1(name)))
        edit->setText(text);
    else
        std::fprintf(stderr, "bench-search-year: no edit %s\n", name);
}

void emptyEdits(QWidget& form) {
    for (const char* name : {"startday", "startmonth", "startyear", "endday", "endmonth", "endyear",
                             "starthour", "startmin", "startsec", "endhour", "endmin", "endsec"})
        setEdit(form, name, QString());
}

struct Search {
    double ms = 0;
    std::uint64_t lines = 0;
    double bytesPerLine = 0;
};

// "Etsi" until the lines show, rounds times; the memory of the first round.
Search searchRounds(TForm3& form, int rounds, const char* startHour, const char* endHour) {
    std::vector<double> times;
    Search s;
    for (int round = 0; round < rounds; ++round) {
        emptyEdits(form);
        setEdit(form, "starthour", QString::fromLatin1(startHour));
        setEdit(form, "endhour", QString::fromLatin1(endHour));
        form.results()->clear();
        waitReady(form);
        const std::uint64_t before = anonymousBytes();
        const double start = bench::now();
        form.Button1Click();
        waitReady(form);
        times.push_back(bench::now() - start);
        s.lines = static_cast<std::uint64_t>(form.results()->rowCount());
        const std::uint64_t after = anonymousBytes();
        if (round == 0 && s.lines > 0)
            s.bytesPerLine = double(after > before ? after - before : 0) / double(s.lines);
    }
    s.ms = median(times) * 1e3;
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-search-year LOG [ROUNDS]\n");
        return 2;
    }
    const char* logPath = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The walk alone, the page cache warm.
    std::vector<double> walks;
    std::uint64_t samples = 0;
    {
        const int fd = ::open(logPath, O_RDONLY);
        if (fd < 0) {
            std::perror(logPath);
            return 1;
        }
        for (int i = 0; i < 4; ++i) {
            Nothing visitor;
            const double start = bench::now();
            light::walkFile(fd, visitor);
            if (i > 0)
                walks.push_back(bench::now() - start);
            samples = visitor.samples;
        }
        ::close(fd);
    }
    const double walkMs = median(walks) * 1e3;

    // Every date of the log is before "today".
    support::FakeClock clock{light::DateStamp{.year = 9999, .day = 31, .month = 12}};
    TForm3 form(&clock, QString::fromLocal8Bit(logPath));
    form.show();
    waitReady(form);

    const Search all = searchRounds(form, rounds, "", "");

    // Sorting on over that list.
    std::vector<double> sorts;
    double sortPeak = 0, sortAfter = 0;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0) {
            form.CheckBox1Click(); // off: the lines stay sorted
            searchRounds(form, 1, "", "");
        }
        const std::uint64_t before = anonymousBytes();
        PeakWatch watch;
        const double start = bench::now();
        form.CheckBox1Click();
        waitReady(form);
        sorts.push_back(bench::now() - start);
        const std::uint64_t peak = watch.stop();
        const std::uint64_t after = anonymousBytes();
        if (round == 0 && all.lines > 0) {
            sortPeak = double(peak > before ? peak - before : 0) / double(all.lines);
            sortAfter = double(after > before ? after - before : 0) / double(all.lines);
        }
    }
    form.CheckBox1Click(); // off again for the next search
    form.results()->clear();

    const Search window = searchRounds(form, rounds, "10", "11");

    std::printf("samples=%llu\n", static_cast<unsigned long long>(samples));
    std::printf("walk_ms=%.1f\n", walkMs);
    std::printf("all_lines=%llu\n", static_cast<unsigned long long>(all.lines));
    std::printf("all_ms=%.1f\n", all.ms);
    std::printf("all_bytes_per_line=%.4f\n", all.bytesPerLine);
    std::printf("window_lines=%llu\n", static_cast<unsigned long long>(window.lines));
    std::printf("window_ms=%.1f\n", window.ms);
    std::printf("window_bytes_per_line=%.4f\n", window.bytesPerLine);
    std::printf("sort_ms=%.1f\n", median(sorts) * 1e3);
    std::printf("sort_peak_bytes_per_line=%.2f\n", sortPeak);
    std::printf("sort_after_bytes_per_line=%.2f\n", sortAfter);
    return 0;
}
