// Micro benchmarks of the log library: the walk, a result line, the sort of
// the search list and the recorder's per-channel step.
#include "log_generator.h"

#include "log/line_reader.h"
#include "log/line_sort.h"
#include "log/recorder.h"
#include "log/result_line.h"
#include "log/search.h"
#include "log/walker.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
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
    light::SearchWindow window = light::defaultWindow({.year = 2100, .day = 1, .month = 1});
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

// The listed lines of a generated log of that many samples, searched with
// every edit empty, from a file in the page cache. Shuffled, the samples of
// each day stand in random order: no day is in time order, as in the
// hardest log for the sort.
struct ListedLog {
    int fd = -1;
    light::SearchResult found;
};

const ListedLog* listedLog(std::uint64_t samples, bool shuffled) {
    static std::map<std::pair<std::uint64_t, bool>, ListedLog> logs;
    const auto known = logs.find({samples, shuffled});
    if (known != logs.end())
        return &known->second;
    auto bytes = bench::generateLogBytes({.maxSamples = samples});
    if (shuffled) {
        std::mt19937_64 random(7);
        std::vector<std::array<std::uint8_t, light::kSampleSize>> day;
        std::size_t at = 0, dayStart = 0;
        const auto shuffleDay = [&] {
            std::shuffle(day.begin(), day.end(), random);
            for (const auto& record : day) {
                std::copy(record.begin(), record.end(), bytes.begin() + std::ptrdiff_t(dayStart));
                dayStart += record.size();
            }
            day.clear();
        };
        while (at < bytes.size()) {
            if (bytes[at] == light::kDayTag) {
                shuffleDay();
                at += light::kDayHeaderSize;
                dayStart = at;
                continue;
            }
            auto& record = day.emplace_back();
            std::copy_n(bytes.begin() + std::ptrdiff_t(at), record.size(), record.begin());
            at += light::kSampleSize;
        }
        shuffleDay();
    }
    char path[] = "/tmp/havakko-bench-sort-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return nullptr;
    ::unlink(path);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        return nullptr;
    ListedLog& log = logs[{samples, shuffled}];
    log.fd = fd;
    log.found = light::searchFile(fd, light::defaultWindow({.year = 2100, .day = 1, .month = 1}));
    return &log;
}

// Sorting every line of the log as the search window sorts them, the
// records read back from the file.
void BM_SortLines(benchmark::State& state) {
    const ListedLog* log = listedLog(static_cast<std::uint64_t>(state.range(0)), state.range(1));
    if (!log) {
        state.SkipWithError("cannot write the temporary log");
        return;
    }
    for (auto _ : state) {
        const light::SortResult sorted = light::sortLines(log->fd, log->found.hits);
        benchmark::DoNotOptimize(sorted.order.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * log->found.hits.size()));
}
BENCHMARK(BM_SortLines)
    ->ArgNames({"lines", "shuffled"})
    ->Args({1'000'000, 0})
    ->Args({10'000'000, 0})
    ->Args({10'000'000, 1})
    ->Unit(benchmark::kMillisecond);

// The plain way to the same order, which the sort stands against: every
// line's key read in file order, and the keys with their line numbers
// sorted by std::sort. Checks that both give the same order.
void BM_StdSortOfKeys(benchmark::State& state) {
    const ListedLog* log = listedLog(static_cast<std::uint64_t>(state.range(0)), state.range(1));
    if (!log) {
        state.SkipWithError("cannot write the temporary log");
        return;
    }
    const light::HitList& hits = log->found.hits;
    struct Keyed {
        light::LineKey key;
        std::uint32_t line;
    };
    std::vector<Keyed> keyed;
    for (auto _ : state) {
        keyed.assign(hits.size(), {});
        light::RecordReader reader(log->fd, std::size_t(1) << 20);
        hits.forEachRun([&](const light::HitRun& run) {
            for (std::uint64_t line = run.firstLine; line < run.endLine(); ++line)
                keyed[line] = {light::lineKey(reader.at(run.offsetOf(line)), run.date),
                               static_cast<std::uint32_t>(line)};
        });
        std::sort(keyed.begin(), keyed.end(),
                  [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        benchmark::DoNotOptimize(keyed.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * hits.size()));

    const light::SortResult sorted = light::sortLines(log->fd, hits);
    light::LineReader reader(log->fd, hits);
    for (std::size_t row = 0; row < keyed.size(); row += 997) {
        const auto line = [&](std::uint64_t l) {
            const auto hit = reader.hit(l);
            return hit ? light::formatLine(*hit) : std::string();
        };
        if (line(sorted.order[row]) != line(keyed[row].line)) {
            state.SkipWithError("std::sort of the keys gave another order");
            return;
        }
    }
}
BENCHMARK(BM_StdSortOfKeys)
    ->ArgNames({"lines", "shuffled"})
    ->Args({10'000'000, 0})
    ->Args({10'000'000, 1})
    ->Unit(benchmark::kMillisecond);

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
        recorder.openLog({.year = 2026, .day = 1, .month = 1}, path);
        const light::TimeStamp time{.minute = 12, .hour = 10, .hundredths = 50, .second = 30};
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
