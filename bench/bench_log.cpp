// Micro benchmarks of the log library: the walk, a result line, the sort of
// the search list and the recorder's per-channel step.
#include "log_generator.h"

#include "log/recorder.h"
#include "log/search.h"
#include "log/walker.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What `havakko-log check` keeps of a walk: it counts runs of samples at once.
struct CountingVisitor {
    std::uint64_t days = 0, sampleCount = 0;
    light::DateStamp last;
    void day(const light::DateStamp& date) {
        ++days;
        last = date;
    }
    void sample(const light::Sample&) { ++sampleCount; }
    void samples(const light::SampleRun& run) { sampleCount += run.size(); }
};

const std::vector<std::uint8_t>& sampleLog() {
    static const std::vector<std::uint8_t> bytes =
        bench::generateLogBytes({.maxBytes = std::uint64_t(256) << 20});
    return bytes;
}

void BM_WalkBytes(benchmark::State& state) {
    const auto& log = sampleLog();
    for (auto _ : state) {
        CountingVisitor visitor;
        benchmark::DoNotOptimize(light::walkBytes(log.data(), log.size(), visitor));
        benchmark::DoNotOptimize(visitor.sampleCount);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_WalkBytes)->Unit(benchmark::kMillisecond);

// The walk of a file in the page cache, block by block through pread: a log
// of a few kilobytes (one read, no thread) and a large one.
void BM_WalkFile(benchmark::State& state) {
    const auto& whole = sampleLog();
    const std::vector<std::uint8_t> log(whole.begin(), whole.begin() + state.range(0));
    char path[] = "/tmp/havakko-bench-walk-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0 || ::write(fd, log.data(), log.size()) != static_cast<ssize_t>(log.size())) {
        state.SkipWithError("cannot write the temporary log");
        return;
    }
    for (auto _ : state) {
        CountingVisitor visitor;
        benchmark::DoNotOptimize(light::walkFile(fd, visitor));
        benchmark::DoNotOptimize(visitor.sampleCount);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
    ::close(fd);
    ::unlink(path);
}
BENCHMARK(BM_WalkFile)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkFile)->Arg(256 << 20)->Unit(benchmark::kMillisecond);

// A search over the file in the page cache: listing nothing (a window after
// every date) and listing every sample.
void BM_SearchFile(benchmark::State& state) {
    const auto& log = sampleLog();
    char path[] = "/tmp/havakko-bench-search-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0 || ::write(fd, log.data(), log.size()) != static_cast<ssize_t>(log.size())) {
        state.SkipWithError("cannot write the temporary log");
        return;
    }
    light::SearchWindow window = light::defaultWindow({2100, 1, 1});
    if (state.range(0) == 0)
        window.fromYear = 9999;
    std::size_t hits = 0;
    for (auto _ : state)
        hits = light::searchFile(fd, window).hits.size();
    state.counters["hits"] = static_cast<double>(hits);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
    ::close(fd);
    ::unlink(path);
}
BENCHMARK(BM_SearchFile)->ArgName("all")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Hits as a search with every edit empty lists them from a generated log.
std::vector<light::Hit> hitsOf(std::uint64_t count) {
    const auto bytes = bench::generateLogBytes({.maxSamples = count});
    struct Collect {
        std::vector<light::Hit> hits;
        light::DateStamp date;
        void day(const light::DateStamp& d) { date = d; }
        void sample(const light::Sample& s) { hits.push_back(light::makeHit(date, s)); }
    } collect;
    collect.hits.reserve(count);
    light::walkBytes(bytes.data(), bytes.size(), collect);
    return std::move(collect.hits);
}

void BM_FormatLine(benchmark::State& state) {
    const auto hits = hitsOf(1 << 16);
    char line[light::kMaxLineLength + 1];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(light::formatLine(hits[i], line));
        benchmark::ClobberMemory();
        i = (i + 1) & (hits.size() - 1);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FormatLine);

void BM_SortByLineText(benchmark::State& state) {
    const auto hits = hitsOf(static_cast<std::uint64_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<light::Hit> copy = hits;
        state.ResumeTiming();
        light::sortByLineText(copy);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * hits.size()));
}
BENCHMARK(BM_SortByLineText)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// One channel's step of a tick: steady readings write nothing, noisy ones a
// record nearly every time.
void BM_RecordSample(benchmark::State& state) {
    const bool noisy = state.range(0) != 0;
    char dir[] = "/tmp/havakko-bench-rec-XXXXXX";
    if (!::mkdtemp(dir)) {
        state.SkipWithError("cannot make a temporary directory");
        return;
    }
    const std::string path = std::string(dir) + "/light.dat";
    std::uint64_t n = 0;
    {
        light::Recorder recorder;
        recorder.openLog({2026, 1, 1}, path);
        const light::TimeStamp time{12, 10, 50, 30};
        for (auto _ : state) {
            // Each channel in turn: n & 3 is the channel, n >> 2 its own tick.
            const std::uint32_t value =
                noisy ? (n >> 2 & 1 ? 60000u : 1000u) : 30000u + (n >> 2 & 255);
            recorder.recordSample(static_cast<unsigned>(n & 3), time, value);
            ++n;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    ::unlink(path.c_str());
    ::rmdir(dir);
}
BENCHMARK(BM_RecordSample)->ArgName("noisy")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
