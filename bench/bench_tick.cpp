// One sampling tick of the main window, offscreen: both joysticks answer,
// four pictures are loaded, three captions and four curve segments drawn.
// Reports the median of the single ticks beside Google Benchmark's mean.
#include "bench_forms.h"

#include "forms/Joys.h"
#include "forms/Joys2.h"

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// withPaint: the event loop also paints what the tick changed, with the
// curve window shown, as it does in the running program.
void runTicks(benchmark::State& state, bool withPaint) {
    QTemporaryDir dir;
    support::FakeClock clock{bench::kToday};
    bench::SweepingJoysticks joysticks;
    bench::Windows windows(&joysticks, &clock, dir.filePath(QStringLiteral("light.dat")),
                           bench::pictureDir());
    windows.form1->Timer1->stop();
    if (withPaint)
        windows.form2->show();
    QApplication::processEvents();
    std::vector<double> micros;
    micros.reserve(1 << 16);
    for (auto _ : state) {
        clock.advance(25); // a tick's 250 ms
        const double start = bench::now();
        windows.form1->Timer1Timer();
        if (withPaint)
            QApplication::processEvents();
        micros.push_back((bench::now() - start) * 1e6);
    }
    state.counters["median_us"] = median(std::move(micros));
}

void BM_Tick(benchmark::State& state) {
    runTicks(state, false);
}
BENCHMARK(BM_Tick)->Unit(benchmark::kMicrosecond);

void BM_TickAndPaint(benchmark::State& state) {
    runTicks(state, true);
}
BENCHMARK(BM_TickAndPaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
