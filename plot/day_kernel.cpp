#include "plot/day_kernel.h"

#include "log/record.h"

#include <array>
#include <atomic>
#include <bit>
#include <immintrin.h>

namespace light::plot {

namespace {

constexpr int kLanes = 16;
constexpr std::ptrdiff_t kGroupBytes = kLanes * static_cast<std::ptrdiff_t>(kSampleSize);
constexpr std::ptrdiff_t kReadBytes = 192; // three loads of 64

bool processorHasThem() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512vbmi");
}

const bool kProcessorHasThem = processorHasThem();
std::atomic<bool> enabled{true};

// For lane i, the bytes of the record at 9 * i that make a dword: offsets
// into the first 128 bytes of the group, and into the 128 from its 64th
// for lanes 14 and 15, whose records reach past the first 128.
using ByteIndex = std::array<std::uint8_t, 64>;
constexpr ByteIndex indexOf(std::array<int, 4> offsets, int less) {
    ByteIndex index{};
    for (int lane = 0; lane < kLanes; ++lane) {
        for (int b = 0; b < 4; ++b)
            index[static_cast<std::size_t>(4 * lane + b)] = static_cast<std::uint8_t>(
                (9 * lane + offsets[static_cast<std::size_t>(b)] - less) & 0x7f);
    }
    return index;
}
// The packed time: hundredths, second, minute, hour from the record's
// minute, hour, hundredths, second at 1 to 4.
constexpr ByteIndex kKeyLow = indexOf({3, 4, 1, 2}, 0);
constexpr ByteIndex kKeyHigh = indexOf({3, 4, 1, 2}, 64);
// The tag in byte 0 and the reading in bytes 2 and 3 (byte 1 zeroed).
constexpr ByteIndex kTagLow = indexOf({0, 0, 7, 8}, 0);
constexpr ByteIndex kTagHigh = indexOf({0, 0, 7, 8}, 64);

// GCC 12's own intrinsics leave a register undefined on purpose where no
// lane of it is kept (_mm512_undefined_epi32), and then warn of it.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

#define HAVAKKO_VECTORS __attribute__((target("avx512f,avx512bw,avx512cd,avx512vl,avx512vbmi")))

// The field of the line each lane's step ends: of the lane before with its
// sensor where there is one (inGroup, before), else carried in.
HAVAKKO_VECTORS inline __m512i endedAt(__m512i sensor, __mmask16 inGroup, __m512i before,
                                       __m512i carried, __m512i here) {
    return _mm512_mask_permutexvar_epi32(_mm512_permutexvar_epi32(sensor, carried), inGroup, before,
                                         here);
}

HAVAKKO_VECTORS std::size_t drawVectors(DayKernel& k) {
    const __m512i keyLow = _mm512_loadu_si512(kKeyLow.data());
    const __m512i keyHigh = _mm512_loadu_si512(kKeyHigh.data());
    const __m512i tagLow = _mm512_loadu_si512(kTagLow.data());
    const __m512i tagHigh = _mm512_loadu_si512(kTagHigh.data());
    const __mmask64 lastTwo = 0xff00000000000000ull;    // lanes 14 and 15
    const __mmask64 notByteOne = 0xddddddddddddddddull; // of each dword
    const __m512i zero = _mm512_setzero_si512();
    // Hundredths + 100 * second and minute + 60 * hour, then the two as
    // hundredths into the day.
    const __m512i pairs = _mm512_set1_epi32(1 | 100 << 8 | 1 << 16 | 60 << 24);
    const __m512i minutes = _mm512_set1_epi32(1 | 6000 << 16);
    const __m512i shown = _mm512_set1_epi32(static_cast<int>(kPastClock));
    const __m512i tops = _mm512_set1_epi32(static_cast<int>(kFieldTops));
    const __m512i first = _mm512_set1_epi32(k.first);
    const __m512i remainder = _mm512_set1_epi32(static_cast<int>(k.remainder));
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(k.shift));
    const __m512i lo = _mm512_set1_epi32(k.lo), hi = _mm512_set1_epi32(k.hi);
    const __m512i sensors = _mm512_set1_epi32(4);

    __m512i lineRun = _mm512_load_si512(k.lines.run);
    __m512i lineLevel = _mm512_load_si512(k.lines.level);
    __m512i lineBucket = _mm512_load_si512(k.lines.bucket);
    __m512i lineUpTo = _mm512_load_si512(k.lines.upTo);
    __m512i lineEnd = _mm512_load_si512(k.lines.end);
    // For lane i, the lanes after it.
    const __m512i after =
        _mm512_setr_epi32(0xfffe, 0xfffc, 0xfff8, 0xfff0, 0xffe0, 0xffc0, 0xff80, 0xff00, 0xfe00,
                          0xfc00, 0xf800, 0xf000, 0xe000, 0xc000, 0x8000, 0);
    __m512i lastBucket = _mm512_set1_epi32(k.lastBucket);
    const __m512i ones = _mm512_set1_epi32(1);
    __m512i lastKey = _mm512_set1_epi32(static_cast<int>(k.lastKey));
    __m512i lowest = _mm512_set1_epi32(static_cast<int>(k.lowestKey));
    __m512i highest = _mm512_set1_epi32(static_cast<int>(k.highestKey));

    // In locals, which the stores of the lists cannot change.
    const std::uint8_t* p = k.p;
    const std::uint8_t* const stop = k.stop;
    const std::uint8_t* const readable = k.readable;
    std::int32_t steps = k.steps, runs = k.run;
    const std::int32_t maxSteps = k.maxSteps;
    std::uint32_t* const strokeList = k.strokes;
    std::size_t strokeCount = k.strokeCount;
    UndrawnLine* const undrawnList = k.undrawn;
    std::size_t undrawnCount = k.undrawnCount;
    const std::uint8_t* const lineUpToTable = k.lineUpTo;
    const std::int8_t* const strokeUpToTable = k.strokeUpTo;
    std::size_t groups = 0;
    while (stop - p >= kGroupBytes && readable - p >= kReadBytes && steps + kLanes <= maxSteps) {
        const __m512i a = _mm512_loadu_si512(p);
        const __m512i b = _mm512_loadu_si512(p + 64);
        const __m512i c = _mm512_loadu_si512(p + 128);
        const __m512i key = _mm512_mask_blend_epi8(lastTwo, _mm512_permutex2var_epi8(a, keyLow, b),
                                                   _mm512_permutex2var_epi8(b, keyHigh, c));
        const __m512i tagged = _mm512_mask_blend_epi8(
            lastTwo, _mm512_maskz_permutex2var_epi8(notByteOne, a, tagLow, b),
            _mm512_maskz_permutex2var_epi8(notByteOne, b, tagHigh, c));
        const __m512i sensor = _mm512_and_si512(tagged, _mm512_set1_epi32(0xff));
        // Only samples of sensors, at times a clock shows, in buckets lo to hi.
        if (_mm512_cmpge_epu32_mask(sensor, sensors) != 0)
            break;
        if (_mm512_test_epi32_mask(_mm512_or_si512(key, _mm512_add_epi32(key, shown)), tops) != 0)
            break;
        const __m512i tod = _mm512_madd_epi16(_mm512_maddubs_epi16(key, pairs), minutes);
        const __m512i bucket =
            _mm512_add_epi32(first, _mm512_srl_epi32(_mm512_add_epi32(remainder, tod), shift));
        if ((_mm512_cmplt_epi32_mask(bucket, lo) | _mm512_cmpgt_epi32_mask(bucket, hi)) != 0)
            break;

        // The runs: steps back counted up to each lane.
        const __mmask16 back = _mm512_cmplt_epu32_mask(key, _mm512_alignr_epi32(key, lastKey, 15));
        __m512i backs = _mm512_maskz_mov_epi32(back, ones);
        backs = _mm512_add_epi32(backs, _mm512_alignr_epi32(backs, zero, 15));
        backs = _mm512_add_epi32(backs, _mm512_alignr_epi32(backs, zero, 14));
        backs = _mm512_add_epi32(backs, _mm512_alignr_epi32(backs, zero, 12));
        backs = _mm512_add_epi32(backs, _mm512_alignr_epi32(backs, zero, 8));
        const __m512i run = _mm512_add_epi32(_mm512_set1_epi32(runs), backs);
        // percentOf(): reading * 100 / 65535 as (x + x / 65536 + 1) / 65536.
        const __m512i x = _mm512_mullo_epi32(_mm512_srli_epi32(tagged, 16), _mm512_set1_epi32(100));
        const __m512i level = _mm512_srli_epi32(
            _mm512_add_epi32(_mm512_add_epi32(x, _mm512_srli_epi32(x, 16)), _mm512_set1_epi32(1)),
            16);
        // A byte each: the dword at it, its low byte kept (minus one, as
        // the table keeps one more).
        const __m512i upTo = _mm512_sub_epi32(
            _mm512_and_si512(
                _mm512_i32gather_epi32(
                    _mm512_add_epi32(
                        _mm512_slli_epi32(_mm512_add_epi32(_mm512_slli_epi32(sensor, 7), level), 8),
                        bucket),
                    lineUpToTable, 1),
                _mm512_set1_epi32(0xff)),
            ones);
        // Where the runs that end here end: in the bucket of the step before
        // each step back. The run carried in ends at the first; the run of
        // each lane at the first after it, if one comes.
        const __m512i bucketBefore = _mm512_alignr_epi32(bucket, lastBucket, 15);
        if (back != 0)
            lineEnd = _mm512_mask_permutexvar_epi32(
                lineEnd, _mm512_cmpeq_epi32_mask(lineRun, _mm512_set1_epi32(runs)),
                _mm512_set1_epi32(std::countr_zero(static_cast<unsigned>(back))), bucketBefore);
        const __m512i backsAfter = _mm512_and_si512(_mm512_set1_epi32(back), after);
        const __m512i nextBack = _mm512_sub_epi32(
            _mm512_set1_epi32(31),
            _mm512_lzcnt_epi32(_mm512_and_si512(backsAfter, _mm512_sub_epi32(zero, backsAfter))));
        const __m512i runLast = _mm512_permutexvar_epi32(nextBack, bucketBefore);

        // The line each step ends: of the lane before with its sensor, or
        // carried in.
        const __m512i conflicts = _mm512_conflict_epi32(sensor);
        const __mmask16 inGroup = _mm512_test_epi32_mask(conflicts, conflicts);
        const __m512i before =
            _mm512_sub_epi32(_mm512_set1_epi32(31), _mm512_lzcnt_epi32(conflicts));
        const __m512i endedRun = endedAt(sensor, inGroup, before, lineRun, run);
        const __m512i endedLevel = endedAt(sensor, inGroup, before, lineLevel, level);
        const __m512i endedBucket = endedAt(sensor, inGroup, before, lineBucket, bucket);
        const __m512i endedUpTo = endedAt(sensor, inGroup, before, lineUpTo, upTo);

        const __mmask16 held = _mm512_cmpeq_epi32_mask(endedRun, run);
        const __m512i lower = _mm512_min_epi32(level, endedLevel);
        const __m512i higher = _mm512_max_epi32(level, endedLevel);
        const __m512i cell = _mm512_or_si512(_mm512_slli_epi32(bucket, 2), sensor);
        __mmask16 strokes = held & _mm512_cmpneq_epi32_mask(endedLevel, level);
        // Those the cell holds already add nothing.
        strokes &= _mm512_cmpgt_epi32_mask(
            higher, _mm512_srai_epi32(
                        _mm512_slli_epi32(_mm512_mask_i32gather_epi32(
                                              ones, strokes,
                                              _mm512_add_epi32(_mm512_slli_epi32(cell, 7), lower),
                                              strokeUpToTable, 1),
                                          24),
                        24));
        const __m512i stroke = _mm512_or_si512(
            cell, _mm512_or_si512(_mm512_slli_epi32(lower, 16), _mm512_slli_epi32(higher, 24)));
        // Compressed in a register and stored whole: a compressing store
        // to memory takes a hundred cycles on some processors. The lanes
        // past the strokes are written over by the next.
        _mm512_storeu_si512(strokeList + strokeCount, _mm512_maskz_compress_epi32(strokes, stroke));
        strokeCount += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(strokes)));
        runs += std::popcount(static_cast<unsigned>(back));
        steps += kLanes;

        // The line ended here where it was held on, else where its run did:
        // as the run of its lane here says, or as carried in.
        const __m512i end =
            _mm512_mask_mov_epi32(bucket, static_cast<__mmask16>(~held),
                                  endedAt(sensor, inGroup, before, lineEnd, runLast));
        if (const __mmask16 undrawn = _mm512_cmpgt_epi32_mask(end, endedUpTo); undrawn != 0)
            [[unlikely]] {
            alignas(64) std::int32_t from[kLanes], to[kLanes], levelOf[kLanes], sensorOf[kLanes];
            _mm512_store_si512(from, endedBucket);
            _mm512_store_si512(to, end);
            _mm512_store_si512(levelOf, endedLevel);
            _mm512_store_si512(sensorOf, sensor);
            for (unsigned m = undrawn; m != 0; m &= m - 1) {
                const int i = std::countr_zero(m);
                undrawnList[undrawnCount++] =
                    UndrawnLine{from[i], to[i], static_cast<std::uint8_t>(sensorOf[i]),
                                static_cast<std::uint8_t>(levelOf[i])};
            }
        }

        // Each sensor's line now: its last lane's.
        alignas(64) std::int32_t lastLane[kLanes] = {};
        unsigned seen = 0;
        for (int s = 0; s < 4; ++s) {
            const unsigned m = _mm512_cmpeq_epi32_mask(sensor, _mm512_set1_epi32(s));
            if (m != 0) {
                lastLane[s] = 31 - std::countl_zero(m);
                seen |= 1u << s;
            }
        }
        const __m512i last = _mm512_load_si512(lastLane);
        const auto carried = static_cast<__mmask16>(seen);
        lineRun = _mm512_mask_permutexvar_epi32(lineRun, carried, last, run);
        lineLevel = _mm512_mask_permutexvar_epi32(lineLevel, carried, last, level);
        lineBucket = _mm512_mask_permutexvar_epi32(lineBucket, carried, last, bucket);
        lineUpTo = _mm512_mask_permutexvar_epi32(lineUpTo, carried, last, upTo);
        lineEnd = _mm512_mask_permutexvar_epi32(lineEnd, carried, last, runLast);

        lastKey = _mm512_permutexvar_epi32(_mm512_set1_epi32(15), key);
        lastBucket = _mm512_permutexvar_epi32(_mm512_set1_epi32(15), bucket);
        lowest = _mm512_min_epu32(lowest, key);
        highest = _mm512_max_epu32(highest, key);
        p += kGroupBytes;
        ++groups;
    }
    k.p = p;
    k.steps = steps, k.run = runs;
    k.strokeCount = strokeCount, k.undrawnCount = undrawnCount;
    _mm512_store_si512(k.lines.run, lineRun);
    _mm512_store_si512(k.lines.level, lineLevel);
    _mm512_store_si512(k.lines.bucket, lineBucket);
    _mm512_store_si512(k.lines.upTo, lineUpTo);
    _mm512_store_si512(k.lines.end, lineEnd);
    k.lastBucket = _mm512_cvtsi512_si32(lastBucket);
    k.lastKey = static_cast<std::uint32_t>(_mm512_cvtsi512_si32(lastKey));
    k.lowestKey = _mm512_reduce_min_epu32(lowest);
    k.highestKey = _mm512_reduce_max_epu32(highest);
    return groups;
}

#pragma GCC diagnostic pop

} // namespace

bool dayKernelAvailable() {
    return kProcessorHasThem && enabled.load(std::memory_order_relaxed);
}

void setDayKernelEnabled(bool on) {
    enabled.store(on, std::memory_order_relaxed);
}

std::size_t drawGroups(DayKernel& kernel) {
    return dayKernelAvailable() ? drawVectors(kernel) : 0;
}

} // namespace light::plot
